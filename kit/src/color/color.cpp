/*
 * Converts colours between gamma-encoded sRGB, Oklab and HSLA, mixes them in Oklab, parses hex
 * text and chooses black or white for a label on a fill. A mix goes from HSLA through sRGB and
 * linear light to Oklab, is weighted there, and comes back by the same road. The Oklab matrices
 * work on linear channels, so to_linear and to_gamma sit at the two ends of that road. No function
 * keeps state between calls.
 */
#include <kelvane/color.hpp>

#include <algorithm>
#include <cmath>

#include <base/ascii.hpp>

namespace kelvane::color {
namespace {

float to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A negative channel takes the linear branch, so pow is not handed a negative base, which would
// give NaN; oklab_to_srgb then clamps the result to 0.
float to_gamma(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Each side counts by weight times alpha, so a transparent colour adds no tint of its own. With
// weight 0.85, an opaque x and a fully transparent y, wa is 0.85 and wb is 0: the result keeps x's
// colour at alpha 0.85.
ui::Hsla mix_lab(Oklab x, Oklab y, float weight) {
  const float wa = weight * x.alpha;
  const float wb = (1.0f - weight) * y.alpha;
  const float total = wa + wb;
  // The negated test also catches a NaN total, which would otherwise go on into the divisions.
  if (!(total > 0.0f)) return ui::transparent_black();
  Oklab mixed{(x.l * wa + y.l * wb) / total, (x.a * wa + y.a * wb) / total,
              (x.b * wa + y.b * wb) / total, total};
  return rgba_to_hsla(oklab_to_srgb(mixed));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

Oklab srgb_to_oklab(ui::Rgba c) {
  const float r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
  const float l = std::cbrt(0.41222146f * r + 0.53633255f * g + 0.05144599f * b);
  const float m = std::cbrt(0.21190350f * r + 0.68069954f * g + 0.10739696f * b);
  const float s = std::cbrt(0.08830246f * r + 0.28171884f * g + 0.62997870f * b);
  return {0.21045426f * l + 0.79361778f * m - 0.00407205f * s,
          1.97799850f * l - 2.42859221f * m + 0.45059371f * s,
          0.02590404f * l + 0.78277177f * m - 0.80867577f * s, c.a};
}

ui::Rgba oklab_to_srgb(Oklab c) {
  const float l_ = c.l + 0.39633778f * c.a + 0.21580376f * c.b;
  const float m_ = c.l - 0.10556135f * c.a - 0.06385417f * c.b;
  const float s_ = c.l - 0.08948418f * c.a - 1.29148555f * c.b;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  const float r = 4.07674166f * l - 3.30771159f * m + 0.23096993f * s;
  const float g = -1.26843800f * l + 2.60975740f * m - 0.34131940f * s;
  const float b = -0.00419609f * l - 0.70341861f * m + 1.70761470f * s;
  return {clamp01(to_gamma(r)), clamp01(to_gamma(g)), clamp01(to_gamma(b)), clamp01(c.alpha)};
}

// Hue is in turns, not degrees: h 0.5, s 1, l 0.5 gives chroma 1, h6 3 and x 1, so sector 3 yields
// cyan (0, 1, 1).
ui::Rgba hsla_to_rgba(ui::Hsla c) {
  const float chroma = (1.0f - std::fabs(2.0f * c.l - 1.0f)) * c.s;
  const float h6 = c.h * 6.0f;
  const float x = chroma * (1.0f - std::fabs(std::fmod(h6, 2.0f) - 1.0f));
  const float m = c.l - chroma / 2.0f;
  // A NaN would equal no sector and fall to the last branch, so it is sent to 0. Hue 1.0 gives
  // sector 6, which is red again.
  const float sector = std::isnan(h6) ? 0.0f : std::floor(h6);
  float r, g, b;
  if (sector == 0.0f || sector == 6.0f) {
    r = chroma, g = x, b = 0;
  } else if (sector == 1.0f) {
    r = x, g = chroma, b = 0;
  } else if (sector == 2.0f) {
    r = 0, g = chroma, b = x;
  } else if (sector == 3.0f) {
    r = 0, g = x, b = chroma;
  } else if (sector == 4.0f) {
    r = x, g = 0, b = chroma;
  } else {
    r = chroma, g = 0, b = x;
  }
  // A hue that is not a number makes x one too: red's sector, with no second channel.
  if (std::isnan(x)) g = 0;
  return {clamp01(r + m), clamp01(g + m), clamp01(b + m), c.a};
}

ui::Hsla rgba_to_hsla(ui::Rgba c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float l = (max + min) / 2.0f;
  const float delta = max - min;
  float s = 0.0f;
  // At a lightness of exactly 0 or 1 the divisor would be 0, so saturation stays 0.
  if (l != 0.0f && l != 1.0f) s = l < 0.5f ? delta / (2.0f * l) : delta / (2.0f - 2.0f * l);
  float h = 0.0f;
  if (max != min) {
    if (max == c.r) {
      // fmod keeps the sign: (1, 0, 0.5) gives -0.5, lifted to 5.5, a hue of about 0.917.
      h = std::fmod((c.g - c.b) / delta, 6.0f);
      if (h < 0.0f) h += 6.0f;
    } else if (max == c.g) {
      h = (c.b - c.r) / delta + 2.0f;
    } else {
      h = (c.r - c.g) / delta + 4.0f;
    }
    h /= 6.0f;
  }
  return {h, s, l, c.a};
}

ui::Hsla mix_oklab(ui::Hsla first, ui::Hsla second, float weight) {
  return mix_oklab(hsla_to_rgba(first), hsla_to_rgba(second), weight);
}

ui::Hsla mix_oklab(ui::Rgba first, ui::Rgba second, float weight) {
  return mix_lab(srgb_to_oklab(first), srgb_to_oklab(second), weight);
}

std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text) {
  text = base::ascii::trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') text.remove_prefix(1);
  // Checked before a digit is used, so the -1 from hex_digit cannot reach the arithmetic below.
  for (char c : text)
    if (hex_digit(c) < 0) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  if (text.size() == 3) {
    // Times 17 doubles the digit: 8 becomes 136, which is 0x88.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<std::uint8_t>(hex_digit(text[i]) * 17);
    return rgb;
  }
  if (text.size() == 6) {
    for (int i = 0; i < 3; ++i)
      rgb[i] = static_cast<std::uint8_t>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
    return rgb;
  }
  return std::nullopt;
}

float oklab_lightness(ui::Hsla color) {
  return srgb_to_oklab(hsla_to_rgba(color)).l;
}

// The fill's alpha plays no part, and a NaN lightness fails the test and gives white.
ui::Hsla label_color_for(ui::Hsla fill) {
  const float l = oklab_lightness(fill);
  return l >= 0.7f ? ui::black() : ui::white();
}

} // namespace kelvane::color
