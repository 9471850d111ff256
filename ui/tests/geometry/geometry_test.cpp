/*
 * Checks the number handling of the geometry and colour types: text output, edges of bounds,
 * rounding to device pixels, and conversion between packed RGB, HSLA and RGBA. Tables hold the
 * cases, and a scoped trace names the failing row.
 */
#include <ui/color.hpp>
#include <ui/geometry.hpp>

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(Geometry, BoundsTextUsesShortestNumbers) {
  struct Case {
    ui::Bounds bounds;
    const char* text;
  };
  // One third prints as 0.33333334, the fewest digits that read back as the same float, and 1e6 is
  // written out without an exponent.
  const Case cases[] = {
      {{{0, 12.5f}, {100, 40}}, "0,12.5 100x40"},
      {{{-3, 0.1f}, {0.25f, 1e6f}}, "-3,0.1 0.25x1000000"},
      {{{1.0f / 3, 2}, {7, 0}}, "0.33333334,2 7x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::to_string(c.bounds), c.text);
  }
}

TEST(Geometry, ContainsIsHalfOpen) {
  ui::Bounds b{{10, 20}, {30, 40}};
  struct Case {
    ui::Point p;
    bool inside;
  };
  // The box covers x from 10 up to 40 and y from 20 up to 60. The near edges belong to it, the far
  // ones do not, so boxes that touch never share a point.
  const Case cases[] = {
      {{10, 20}, true},  {{39.9f, 59.9f}, true}, {{40, 30}, false},
      {{20, 60}, false}, {{9.9f, 30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(b.contains(c.p), c.inside);
  }
}

TEST(Geometry, IntersectIsTheOverlapOrEmpty) {
  ui::Bounds a{{0, 0}, {100, 50}};
  // The overlap runs from x 80 to 100 and y 40 to 50, hence a size of 20 by 10.
  EXPECT_EQ(a.intersect({{80, 40}, {50, 50}}), (ui::Bounds{{80, 40}, {20, 10}}));
  EXPECT_EQ(a.intersect({{10, 10}, {5, 5}}), (ui::Bounds{{10, 10}, {5, 5}}));
  EXPECT_TRUE(a.intersect({{200, 0}, {10, 10}}).is_empty());
}

TEST(Geometry, RoundToDeviceSnapsToWholeDevicePixels) {
  EXPECT_FLOAT_EQ(ui::round_to_device(10.3f, 1), 10);
  // At scale 2, 10.3 is 20.6 device pixels, which rounds to 21 and goes back to 10.5. At 1.5
  // below, 10.2 gives 15.3, then 15, then 10.
  EXPECT_FLOAT_EQ(ui::round_to_device(10.3f, 2), 10.5f);
  EXPECT_FLOAT_EQ(ui::round_to_device(10.2f, 1.5f), 10.0f);
  EXPECT_FLOAT_EQ(ui::round_to_device(-0.8f, 1), -1);
}

TEST(Geometry, PercentIsAFraction) {
  EXPECT_EQ(ui::pct(55), ui::relative(0.55f));
}

TEST(Color, HexColoursConvertToHslaAndBack) {
  struct Case {
    std::uint32_t rgb;
    ui::Hsla hsla;
  };
  // The last row has channels 0.2, 0.4 and 0.6: lightness 0.4, saturation 0.4 / 0.8, hue 210 of
  // 360 degrees. Greys have no hue, so black and white expect 0.
  const Case cases[] = {
      {0xff0000, {0, 1, 0.5f, 1}},
      {0x00ff00, {1.0f / 3, 1, 0.5f, 1}},
      {0x0000ff, {2.0f / 3, 1, 0.5f, 1}},
      {0xff00ff, {5.0f / 6, 1, 0.5f, 1}},
      {0x000000, {0, 0, 0, 1}},
      {0xffffff, {0, 0, 1, 1}},
      {0x336699, {7.0f / 12, 0.5f, 0.4f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    ui::Hsla h = ui::rgb(c.rgb);
    EXPECT_NEAR(h.h, c.hsla.h, 1e-5);
    EXPECT_NEAR(h.s, c.hsla.s, 1e-5);
    EXPECT_NEAR(h.l, c.hsla.l, 1e-5);
    ui::Rgba back = h.to_rgba();
    EXPECT_NEAR(back.r * 255, (c.rgb >> 16) & 0xff, 1e-3);
    EXPECT_NEAR(back.g * 255, (c.rgb >> 8) & 0xff, 1e-3);
    EXPECT_NEAR(back.b * 255, c.rgb & 0xff, 1e-3);
  }
}

TEST(Color, AlphaComesFromTheLowByteAndOpacityMultipliesIt) {
  // The low byte 0x80 is 128 of 255, and an opacity of 0.5 halves that to 64.
  ui::Hsla c = ui::rgba(0xff000080);
  EXPECT_NEAR(c.a, 128.0f / 255, 1e-6);
  EXPECT_NEAR(c.opacity(0.5f).a, 64.0f / 255, 1e-6);
  EXPECT_EQ(ui::white().to_rgba(), (ui::Rgba{1, 1, 1, 1}));
}

TEST(Color, HueWrapsAround) {
  ui::Rgba wrapped = ui::hsla(1.25f, 1, 0.5f, 1).to_rgba();
  ui::Rgba plain = ui::hsla(0.25f, 1, 0.5f, 1).to_rgba();
  EXPECT_NEAR(wrapped.r, plain.r, 1e-5);
  EXPECT_NEAR(wrapped.g, plain.g, 1e-5);
  EXPECT_NEAR(wrapped.b, plain.b, 1e-5);
}

} // namespace
