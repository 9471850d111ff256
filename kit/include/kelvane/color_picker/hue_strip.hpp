// kelvane/color_picker/hue_strip.hpp: the colour picker's hue strip, six gradient
// segments from red through yellow, green, cyan, blue and magenta back to red, and the
// HSV conversion behind it.
#pragma once

#include <cstdint>
#include <vector>

#include <ui/color.hpp>
#include <ui/elements/div.hpp>

namespace kelvane::color_picker {

// Packed 8-bit RGB, red in the lowest byte. The hue (degrees) wraps into 0..360, so 360
// gives the colour of 0; saturation and value are clamped to 0..1.
std::uint32_t rgb_from_hsv(float hue_degrees, float saturation, float value);

// The colour at boundary k of the strip: hue k × 60 at full saturation and value.
ui::Hsla hue_boundary_color(int k);

class ColorPicker {
 public:
  // Segment k (0..5): an equal share of the strip's width and its full height, a
  // left-to-right gradient from boundary k to boundary k + 1; only the strip's outer
  // corners are rounded by `radius` px.
  static ui::Div hue_segment(int k, float radius);
  // The six segments in order.
  static std::vector<ui::Div> hue_segments(float radius);
};

} // namespace kelvane::color_picker
