/*
 * Holds the picked colour twice, as HSV for the controls and as 8-bit RGB for the outside. HSV
 * carries what RGB loses, such as the hue of a grey, so edits from the surfaces go through
 * store_hsv and edits that arrive as RGB go through store_rgb. Both report whether the RGB value
 * changed.
 */
#include <kelvane/color_picker/model.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <base/ascii.hpp>
#include <kelvane/color.hpp>

namespace kelvane::color_picker {

std::uint32_t rgb_from_hsv(Hsv hsv) {
  return color_picker::rgb_from_hsv(hsv.hue, hsv.saturation, hsv.value);
}

// Keeps as much of previous as the new colour leaves open. If previous already renders to packed
// it is returned whole, so a hue of 360 does not jump to 0 on red.
Hsv hsv_from_rgb(Hsv previous, std::uint32_t packed) {
  if (rgb_from_hsv(previous) == packed) return previous;
  const Rgb c = Rgb::from_packed(packed);
  const float r = c.red / 255.0f, g = c.green / 255.0f, b = c.blue / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float delta = max - min;
  float hue = 0;
  if (delta > 0) {
    if (max == r) {
      float sector = std::fmod((g - b) / delta, 6.0f);
      if (sector < 0) sector += 6;
      hue = 60 * sector;
    } else if (max == g) {
      hue = 60 * ((b - r) / delta + 2);
    } else {
      hue = 60 * ((r - g) / delta + 4);
    }
  }
  Hsv out{hue, max > 0 ? delta / max : 0, max};
  // A grey has no hue and black has no saturation either; keeping the old ones stops the thumbs
  // from jumping.
  if (c.red == c.green && c.green == c.blue) out.hue = previous.hue;
  if (packed == 0) out.saturation = previous.saturation;
  return out;
}

std::string hex_text(Rgb rgb) {
  // Seven characters and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
  return text;
}

ColorModel::ColorModel(Rgb initial)
    : hsv_(hsv_from_rgb(Hsv{}, initial.packed())), rgb_(initial) {}

// HSV is stored even when the rounded RGB stays the same, so small steps add up and the hue can
// move under a grey.
bool ColorModel::store_hsv(Hsv hsv) {
  hsv_ = hsv;
  const Rgb next = Rgb::from_packed(rgb_from_hsv(hsv));
  if (next == rgb_) return false;
  rgb_ = next;
  return true;
}

bool ColorModel::store_rgb(Rgb rgb) {
  if (rgb == rgb_) return false;
  rgb_ = rgb;
  hsv_ = hsv_from_rgb(hsv_, rgb.packed());
  return true;
}

bool ColorModel::step(Surface surface, float dx, float dy, bool large) {
  Hsv next = hsv_;
  if (surface == Surface::HueStrip) {
    // Stops at 0 and 360 instead of wrapping round.
    next.hue = std::clamp(next.hue + (dx + dy) * (large ? 10.0f : 1.0f), 0.0f, 360.0f);
  } else {
    const float a = (large ? 10.0f : 1.0f) / 100;
    next.saturation = std::clamp(next.saturation + dx * a, 0.0f, 1.0f);
    next.value = std::clamp(next.value + dy * a, 0.0f, 1.0f);
  }
  return store_hsv(next);
}

bool ColorModel::set_from_pointer(Surface surface, ui::Point point, const ui::Bounds& bounds) {
  Hsv next = hsv_;
  const float w = bounds.size.width, h = bounds.size.height;
  if (surface == Surface::HueStrip) {
    next.hue = w > 0 ? std::clamp((point.x - bounds.left()) / w, 0.0f, 1.0f) * 360 : 0;
  } else {
    next.saturation = w > 0 ? std::clamp((point.x - bounds.left()) / w, 0.0f, 1.0f) : 0;
    // Screen y grows downwards, so the top edge is value 1.
    next.value = h > 0 ? 1 - std::clamp((point.y - bounds.top()) / h, 0.0f, 1.0f) : 1;
  }
  return store_hsv(next);
}

// Runs while the user types, so three digits are refused here: "#abc" may be on its way to
// "#abcdef". commit_hex takes the short form.
bool ColorModel::apply_hex_input(std::string_view text) {
  // Form feed and vertical tab are not blanks here: they make the text no colour.
  text = base::ascii::trim(text, " \t\n\r");
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  if (digits.size() != 6) return false;
  // The whole text is parsed, so six digits behind two "#" pass the length test but
  // are no colour.
  const auto parsed = color::parse_hex(text);
  if (!parsed) return false;
  return store_rgb({(*parsed)[0], (*parsed)[1], (*parsed)[2]});
}

// False means either unreadable text or the colour already held.
bool ColorModel::commit_hex(std::string_view text) {
  const auto parsed = color::parse_hex(text);
  if (!parsed) return false;
  return store_rgb({(*parsed)[0], (*parsed)[1], (*parsed)[2]});
}

bool ColorModel::set_rgb(Rgb rgb) {
  return store_rgb(rgb);
}

} // namespace kelvane::color_picker
