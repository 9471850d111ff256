// kelvane/slider/value.hpp: the value rules of the kit's sliders: from a track fraction
// to a value, and one keyboard step. Pure functions.
//
// Ranges come from outside (a song's duration read from a damaged file reaches the seek
// slider), so every function first normalises its bounds: a bound that is not finite
// becomes 0 and a maximum below the minimum becomes the minimum. No input aborts.
#pragma once

#include <cstdint>

namespace kelvane::slider {

struct Range {
  float min = 0;
  float max = 0;
};
// The bounds made usable: non-finite → 0, then max = the larger of max and min.
Range normalize_range(float min, float max);
// A value inside the normalised range: NaN gives min, anything else is clamped.
float clamp_to_range(float value, Range range);

// A step is used for snapping only when it is a positive finite number.
bool is_usable_step(float step);

// min + (max − min) × fraction, the fraction clamped to 0..1 (NaN as 0). With a usable
// step the value is snapped to min + k × step and rounded to the larger of the decimal
// counts of step and min (at most 9). Always inside the range.
float value_from_fraction(float fraction, float min, float max, float step);

enum class StepKind : std::uint8_t { Increase = 0, Decrease = 1, PageIncrease = 2,
                                     PageDecrease = 3, ToMin = 4, ToMax = 5 };
// One keyboard step from `value`: one step, ten for the page kinds, or a jump to an end.
// A step that is not usable stands for one hundredth of the range.
float step_value(StepKind kind, float value, float min, float max, float step);

// The digits after the point in the shortest text that reads back as `value`, at most 9.
int decimal_digits(float value);

} // namespace kelvane::slider
