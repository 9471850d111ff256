// kelvane/color_picker/hue_strip.hpp: the HSV conversion behind the colour picker's hue
// strip and the colours at its segment boundaries (the segments themselves are
// ColorPicker::hue_segments, kelvane/color_picker/view.hpp).
#pragma once

#include <cstdint>

#include <ui/color.hpp>

namespace kelvane::color_picker {

// Packed 8-bit RGB, red in the lowest byte. The hue (degrees) wraps into 0..360, so 360
// gives the colour of 0; saturation and value are clamped to 0..1.
std::uint32_t rgb_from_hsv(float hue_degrees, float saturation, float value);

// The colour at boundary k of the strip: hue k × 60 at full saturation and value.
ui::Hsla hue_boundary_color(int k);

} // namespace kelvane::color_picker
