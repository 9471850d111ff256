/*
 * Checks the toast stack's arithmetic from tables of cases, without a window or a clock: card
 * offsets, total height, anchor and width.
 */
#include <kelvane/toast/stack.hpp>

#include <gtest/gtest.h>

namespace kelvane::toast {
namespace {

// Ids run from 0, oldest card first; a height of 0 is a card not measured yet.
std::vector<ToastEntry> cards(std::initializer_list<float> heights) {
  std::vector<ToastEntry> entries;
  ToastId id = 0;
  for (float h : heights) {
    ToastEntry e;
    e.id = id++;
    e.height = h;
    entries.push_back(e);
  }
  return entries;
}

TEST(ToastStack, OffsetsFromTheAnchoredEdge) {
  struct Case {
    const char* what;
    std::vector<ToastEntry> entries;
    ToastPosition position;
    float height;
    std::vector<float> offsets;
  };
  // With gaps of 12, 40 + 12 + 60 + 12 + 50 = 174. At the bottom the oldest starts at 174 - 40 =
  // 134, the next at 134 - 12 - 60 = 62.
  const Case cases[] = {
      {"empty", {}, ToastPosition::TopRight, 0, {}},
      {"top: the oldest on top", cards({40, 60, 50}), ToastPosition::TopRight, 174, {0, 52, 124}},
      {"bottom: the oldest at the bottom", cards({40, 60, 50}), ToastPosition::BottomLeft, 174,
       {134, 62, 0}},
      {"an unmeasured card keeps its gap", cards({40, 0, 50}), ToastPosition::TopCenter, 114,
       {0, 52, 64}},
  };
  for (const Case& c : cases) {
    const StackLayout layout = stack_layout(c.entries, c.position);
    EXPECT_EQ(layout.height, c.height) << c.what;
    EXPECT_EQ(layout.offsets, c.offsets) << c.what;
  }
}

TEST(ToastStack, AnchorForEveryPosition) {
  const ui::Size window{1000, 700};
  struct Case {
    ToastPosition position;
    ui::Point point;
    StackCorner corner;
  };
  // The margin is 24: top anchors sit at 36 + 24 = 60, bottom ones at 700 - 24 = 676, untouched by
  // the top offset.
  const Case cases[] = {
      {ToastPosition::TopLeft, {24, 60}, StackCorner::TopLeft},
      {ToastPosition::TopCenter, {500, 60}, StackCorner::TopCenter},
      {ToastPosition::TopRight, {976, 60}, StackCorner::TopRight},
      {ToastPosition::BottomLeft, {24, 676}, StackCorner::BottomLeft},
      {ToastPosition::BottomCenter, {500, 676}, StackCorner::BottomCenter},
      {ToastPosition::BottomRight, {976, 676}, StackCorner::BottomRight},
  };
  for (const Case& c : cases) {
    const StackAnchor a = stack_anchor(c.position, window, 36);
    EXPECT_EQ(a.point, c.point) << static_cast<int>(c.position);
    EXPECT_EQ(a.corner, c.corner) << static_cast<int>(c.position);
  }
  EXPECT_EQ(stack_width(1000), 420);
  // 300 less 24 on both sides is 252; 30 would give -18 and is held at 0.
  EXPECT_EQ(stack_width(300), 252);
  EXPECT_EQ(stack_width(30), 0);
}

} // namespace
} // namespace kelvane::toast
