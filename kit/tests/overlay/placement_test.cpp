#include <kelvane/overlay/placement.hpp>

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvane::overlay {
namespace {

using A = Alignment;
using S = Side;

TEST(PlacementFallbacks, WorkedExamples) {
  EXPECT_EQ(placement_fallbacks(A::Start, S::Bottom),
            (std::vector<Placement>{{A::Start, S::Top}, {A::Start, S::Right}, {A::Start, S::Left},
                                    {A::Center, S::Bottom}, {A::End, S::Bottom},
                                    {A::Center, S::Top}}));
  EXPECT_EQ(placement_fallbacks(A::Center, S::Right),
            (std::vector<Placement>{{A::Center, S::Left}, {A::Center, S::Bottom},
                                    {A::Center, S::Top}, {A::Center, S::Left}}));
  EXPECT_EQ(placement_fallbacks(A::End, S::Left),
            (std::vector<Placement>{{A::End, S::Right}, {A::End, S::Bottom}, {A::End, S::Top},
                                    {A::Center, S::Left}, {A::Start, S::Left},
                                    {A::Center, S::Right}}));
}

TEST(PlacementFallbacks, NeverHoldsThePreferredPlacement) {
  for (A a : {A::Start, A::Center, A::End}) {
    for (S s : {S::Top, S::Bottom, S::Left, S::Right}) {
      const std::vector<Placement> list = placement_fallbacks(a, s);
      EXPECT_EQ(std::count(list.begin(), list.end(), Placement{a, s}), 0);
      EXPECT_EQ(list.size(), a == A::Center ? 4u : 6u);
    }
  }
}

} // namespace
} // namespace kelvane::overlay
