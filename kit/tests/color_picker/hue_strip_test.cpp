/*
 * Checks the colour maths and the corner rounding behind the hue strip. Colours are compared as
 * packed integers with red in the low byte, or as hex text from test::hex_of. The strip is six
 * joined segments, so seven boundary colours, 60 degrees apart, describe it from red round to red.
 */
#include <kelvane/color_picker/view.hpp>

#include <gtest/gtest.h>

#include "../support/hex.hpp"

namespace kelvane::color_picker {
namespace {

TEST(RgbFromHsv, PackedRedLowest) {
  EXPECT_EQ(rgb_from_hsv(0, 1, 1), 0x0000FFu);
  EXPECT_EQ(rgb_from_hsv(120, 1, 1), 0x00FF00u);
  EXPECT_EQ(rgb_from_hsv(240, 1, 1), 0xFF0000u);
  EXPECT_EQ(rgb_from_hsv(360, 1, 1), rgb_from_hsv(0, 1, 1));
  EXPECT_EQ(rgb_from_hsv(-60, 1, 1), rgb_from_hsv(300, 1, 1));
  // Half of 255 is 127.5, which rounds up to 0x80 in each byte.
  EXPECT_EQ(rgb_from_hsv(0, 0, 0.5f), 0x808080u);
}

TEST(HueStrip, SegmentsJoinAndCloseTheCircle) {
  const char* expected[] = {"#FF0000", "#FFFF00", "#00FF00", "#00FFFF",
                            "#0000FF", "#FF00FF", "#FF0000"};
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(test::hex_of(hue_boundary_color(k)), expected[k]);
}

TEST(HueStrip, OnlyTheOuterCornersAreRounded) {
  std::vector<ui::Div> segments = ColorPicker::hue_segments(6);
  ASSERT_EQ(segments.size(), 6u);
  auto radii = [&](int k) { return segments[k].style().corner_radii; };
  EXPECT_EQ(radii(0).top_left, ui::px(6));
  EXPECT_EQ(radii(0).bottom_left, ui::px(6));
  EXPECT_FALSE(radii(0).top_right);
  EXPECT_EQ(radii(5).top_right, ui::px(6));
  EXPECT_EQ(radii(5).bottom_right, ui::px(6));
  EXPECT_FALSE(radii(5).bottom_left);
  for (int k = 1; k < 5; ++k) {
    EXPECT_FALSE(radii(k).top_left);
    EXPECT_FALSE(radii(k).bottom_right);
  }
}

} // namespace
} // namespace kelvane::color_picker
