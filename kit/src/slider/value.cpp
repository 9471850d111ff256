/*
 * Does the arithmetic behind the sliders: it makes ranges valid, turns track fractions and key
 * steps into values and snaps these to the step. Both conversions normalise their bounds first,
 * compute in double and keep the result inside the normalised range.
 */
#include <kelvane/slider/value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kelvane::slider {
namespace {

// Rounds half away from zero to `digits` decimals, in double precision.
double round_to(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// The grid starts at range.min, so with minimum 5 and step 10 the value 12 becomes 15. Rounding to
// the decimals of step and minimum removes float noise. The result can pass the maximum (0 to 10
// by 4 turns 10 into 12), so callers clamp it.
float snapped(double value, Range range, float step) {
  const double k = std::round((value - range.min) / static_cast<double>(step));
  const double on_grid = static_cast<double>(range.min) + k * static_cast<double>(step);
  const int digits = std::max(decimal_digits(step), decimal_digits(range.min));
  return static_cast<float>(round_to(on_grid, digits));
}

} // namespace

// Non-finite bounds become 0, and a maximum below the minimum is raised to it: 10 and 5 give {10,
// 10}.
Range normalize_range(float min, float max) {
  if (!std::isfinite(min)) min = 0;
  if (!std::isfinite(max)) max = 0;
  return {min, std::max(max, min)};
}

float clamp_to_range(float value, Range range) {
  if (std::isnan(value)) return range.min;
  // The range is normalised, so min ≤ max and the clamp is well defined.
  return std::clamp(value, range.min, range.max);
}

bool is_usable_step(float step) {
  return std::isfinite(step) && step > 0;
}

// Counts the decimals in the shortest text for the float, so 0.25 gives 2, with a cap of 9.
int decimal_digits(float value) {
  if (!std::isfinite(value)) return 0;
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return 9;
  const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return 0;
  return std::min(static_cast<int>(text.size() - point - 1), 9);
}

float value_from_fraction(float fraction, float min, float max, float step) {
  const Range range = normalize_range(min, max);
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  double value = static_cast<double>(range.min) +
                 (static_cast<double>(range.max) - static_cast<double>(range.min)) * f;
  if (is_usable_step(step)) value = snapped(value, range, step);
  return clamp_to_range(static_cast<float>(value), range);
}

// Without a usable step, Increase and Decrease move by a hundredth of the range. Snapping follows
// the move, so 12 with step 5 from 0 goes to 15.
float step_value(StepKind kind, float value, float min, float max, float step) {
  const Range range = normalize_range(min, max);
  const bool usable = is_usable_step(step);
  const double one = usable ? static_cast<double>(step)
                            : (static_cast<double>(range.max) - range.min) / 100.0;
  const double current = clamp_to_range(value, range);
  double next = current;
  switch (kind) {
  case StepKind::Increase:
    next = current + one;
    break;
  case StepKind::Decrease:
    next = current - one;
    break;
  case StepKind::PageIncrease:
    next = current + 10 * one;
    break;
  case StepKind::PageDecrease:
    next = current - 10 * one;
    break;
  case StepKind::ToMin:
    return range.min;
  // Returned as it is, even when the maximum is off the grid.
  case StepKind::ToMax:
    return range.max;
  }
  float result = static_cast<float>(next);
  if (usable) result = snapped(next, range, step);
  return clamp_to_range(result, range);
}

} // namespace kelvane::slider
