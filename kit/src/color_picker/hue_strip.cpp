/*
 * Turns hue, saturation and value into packed RGB and builds the rainbow strip from it. The strip
 * is six gradient segments that meet at multiples of 60 degrees, where the colours come from the
 * same conversion the picker uses for its model. Neighbouring segments share a boundary colour, so
 * no seam shows.
 */
#include <kelvane/color_picker/hue_strip.hpp>
#include <kelvane/color_picker/view.hpp>

#include <cmath>

#include <kelvane/color.hpp>
#include <ui/scene.hpp>

namespace kelvane::color_picker {
namespace {

std::uint32_t to_byte(float channel) {
  const float scaled = std::round(color::clamp01(channel) * 255.0f);
  return static_cast<std::uint32_t>(scaled > 255.0f ? 255.0f : scaled);
}

} // namespace

// Red sits in the low byte. Hue 90 at full saturation and value gives x 0.5 in case 1, so the
// channels are 128, 255, 0 and the result is 0x00FF80.
std::uint32_t rgb_from_hsv(float hue_degrees, float saturation, float value) {
  float h = std::fmod(hue_degrees, 360.0f);
  // An infinite or NaN hue ends up here; casting NaN to int below would be undefined.
  if (std::isnan(h)) h = 0.0f;
  if (h < 0.0f) h += 360.0f;
  const float s = color::clamp01(saturation);
  const float v = color::clamp01(value);
  const float c = v * s;
  const float x = c * (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f));
  const float m = v - c;
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(h / 60.0f)) {
  case 0:
    r = c, g = x;
    break;
  case 1:
    r = x, g = c;
    break;
  case 2:
    g = c, b = x;
    break;
  case 3:
    g = x, b = c;
    break;
  case 4:
    r = x, b = c;
    break;
  // Also takes a tiny negative hue that rounds to 360 after the addition: x is then 0, which is
  // plain red.
  default:
    r = c, b = x;
    break;
  }
  return to_byte(r + m) | to_byte(g + m) << 8 | to_byte(b + m) << 16;
}

ui::Hsla hue_boundary_color(int k) {
  const std::uint32_t packed = rgb_from_hsv(static_cast<float>(k) * 60.0f, 1.0f, 1.0f);
  const ui::Rgba rgba{static_cast<float>(packed & 0xff) / 255.0f,
                      static_cast<float>(packed >> 8 & 0xff) / 255.0f,
                      static_cast<float>(packed >> 16 & 0xff) / 255.0f, 1.0f};
  return color::rgba_to_hsla(rgba);
}

ui::Div ColorPicker::hue_segment(int k, float radius) {
  ui::Div segment = ui::div();
  segment.flex_1().h_full().bg(ui::linear_gradient(90, ui::stop(hue_boundary_color(k), 0),
                                                   ui::stop(hue_boundary_color(k + 1), 1)));
  if (k == 0) segment.rounded_tl(ui::px(radius)).rounded_bl(ui::px(radius));
  if (k == 5) segment.rounded_tr(ui::px(radius)).rounded_br(ui::px(radius));
  return segment;
}

// Equal widths keep hue linear along the strip, which the pointer mapping and the thumb position
// rely on.
std::vector<ui::Div> ColorPicker::hue_segments(float radius) {
  std::vector<ui::Div> segments;
  for (int k = 0; k < 6; ++k) segments.push_back(hue_segment(k, radius));
  return segments;
}

} // namespace kelvane::color_picker
