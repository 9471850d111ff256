// The geometry behind ripples and circular indicators, and the ripple's timing rules.
#include <kelvane/paint.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include <kelvane/effect/ripple.hpp>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using effect::ripple::fade_opacity;
using effect::ripple::kExpand;

TEST(RippleTiming, FadeStartsAtTheLaterOfReleaseAndFullExpansion) {
  const float fade_ms = 400.0f * (2.0f / 3.0f);
  struct Case {
    ui::Duration elapsed;
    std::optional<ui::Duration> held;
    float expected;
  };
  const Case cases[] = {
      {5s, std::nullopt, 1},                      // still held: full ink
      {300ms, 100ms, 1},                          // a quick click still finishes growing
      {400ms, 100ms, 1},                          // and fades only from 400 ms
      {std::chrono::microseconds(400000 + static_cast<int>(fade_ms * 500)), 100ms, 0.5f},
      {800ms, 100ms, 0},                          // gone after about 666.7 ms
      {1100ms, 1s, 1.0f - 100.0f / fade_ms},      // a long press fades from its release
      {2s, 1s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((std::chrono::duration<double, std::milli>(c.elapsed).count()));
    EXPECT_NEAR(fade_opacity(c.elapsed, c.held, kExpand), c.expected, 1e-4);
  }
  EXPECT_EQ(fade_opacity(1ms, 0ms, 0ms), 0); // no fade time: gone at once
}

TEST(RippleTiming, ExpansionEasesFastThenSettles) {
  EXPECT_EQ(effect::ripple::expand_easing(-1), 0);
  EXPECT_EQ(effect::ripple::expand_easing(std::nanf("")), 0);
  EXPECT_EQ(effect::ripple::expand_easing(1.5f), 1);
  // y(s) at the s where x(s) = t, checked against the curve itself.
  for (float t : {0.1f, 0.25f, 0.5f, 0.9f}) {
    const float e = effect::ripple::expand_easing(t);
    float lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
      const float s = (lo + hi) / 2;
      (s * s * s + 0.6f * (1 - s) * s * s < t ? lo : hi) = s;
    }
    const float s = (lo + hi) / 2;
    EXPECT_NEAR(e, s * s * s + 3 * (1 - s) * s * s, 1e-5) << t;
    EXPECT_GT(e, t); // ahead of linear all the way
  }
}

TEST(RoundedRectPolygon, CornersAndPills) {
  // Square corners: the four corner points, clockwise from bottom-right.
  EXPECT_EQ(paint::rrect_polygon(0, 0, 10, 20, {0, 0, 0, 0}),
            (std::vector<ui::Point>{{10, 20}, {0, 20}, {0, 0}, {10, 0}}));
  // Radius 6 gives 4 segments (5 points) per corner.
  EXPECT_EQ(paint::rrect_polygon(0, 0, 40, 40, {6, 6, 6, 6}).size(), 20u);
  // 9999 is cut to half the shorter side: a 40 × 20 pill, every point within the box
  // and none further than 10 px from the axis segment between the end centres.
  const std::vector<ui::Point> pill = paint::rrect_polygon(0, 0, 40, 20, {9999, 9999, 9999, 9999});
  for (ui::Point p : pill) {
    const float cx = std::clamp(p.x, 10.0f, 30.0f);
    EXPECT_NEAR(std::hypot(p.x - cx, p.y - 10), 10, 1e-3);
  }
  // Neighbouring corners that meet (the pill's flat sides vanish) leave no duplicates.
  for (std::size_t i = 1; i < pill.size(); ++i)
    EXPECT_FALSE(std::fabs(pill[i].x - pill[i - 1].x) <= 0.001f &&
                 std::fabs(pill[i].y - pill[i - 1].y) <= 0.001f);
}

TEST(ClipPolygon, KeepsTheOverlapInEitherOrientation) {
  const std::vector<ui::Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<ui::Point> clip{{5, -5}, {20, -5}, {20, 20}, {5, 20}};
  auto area = [](const std::vector<ui::Point>& p) {
    float a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const ui::Point q = p[(i + 1) % p.size()];
      a += p[i].x * q.y - q.x * p[i].y;
    }
    return std::fabs(a) / 2;
  };
  EXPECT_NEAR(area(paint::clip_polygon(square, clip)), 50, 1e-4);
  std::reverse(clip.begin(), clip.end());
  EXPECT_NEAR(area(paint::clip_polygon(square, clip)), 50, 1e-4);
  // Disjoint: nothing; no clip polygon: the subject unchanged.
  EXPECT_TRUE(paint::clip_polygon(square, {{20, 20}, {30, 20}, {30, 30}}).empty());
  EXPECT_EQ(paint::clip_polygon(square, {}), square);
}

TEST(ArcPoints, SegmentsPerFourDegrees) {
  const ui::Bounds box{{0, 0}, {40, 40}};
  bool closed = false;
  const std::vector<ui::Point> ring = paint::arc_points(box, 270, 360, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(ring.size(), 90u);
  EXPECT_NEAR(ring.front().x, 20, 1e-3); // the top, radius 18
  EXPECT_NEAR(ring.front().y, 2, 1e-3);
  EXPECT_EQ(paint::arc_points(box, 0, 90, &closed).size(), 24u);
  EXPECT_FALSE(closed);
  const std::vector<ui::Point> none = paint::arc_points(box, 0, 0);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], none[1]);
  EXPECT_EQ(paint::arc_points(box, 0, std::nanf("")).size(), 2u);
}

TEST(CirclePolygon, HalvesMeetOnTheDiagonal) {
  const ui::Bounds box{{0, 0}, {40, 20}};
  for (paint::Half half : {paint::Half::TopLeft, paint::Half::BottomRight}) {
    const std::optional<ui::Path> path = paint::circle_polygon(box, half);
    ASSERT_TRUE(path);
    for (const ui::Path::Command& c : path->commands()) {
      if (c.verb == ui::Path::Verb::Close) continue;
      // Every point lies on the circle or on the diagonal x / 40 + y / 20 = 1.
      const float on_circle = std::hypot(c.point.x - 20, c.point.y - 10) - 10;
      const float side = c.point.x / 40 + c.point.y / 20 - 1;
      EXPECT_TRUE(std::fabs(on_circle) < 1e-3 || std::fabs(side) < 1e-4);
      EXPECT_TRUE(half == paint::Half::TopLeft ? side <= 1e-4 : side >= -1e-4);
    }
  }
}

} // namespace
} // namespace kelvane
