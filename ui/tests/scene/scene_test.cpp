// The scene's value helpers: how shadows fold offset and spread, how opacity reaches
// colours, and how transformations compose.
#include <ui/scene.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <vector>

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

// A scene painted again over what it held (as a window paints each frame over the one
// before last) holds what a fresh scene painted the same way holds: whichever primitives
// and runs stood in the places taken, fewer or more of them. What is left of the old
// goes at the trim, the rasters it shared with it; copies and moves in between carry
// only the new.
TEST(Scene, PaintedOverItsOldContentsHoldsWhatAFreshSceneHolds) {
  auto raster = AlphaRaster::make(1, 1, {255});
  auto quad = [](float x) {
    Quad q;
    q.bounds = {{x, 0}, {5, 5}};
    return Primitive(q);
  };
  auto glyph = [&](std::uint32_t run) {
    MonochromeSprite g;
    g.raster = raster;
    g.text_run = run;
    return Primitive(g);
  };
  auto text = [](const char* t) { return SceneTextRun{t, "Inter", 400, 14, black(), {0, 0}}; };
  // Paints `count` pieces into `scene`: a run and a glyph naming it each even step, a
  // quad each odd one, and the same again in one append.
  auto paint = [&](Scene& scene, int count, float x) {
    Scene other;
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        const std::uint32_t run = scene.insert_text_run(text(i == 0 ? "first" : "next"));
        scene.insert(glyph(run));
        other.insert_text_run(text("copied"));
        other.insert(quad(x + static_cast<float>(i)));
      } else {
        scene.insert(quad(x + static_cast<float>(i)));
        other.insert(glyph(0));
      }
    }
    scene.append_text_runs(other.text_runs());
    scene.append(other.primitives());
  };
  auto same = [](const Scene& a, const Scene& b) {
    if (a.primitives().size() != b.primitives().size()) return false;
    if (a.text_runs().size() != b.text_runs().size()) return false;
    for (std::size_t i = 0; i < a.primitives().size(); ++i)
      if (!(a.primitives()[i] == b.primitives()[i])) return false;
    for (std::size_t i = 0; i < a.text_runs().size(); ++i)
      if (a.text_runs()[i].text != b.text_runs()[i].text) return false;
    return true;
  };
  const struct {
    const char* name;
    int old_count, new_count;
  } cases[] = {{"fewer", 7, 2}, {"as many, other kinds in place", 4, 5}, {"more", 2, 7}, {"none", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene fresh;
    paint(fresh, c.new_count, 1);
    Scene over;
    paint(over, c.old_count, 100);
    over.restart();
    EXPECT_TRUE(over.empty());
    paint(over, c.new_count, 1);
    EXPECT_TRUE(same(over, fresh));
    const Scene copied = over;
    EXPECT_TRUE(same(copied, fresh));
    over.trim();
    EXPECT_TRUE(same(over, fresh));
    Scene moved = std::move(over);
    EXPECT_TRUE(same(moved, fresh));
    EXPECT_TRUE(over.empty()); // NOLINT(bugprone-use-after-move): a moved scene is empty
    EXPECT_TRUE(over.text_runs().empty());
  }
  // The old glyphs let the raster go at the trim, not before: seven glyphs, then one.
  Scene kept;
  paint(kept, 7, 0);
  EXPECT_EQ(raster.use_count(), 1 + 7);
  kept.restart();
  paint(kept, 1, 0);
  EXPECT_EQ(raster.use_count(), 1 + 7);
  kept.trim();
  EXPECT_EQ(raster.use_count(), 1 + 1);
}

// A line painted again over the frame before last takes the old slots' rasters and
// strings where they match; what it holds is what inserting the parts afresh gives, also
// over a sprite of that raster that was turned or came from an icon, or over other texts.
TEST(Scene, AGlyphOrRunPaintedOverAMatchingOldOneHoldsWhatAFreshInsertHolds) {
  auto raster = AlphaRaster::make(1, 1, {255});
  auto other_raster = AlphaRaster::make(1, 1, {128});
  const ContentMask mask{{{2, 3}, {40, 10}}, std::nullopt};
  const Bounds bounds{{5, 4}, {1, 1}};
  const SceneTextRun rest{{}, {}, 700, 13, black(), {5, 12}};
  const struct {
    const char* name;
    std::shared_ptr<const AlphaRaster> old_raster;
    Transformation old_transformation;
    const char* old_asset;
    const char* old_text;
  } cases[] = {
      {"same raster, as it was", raster, Transformation::identity(), "", "title"},
      {"same raster, turned, of an icon", raster, Transformation::rotate(1.0f), "icon.svg", "title"},
      {"another raster, other text", other_raster, Transformation::identity(), "", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene fresh;
    const std::uint32_t fresh_run = fresh.insert_text_run(
        SceneTextRun{"title", "Inter", rest.font_weight, rest.font_size, rest.color, rest.origin});
    fresh.insert(MonochromeSprite{
        .bounds = bounds, .color = black(), .content_mask = mask, .raster = raster, .text_run = fresh_run});

    Scene over;
    over.insert_text_run(SceneTextRun{c.old_text, "Inter", 400, 20, Hsla{0.5f, 1, 0.5f, 1}, {0, 0}});
    MonochromeSprite old;
    old.bounds = {{30, 3}, {1, 1}};
    old.color = Hsla{0.5f, 1, 0.5f, 1};
    old.raster = c.old_raster;
    old.transformation = c.old_transformation;
    old.asset_path = c.old_asset;
    old.text_run = 0;
    over.insert(old);
    over.restart();
    const std::uint32_t run = over.insert_text_run("title", "Inter", rest);
    over.insert_glyph(bounds, black(), mask, raster, run);
    over.trim();

    ASSERT_EQ(over.primitives().size(), 1u);
    EXPECT_TRUE(over.primitives()[0] == fresh.primitives()[0]);
    ASSERT_EQ(over.text_runs().size(), 1u);
    const SceneTextRun& a = over.text_runs()[0];
    const SceneTextRun& b = fresh.text_runs()[0];
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.font_family, b.font_family);
    EXPECT_EQ(a.font_weight, b.font_weight);
    EXPECT_EQ(a.font_size, b.font_size);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.origin, b.origin);
  }
  // Painted over a glyph of its raster, the raster's count is left as it was.
  Scene again;
  again.insert_glyph(bounds, black(), mask, raster, 0);
  const long held = raster.use_count();
  again.restart();
  again.insert_glyph({{6, 4}, {1, 1}}, black(), mask, raster, 0);
  EXPECT_EQ(raster.use_count(), held);
}

// Notes that runs are unchanged hold only against the scene they were made against as it
// stood then (or a copy of it): after a change to it, painting over it, or against
// another scene painted alike there are none, so a renderer never skips comparing what
// may differ.
TEST(Scene, NotesOfUnchangedRunsHoldOnlyAgainstTheSceneAsItStood) {
  auto quad = [](float x) {
    Quad q;
    q.bounds = {{x, 0}, {5, 5}};
    return Primitive(q);
  };
  Scene previous;
  for (int i = 0; i < 6; ++i)
    previous.insert(quad(static_cast<float>(i)));
  // Kept from 0 to 2, then a new one, then 3 to 5 appended in two steps: one run.
  auto noted = [&](const Scene& against) {
    Scene scene;
    scene.note_unchanged(against, 0, 2);
    scene.append(against.primitives().subspan(0, 2));
    scene.insert(quad(50));
    scene.note_unchanged(against, 3, 2);
    scene.append(against.primitives().subspan(3, 2));
    scene.note_unchanged(against, 5, 1);
    scene.append(against.primitives().subspan(5, 1));
    scene.note_unchanged(against, 0, 0); // nothing noted
    return scene;
  };
  const std::vector<Scene::Unchanged> expected{{0, 0, 2}, {3, 3, 3}};
  auto notes = [](const Scene& scene, const Scene& against) {
    const auto found = scene.unchanged_from(against);
    return std::vector<Scene::Unchanged>(found.begin(), found.end());
  };
  const Scene scene = noted(previous);
  EXPECT_EQ(notes(scene, previous), expected);
  // A copy of either scene holds what it holds, and so the notes; a scene painted alike
  // is another.
  const Scene copy = scene;
  EXPECT_EQ(notes(copy, previous), expected);
  const Scene previous_copy = previous;
  EXPECT_EQ(notes(scene, previous_copy), expected);
  Scene alike;
  alike.append(previous.primitives());
  EXPECT_TRUE(notes(scene, alike).empty());

  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
  };
  const Case changes[] = {
      {"a primitive inserted", [&](Scene& s) { s.insert(quad(9)); }},
      {"a text run inserted", [](Scene& s) { s.insert_text_run(SceneTextRun{}); }},
      {"painted over with the same",
       [&](Scene& s) {
         const Scene old = s;
         s.restart();
         s.append(old.primitives());
       }},
      {"painted over, kept as it stood",
       [](Scene& s) {
         const std::size_t count = s.primitives().size();
         s.restart();
         s.keep(count, 0);
       }},
      {"cleared", [](Scene& s) { s.clear(); }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    Scene against = previous;
    const Scene later = noted(against);
    ASSERT_EQ(notes(later, against), expected);
    c.change(against);
    EXPECT_TRUE(notes(later, against).empty());
  }
  // Painting the noted scene over drops its notes; notes against a second scene drop
  // those against the first.
  Scene repainted = noted(previous);
  repainted.restart();
  repainted.append(previous.primitives());
  EXPECT_TRUE(notes(repainted, previous).empty());
  Scene switched = noted(previous);
  switched.note_unchanged(alike, 0, 1);
  switched.append(alike.primitives().subspan(0, 1));
  EXPECT_TRUE(notes(switched, previous).empty());
  EXPECT_EQ(notes(switched, alike), (std::vector<Scene::Unchanged>{{6, 0, 1}}));
}

} // namespace
} // namespace ui
