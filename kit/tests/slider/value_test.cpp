/*
 * Pins down how a slider turns a fraction of its track or a step command into a value, and how
 * many decimals a step needs. The two table tests push each row through a single call under a
 * trace carrying the row's name, so a failure says which case broke. Besides ordinary rows they
 * feed NaN, infinite and reversed bounds, for which a finite value is still expected.
 */
#include <kelvane/slider/value.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kelvane::slider {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ValueFromFraction, Cases) {
  struct Case {
    const char* name;
    float fraction, min, max, step, expected;
  };
  // Snapping counts steps from min: 0.333 of 0 to 10 is 3.33, nearest half 3.5, and 0.25 plus five
  // steps of 1 is 5.25. With step 3 the full fraction gives 3.33 steps, so 9 and not 10.
  const Case cases[] = {
      {"middle", 0.5f, 0, 100, 1, 50},
      {"snapped to the step", 0.333f, 0, 10, 0.5f, 3.5f},
      {"decimals of the step", 0.3f, 0, 1, 0.1f, 0.3f},
      {"decimals of min", 0.5f, 0.25f, 10.25f, 1, 5.25f},
      {"fraction clamped above", 1.7f, 0, 100, 1, 100},
      {"fraction clamped below", -3, 0, 100, 1, 0},
      {"NaN fraction is 0", kNan, 20, 40, 1, 20},
      {"no usable step: no snapping", 0.123f, 0, 1, 0, 0.123f},
      {"negative step: no snapping", 0.123f, 0, 1, -1, 0.123f},
      {"snap past max is clamped", 1.0f, 0, 10, 3, 9},
      // A range from a damaged file must never stop the program.
      {"min above max collapses to min", 0.5f, 10, 5, 1, 10},
      {"NaN max", 0.5f, 0, kNan, 1, 0},
      {"infinite max", 0.5f, 0, kInf, 1, 0},
      {"NaN min", 0.5f, kNan, 10, 1, 5},
      {"NaN step", 0.25f, 0, 10, kNan, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(value_from_fraction(c.fraction, c.min, c.max, c.step), c.expected);
  }
}

TEST(StepValue, Cases) {
  struct Case {
    const char* name;
    StepKind kind;
    float value, min, max, step, expected;
  };
  // A step that is zero, negative or infinite falls back to a hundredth of the range: 200 / 100 is
  // 2, so 50 becomes 52 or 48.
  const Case cases[] = {
      {"increase", StepKind::Increase, 5, 0, 10, 1, 6},
      {"decrease", StepKind::Decrease, 5, 0, 10, 1, 4},
      {"page up is ten steps", StepKind::PageIncrease, 5, 0, 100, 1, 15},
      {"page down clamps", StepKind::PageDecrease, 5, 0, 100, 1, 0},
      {"to min", StepKind::ToMin, 5, 2, 10, 1, 2},
      {"to max", StepKind::ToMax, 5, 2, 10, 1, 10},
      {"tenths stay tenths", StepKind::Increase, 0.2f, 0, 1, 0.1f, 0.3f},
      {"zero step is a hundredth", StepKind::Increase, 50, 0, 200, 0, 52},
      {"negative step is a hundredth", StepKind::Decrease, 50, 0, 200, -5, 48},
      {"infinite step is a hundredth", StepKind::Increase, 50, 0, 200, kInf, 52},
      {"NaN value starts at min", StepKind::Increase, kNan, 0, 10, 1, 1},
      {"min above max", StepKind::Increase, 7, 10, 5, 1, 10},
      {"NaN bounds", StepKind::ToMax, 3, kNan, kNan, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(step_value(c.kind, c.value, c.min, c.max, c.step), c.expected);
  }
}

TEST(DecimalDigits, ShortestTextThatReadsBack) {
  EXPECT_EQ(decimal_digits(1.0f), 0);
  EXPECT_EQ(decimal_digits(0.1f), 1);
  EXPECT_EQ(decimal_digits(0.25f), 2);
  // Writing 1e-12 out would take twelve decimals; the expected answer stops at nine.
  EXPECT_EQ(decimal_digits(1e-12f), 9);
}

} // namespace
} // namespace kelvane::slider
