// The scene's value helpers: how shadows fold offset and spread, how opacity reaches
// colours, and how transformations compose.
#include <ui/scene.hpp>

#include <gtest/gtest.h>

#include <numbers>

namespace ui {
namespace {

const ContentMask kMask{{{0, 0}, {400, 300}}, std::nullopt};

TEST(Shadow, OffsetAndSpreadAreFoldedIntoBoundsAndRadii) {
  struct ShadowCase {
    const char* name;
    BoxShadow shadow;
    Corners<float> radii;
    Bounds bounds;
    Corners<float> folded_radii;
  };
  const Bounds box{{10, 20}, {100, 40}};
  const ShadowCase cases[] = {
      {"offset only",
       {black(), {0, 2}, 8, 0},
       Corners<float>::all(6),
       {{10, 22}, {100, 40}},
       Corners<float>::all(6)},
      {"spread grows box and radii",
       {black(), {0, 0}, 8, 4},
       Corners<float>::all(6),
       {{6, 16}, {108, 48}},
       Corners<float>::all(10)},
      {"square corners stay square",
       {black(), {0, 0}, 8, 4},
       {0, 6, 0, 6},
       {{6, 16}, {108, 48}},
       {0, 10, 0, 10}},
      {"negative spread shrinks",
       {black(), {3, 0}, 8, -5},
       Corners<float>::all(4),
       {{18, 25}, {90, 30}},
       Corners<float>::all(0)},
      {"spread past the size leaves nothing",
       {black(), {0, 0}, 8, -30},
       {},
       {{40, 50}, {40, 0}},
       {}},
  };
  for (const ShadowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Shadow shadow = Shadow::from(box, c.radii, c.shadow, kMask);
    EXPECT_EQ(shadow.bounds, c.bounds);
    EXPECT_EQ(shadow.corner_radii, c.folded_radii);
    EXPECT_EQ(shadow.blur_radius, c.shadow.blur);
  }
}

TEST(Scene, OpacityReachesEveryColourOfAQuadAndShadow) {
  PaintQuad paint;
  paint.bounds = {{0, 0}, {10, 10}};
  paint.background = linear_gradient(90, stop(rgba(0xff0000ff), 0), stop(rgba(0x0000ff80), 1));
  paint.border_color = rgba(0x00ff00ff);
  const Quad quad = Quad::from(paint, kMask, 0.5f);
  const auto& gradient = std::get<LinearGradient>(quad.background.value);
  EXPECT_FLOAT_EQ(gradient.from.color.a, 0.5f);
  EXPECT_NEAR(gradient.to.color.a, 0.25f, 0.002f);
  EXPECT_FLOAT_EQ(quad.border_color.a, 0.5f);

  const Shadow shadow =
      Shadow::from(paint.bounds, {}, {black().opacity(0.2f), {}, 4, 0}, kMask, 0.5f);
  EXPECT_FLOAT_EQ(shadow.color.a, 0.1f);
}

TEST(Transformation, ComposesInTheOrderWritten) {
  const float quarter = std::numbers::pi_v<float> / 2;
  struct ApplyCase {
    const char* name;
    Transformation transformation;
    Point in;
    Point out;
  };
  const ApplyCase cases[] = {
      // y points down, so a positive angle turns clockwise on screen: right becomes down.
      {"rotate", Transformation::rotate(quarter), {1, 0}, {0, 1}},
      {"scale then translate",
       Transformation::scale({2, 3}).then(Transformation::translate({10, 0})),
       {1, 1},
       {12, 3}},
      {"translate then scale",
       Transformation::translate({10, 0}).then(Transformation::scale({2, 3})),
       {1, 1},
       {22, 3}},
      {"translate then rotate",
       Transformation::translate({1, 0}).then(Transformation::rotate(quarter)),
       {0, 0},
       {0, 1}},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Point out = c.transformation.apply(c.in);
    EXPECT_NEAR(out.x, c.out.x, 1e-5f);
    EXPECT_NEAR(out.y, c.out.y, 1e-5f);
  }
  EXPECT_TRUE(Transformation::identity().is_identity());
  EXPECT_FALSE(Transformation::rotate(quarter).is_identity());
}

TEST(Scene, KeepsPaintOrderAndTextRuns) {
  Scene scene;
  const std::uint32_t run =
      scene.insert_text_run(SceneTextRun{"Play", "Inter", 500, 14, black(), {10, 20}});
  Quad quad;
  quad.bounds = {{0, 0}, {5, 5}};
  scene.insert(quad);
  MonochromeSprite glyph;
  glyph.text_run = run;
  scene.insert(glyph);
  ASSERT_EQ(scene.primitives().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Quad>(scene.primitives()[0]));
  const auto& sprite = std::get<MonochromeSprite>(scene.primitives()[1]);
  EXPECT_EQ(scene.text_runs()[*sprite.text_run].text, "Play");
  scene.clear();
  EXPECT_TRUE(scene.empty());
  EXPECT_TRUE(scene.text_runs().empty());
}

} // namespace
} // namespace ui
