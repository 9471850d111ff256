/*
 * Tests where a floating panel goes beside its anchor, as pure geometry without a window. The
 * first tests fix the order in which other placements are tried when the preferred one does not
 * fit. The table then runs compute_placement near every window edge, with flipping and shifting on
 * or off, and compares position, alignment and side together. The last test replaces the default
 * order with an explicit list.
 */
#include <kelvane/overlay/placement.hpp>

#include <algorithm>

#include <gtest/gtest.h>

namespace kelvane::overlay {
namespace {

using A = Align;
using S = Side;

// The order is the opposite side, the two sides across from it with the same alignment, then
// centre and the mirrored alignment on the preferred side, and finally centre on the opposite
// side.
TEST(PlacementFallbacks, WorkedExamples) {
  EXPECT_EQ(placement_fallbacks(A::Start, S::Bottom),
            (std::vector<Candidate>{{A::Start, S::Top}, {A::Start, S::Right}, {A::Start, S::Left},
                                    {A::Center, S::Bottom}, {A::End, S::Bottom},
                                    {A::Center, S::Top}}));
  // With a centred preference the centre and mirror steps would repeat the preferred pair, so they
  // drop out. The opposite side then appears twice, first and last, and that duplicate is kept.
  EXPECT_EQ(placement_fallbacks(A::Center, S::Right),
            (std::vector<Candidate>{{A::Center, S::Left}, {A::Center, S::Bottom},
                                    {A::Center, S::Top}, {A::Center, S::Left}}));
  EXPECT_EQ(placement_fallbacks(A::End, S::Left),
            (std::vector<Candidate>{{A::End, S::Right}, {A::End, S::Bottom}, {A::End, S::Top},
                                    {A::Center, S::Left}, {A::Start, S::Left},
                                    {A::Center, S::Right}}));
}

TEST(PlacementFallbacks, NeverHoldsThePreferredPlacement) {
  for (A a : {A::Start, A::Center, A::End}) {
    for (S s : {S::Top, S::Bottom, S::Left, S::Right}) {
      const std::vector<Candidate> list = placement_fallbacks(a, s);
      EXPECT_EQ(std::count(list.begin(), list.end(), Candidate{a, s}), 0);
      // A centred preference loses two of the six steps because they equal the preferred pair.
      EXPECT_EQ(list.size(), a == A::Center ? 4u : 6u);
    }
  }
}

// A window of 800 × 600, gap 8 and margin 8 throughout; the inset viewport is
// (8, 8) to (792, 592).
struct Case {
  // Printed when a case fails, so it should be distinct within the table.
  const char* what;
  ui::Bounds anchor;
  ui::Size panel;
  A align;
  S side;
  // Whether other candidates may be tried when the preferred pair does not fit.
  bool flip;
  // Whether the panel may slide along the anchor's edge to stay inside the inset viewport.
  bool shift;
  // Holds x, y and the alignment and side that were finally used, which can differ from the ones
  // asked for.
  Placement expected;
};

// For "top centre", x is 300 + 20 - 40 = 280 and y is 300 - 8 - 30 = 262. For "top edge flips", y
// would be 10 - 8 - 30 = -28, so the panel goes below at 10 + 20 + 8 = 38. The "then centre" group
// turns shift off, because sliding would make the first alignment fit. In "least overflow,
// earliest", top and bottom each overflow by 6, and top wins as it is tried first. In "no flip,
// shifted", x slides from 760 to 792 - 80 = 712, while y stays at -28.
const Case kCases[] = {
    // Free space on every side: the preferred pair stands as asked.
    {"top start", {{300, 300}, {40, 20}}, {80, 30}, A::Start, S::Top, true, true,
     {300, 262, A::Start, S::Top}},
    {"top centre", {{300, 300}, {40, 20}}, {80, 30}, A::Center, S::Top, true, true,
     {280, 262, A::Center, S::Top}},
    {"top end", {{300, 300}, {40, 20}}, {80, 30}, A::End, S::Top, true, true,
     {260, 262, A::End, S::Top}},
    {"bottom start", {{300, 300}, {40, 20}}, {80, 30}, A::Start, S::Bottom, true, true,
     {300, 328, A::Start, S::Bottom}},
    {"bottom centre", {{300, 300}, {40, 20}}, {80, 30}, A::Center, S::Bottom, true, true,
     {280, 328, A::Center, S::Bottom}},
    {"bottom end", {{300, 300}, {40, 20}}, {80, 30}, A::End, S::Bottom, true, true,
     {260, 328, A::End, S::Bottom}},
    {"left start", {{300, 300}, {40, 20}}, {80, 30}, A::Start, S::Left, true, true,
     {212, 300, A::Start, S::Left}},
    {"left centre", {{300, 300}, {40, 20}}, {80, 30}, A::Center, S::Left, true, true,
     {212, 295, A::Center, S::Left}},
    {"left end", {{300, 300}, {40, 20}}, {80, 30}, A::End, S::Left, true, true,
     {212, 290, A::End, S::Left}},
    {"right start", {{300, 300}, {40, 20}}, {80, 30}, A::Start, S::Right, true, true,
     {348, 300, A::Start, S::Right}},
    {"right centre", {{300, 300}, {40, 20}}, {80, 30}, A::Center, S::Right, true, true,
     {348, 295, A::Center, S::Right}},
    {"right end", {{300, 300}, {40, 20}}, {80, 30}, A::End, S::Right, true, true,
     {348, 290, A::End, S::Right}},
    // Against each edge the opposite side is taken.
    {"top edge", {{100, 100}, {40, 20}}, {80, 30}, A::Center, S::Top, true, true,
     {80, 62, A::Center, S::Top}},
    {"top edge flips", {{100, 10}, {40, 20}}, {80, 30}, A::Center, S::Top, true, true,
     {80, 38, A::Center, S::Bottom}},
    {"bottom edge flips", {{300, 560}, {40, 20}}, {80, 30}, A::Start, S::Bottom, true, true,
     {300, 522, A::Start, S::Top}},
    {"left edge flips", {{20, 300}, {40, 20}}, {80, 30}, A::Start, S::Left, true, true,
     {68, 300, A::Start, S::Right}},
    {"right edge flips", {{740, 300}, {40, 20}}, {80, 30}, A::Start, S::Right, true, true,
     {652, 300, A::Start, S::Left}},
    // Further down the fallback order: right, left, centre, mirror, centre opposite.
    {"then right", {{300, 20}, {40, 560}}, {80, 30}, A::Start, S::Top, true, true,
     {348, 20, A::Start, S::Right}},
    {"then left", {{300, 20}, {480, 560}}, {80, 30}, A::Start, S::Top, true, true,
     {212, 20, A::Start, S::Left}},
    {"then centre", {{300, 300}, {200, 20}}, {700, 30}, A::Start, S::Top, true, false,
     {50, 262, A::Center, S::Top}},
    {"then mirror", {{600, 300}, {190, 20}}, {700, 30}, A::Start, S::Top, true, false,
     {90, 262, A::End, S::Top}},
    {"then centre opposite", {{300, 10}, {200, 20}}, {700, 30}, A::Start, S::Top, true, false,
     {50, 38, A::Center, S::Bottom}},
    // Nothing fits: the least overflow wins, the earliest among equals.
    {"least overflow, earliest", {{10, 40}, {780, 520}}, {80, 30}, A::End, S::Top, true, true,
     {710, 2, A::End, S::Top}},
    // Flip off keeps the preferred pair; shift still slides it along its edge.
    {"no flip", {{100, 10}, {40, 20}}, {80, 30}, A::Center, S::Top, false, true,
     {80, -28, A::Center, S::Top}},
    {"no flip, shifted", {{760, 10}, {40, 20}}, {80, 30}, A::Start, S::Top, false, true,
     {712, -28, A::Start, S::Top}},
    {"shift along a side", {{20, 580}, {40, 20}}, {80, 30}, A::End, S::Right, false, true,
     {68, 562, A::End, S::Right}},
    // Wider than the inset viewport: pinned to the left margin.
    {"wider than the window", {{100, 300}, {40, 20}}, {790, 30}, A::Start, S::Bottom, true, true,
     {8, 328, A::Start, S::Bottom}},
    {"larger than the window", {{100, 100}, {40, 20}}, {900, 700}, A::Start, S::Bottom, true, true,
     {8, 128, A::Start, S::Bottom}},
    // Halves round away from zero.
    {"half up", {{100.5f, 100}, {40, 20}}, {80, 30}, A::Start, S::Bottom, false, false,
     {101, 128, A::Start, S::Bottom}},
    {"half down", {{-0.5f, 100}, {40, 20}}, {80, 30}, A::Start, S::Bottom, false, false,
     {-1, 128, A::Start, S::Bottom}},
};

TEST(ComputePlacement, AgainstTheWindowEdges) {
  // This is the full window; the margin of 8 is taken off inside compute_placement.
  const ui::Bounds viewport{{0, 0}, {800, 600}};
  for (const Case& c : kCases) {
    PlacementOptions options;
    options.gap = 8;
    options.margin = 8;
    options.align = c.align;
    options.side = c.side;
    options.flip = c.flip;
    options.shift = c.shift;
    // Compares the whole placement, so a right position reached with the wrong side or alignment
    // fails too.
    EXPECT_EQ(compute_placement(c.anchor, c.panel, viewport, options), c.expected) << c.what;
  }
}

// The preferred pair fails at y = -28 and fails again as the first list entry, so repeating it
// does no harm. The second entry then fits at x = 100 + 40 + 8 = 148 with its top at the anchor's
// 10.
TEST(ComputePlacement, WalksAnExplicitListInItsOrder) {
  PlacementOptions options;
  options.gap = 8;
  options.margin = 8;
  options.align = A::Center;
  options.side = S::Top;
  // The preferred pair again, then right: the default list would have taken the bottom.
  options.fallbacks = std::vector<Candidate>{{A::Center, S::Top}, {A::Start, S::Right}};
  EXPECT_EQ(compute_placement({{100, 10}, {40, 20}}, {80, 30}, {{0, 0}, {800, 600}}, options),
            (Placement{148, 10, A::Start, S::Right}));
}

} // namespace
} // namespace kelvane::overlay
