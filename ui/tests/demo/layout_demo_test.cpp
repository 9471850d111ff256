// A 400 × 300 window (rem 16) with the fixed text metric: a padded column whose row
// holds an avatar, a truncated title, a fixed box, an absolutely placed badge and a
// nested column at 55 % width with a shadowed, dashed quad. Every box below is worked
// out by hand from the flexbox rules; the title is 17 graphemes of 8 px, far wider
// than the room left to it, so it is cut.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "demo_scene.hpp"

namespace {

using namespace ui;
using ui::demo::demo_row;

struct Counter {
  int frames = 0;
};

struct Demo {
  bool keyed = true;
  WeakEntity<Counter> counter;

  Div render(Window& window, Context<Demo>& cx) {
    if (keyed) {
      Entity<Counter> c = window.use_keyed_state<Counter>(
          ElementId("row", 3), cx, [](Context<Counter>&) { return Counter{}; });
      c.update(cx, [](Counter& value, Context<Counter>&) { ++value.frames; });
      counter = c.downgrade();
    }
    return div().id("root").flex_col().p(rems(1)).child(demo_row());
  }
};

void expect_bounds(const Bounds& actual, Bounds expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-3) << to_string(actual);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-3) << to_string(actual);
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-3) << to_string(actual);
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-3) << to_string(actual);
}

const Quad* quad_with_bounds_near(const Scene& scene, Point origin) {
  for (const Primitive& p : scene.primitives()) {
    if (const Quad* quad = std::get_if<Quad>(&p)) {
      if (std::abs(quad->bounds.origin.x - origin.x) < 1 &&
          std::abs(quad->bounds.origin.y - origin.y) < 1)
        return quad;
    }
  }
  return nullptr;
}

TEST(M2Demo, LaysOutPaintsAndKeepsKeyedState) {
  test::TestApp app;
  auto window = app.open_window<Demo>({400, 300}, [](Window&, App& cx) {
    return cx.new_entity<Demo>([](Context<Demo>&) { return Demo{}; });
  });

  struct Row {
    const char* id;
    Bounds bounds;
  };
  // Row content: 400 - 2 × 16 = 368 wide. Column 0.55 × 368 = 202.4; the title takes
  // what is left after the avatar, the fixed box, the column and three gaps: 29.6.
  // Items are centred in the row's 40 px height. The text line box is 16 × 1.3 high.
  const Row rows[] = {
      {"root", {{0, 0}, {400, 72}}},
      {"row", {{16, 16}, {368, 40}}},
      {"avatar", {{16, 16}, {40, 40}}},
      {"title", {{64, 25.6f}, {29.6f, 20.8f}}},
      {"fixed", {{101.6f, 26}, {72, 20}}},
      {"badge", {{377, 13}, {10, 10}}}, // right edge 3 px past the row's padding box
      {"column", {{181.6f, 24}, {202.4f, 24}}},
      {"quad", {{181.6f, 24}, {202.4f, 24}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    expect_bounds(window.bounds_of(row.id), row.bounds);
  }

  const Scene& scene = window.scene();
  ASSERT_EQ(scene.text_runs().size(), 1u);
  const SceneTextRun& title = scene.text_runs()[0];
  const std::string shown(title.text.view());
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  EXPECT_EQ(shown, "Xi\u2026"); // 2 graphemes and the ellipsis fit in 29.6 px, 3 do not
  EXPECT_FLOAT_EQ(title.origin.x, 64);
  EXPECT_FLOAT_EQ(title.origin.y, 25.6f + (20.8f - 16) / 2 + 12.8f);
  for (const Primitive& p : scene.primitives()) {
    if (const auto* sprite = std::get_if<MonochromeSprite>(&p)) {
      ASSERT_TRUE(sprite->text_run.has_value());
      EXPECT_LE(sprite->bounds.right(), 64 + 29.6f + 1e-3f);
      // The title clips itself: truncate() hides its overflow.
      EXPECT_NEAR(sprite->content_mask.bounds.left(), 64, 1e-3);
      EXPECT_NEAR(sprite->content_mask.bounds.right(), 64 + 29.6f, 1e-3);
    }
  }

  using ::testing::Field;
  EXPECT_THAT(scene, test::TextRunAt(Point{70, 35}, "Xi\u2026"));
  EXPECT_THAT(scene,
              test::QuadAt(Point{20, 20}, Field(&Quad::corner_radii, Corners<float>::all(9999))));
  ASSERT_EQ(test::shadows_for(scene, window.bounds_of("quad"), {0, 2}).size(), 1u);

  // Quads snap to device pixels (scale 1): 181.6 → 182, 384 stays.
  const Quad* quad = quad_with_bounds_near(scene, {182, 24});
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->bounds, (Bounds{{182, 24}, {202, 24}}));
  EXPECT_EQ(quad->corner_radii, Corners<float>::all(6));
  EXPECT_EQ(quad->border_style, BorderStyle::Dashed);
  EXPECT_EQ(quad->border_widths, Edges<float>::all(1));
  const Quad* avatar = quad_with_bounds_near(scene, {16, 16});
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->corner_radii, Corners<float>::all(9999));

  const Shadow* shadow = nullptr;
  size_t shadow_index = 0, quad_index = 0;
  for (size_t i = 0; i < scene.primitives().size(); ++i) {
    const Primitive& p = scene.primitives()[i];
    if (const Shadow* s = std::get_if<Shadow>(&p)) {
      shadow = s;
      shadow_index = i;
    }
    if (std::get_if<Quad>(&p) == quad) quad_index = i;
  }
  ASSERT_NE(shadow, nullptr);
  EXPECT_LT(shadow_index, quad_index); // below the box it belongs to
  EXPECT_FLOAT_EQ(shadow->blur_radius, 8);
  EXPECT_NEAR(shadow->bounds.origin.x, 181.6f, 1e-3);
  EXPECT_NEAR(shadow->bounds.origin.y, 24 + 2, 1e-3);
  EXPECT_NEAR(shadow->bounds.size.width, 202.4f, 1e-3);
  EXPECT_FLOAT_EQ(shadow->color.a, 0.2f);
  EXPECT_EQ(shadow->corner_radii, Corners<float>::all(6));

  // The keyed counter: the same entity in the first two frames...
  auto counter_frames = [&] {
    return window.update([](Demo& demo, Window&, Context<Demo>& cx) {
      std::optional<Entity<Counter>> c = demo.counter.upgrade();
      return c ? c->read(cx).frames : -1;
    });
  };
  EXPECT_EQ(counter_frames(), 1);
  window.draw();
  EXPECT_EQ(counter_frames(), 2);
  // ...gone after a frame that does not ask for it...
  window.update([](Demo& demo, Window&, Context<Demo>& cx) {
    demo.keyed = false;
    cx.notify();
  });
  EXPECT_EQ(counter_frames(), -1);
  // ...and made afresh when asked for again.
  window.update([](Demo& demo, Window&, Context<Demo>& cx) {
    demo.keyed = true;
    cx.notify();
  });
  EXPECT_EQ(counter_frames(), 1);
}

} // namespace
