/*
 * Tests how a key press finds the next enabled entry in a list where some are disabled. One form
 * takes a named direction, the other a signed step; both take the disabled flags and an optional
 * current index, and return an index or nothing when there is nowhere to go.
 */
#include <kelvane/tabs/step_index.hpp>

#include <gtest/gtest.h>

namespace kelvane::tabs {
namespace {

using D = Direction;
using Opt = std::optional<std::size_t>;

TEST(StepIndex, Cases) {
  // Plain arrays, because a span needs contiguous bools and std::vector<bool> packs its flags into
  // bits.
  const bool middle_disabled[] = {false, true, false};
  const bool single[] = {true, false, true};
  const bool all_disabled[] = {true, true};
  struct Case {
    const char* name;
    std::span<const bool> disabled;
    D direction;
    Opt current, expected;
  };
  // From 0, Next passes over disabled 1 and lands on 2, while Previous wraps to 2. If the current
  // entry alone is enabled, the search comes round to it and returns 1, not nothing.
  const Case cases[] = {
      {"next skips the disabled", middle_disabled, D::Next, 0, 2},
      {"previous wraps", middle_disabled, D::Previous, 0, 2},
      {"first", middle_disabled, D::First, 0, 0},
      {"last", middle_disabled, D::Last, 0, 2},
      {"next wraps to the start", middle_disabled, D::Next, 2, 0},
      {"no current: next from the start", middle_disabled, D::Next, std::nullopt, 0},
      {"no current: previous from the end", middle_disabled, D::Previous, std::nullopt, 2},
      {"only the current is enabled: next", single, D::Next, 1, 1},
      {"only the current is enabled: previous", single, D::Previous, 1, 1},
      {"all disabled", all_disabled, D::Next, 0, std::nullopt},
      {"all disabled: first", all_disabled, D::First, std::nullopt, std::nullopt},
      {"no items", {}, D::Last, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_index(c.direction, c.disabled, c.current), c.expected);
  }
}

// The list form, as the select list's keys use it.
TEST(RovingIndex, SignedSteps) {
  const bool middle_disabled[] = {false, true, false, false};
  EXPECT_EQ(roving_index(middle_disabled, 0, 1), Opt(2));
  EXPECT_EQ(roving_index(middle_disabled, 2, -1), Opt(0));
  EXPECT_EQ(roving_index(middle_disabled, std::nullopt, 1), Opt(0));  // first
  EXPECT_EQ(roving_index(middle_disabled, std::nullopt, -1), Opt(3)); // last
  // A step of 0 has no direction, so the result is empty even though entry 0 is enabled.
  EXPECT_EQ(roving_index(middle_disabled, 0, 0), std::nullopt);
}

} // namespace
} // namespace kelvane::tabs
