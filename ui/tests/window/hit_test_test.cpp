// Hitboxes of a frame and the client-decoration hit test built on them: clipping by the
// content mask, insertion order, drag areas, and the window's own resize bands first.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// A title bar that drags the window, with a button on it and a drag handle whose
// hitbox is clipped by its scrolled container.
struct Chrome {
  bool bar_visible = true;
  Div render(Window&, Context<Chrome>&) {
    auto button = canvas([](Bounds bounds, Window& window,
                            App&) { window.insert_hitbox(bounds, HitboxBehavior::Normal); },
                         [](Bounds, Window&, App&) {});
    Div bar = div().id("bar").w_full().h(px(32)).window_drag_area().child(
        div().m_l_auto().child(std::move(button).id("close").w(px(40)).h_full()));
    if (!bar_visible) bar.invisible();
    return div()
        .size_full()
        .flex_col()
        .child(std::move(bar))
        .child(div().id("content").w(px(100)).h(px(100)).overflow_hidden().child(
            div().id("handle").window_drag_area().w(px(300)).h(px(50))));
  }
};

struct Opened {
  WindowHandle<Chrome> handle;
  HeadlessWindow* platform;
};

Opened open_chrome(test::TestApp& app,
                   Fn<std::optional<WindowRegion>(Point, Window&)> region_at = {}) {
  WindowOptions options;
  options.bounds = WindowBounds::windowed({{0, 0}, {400, 300}});
  options.client_decorations = true;
  options.region_at = std::move(region_at);
  auto handle = app.cx().open_window<Chrome>(std::move(options), [](Window&, App& cx) {
    return cx.new_entity<Chrome>([](Context<Chrome>&) { return Chrome{}; });
  });
  EXPECT_TRUE(handle.has_value());
  app.run_until_parked();
  return {*handle, app.platform().windows().back()};
}

Window& window_of(test::TestApp& app, const Opened& opened) {
  return *detail::live_window(app.cx(), opened.handle.id());
}

TEST(Hitboxes, AreClippedByTheContentMaskAndListedInInsertionOrder) {
  test::TestApp app;
  Opened opened = open_chrome(app);
  Window& window = window_of(app, opened);
  ASSERT_THAT(window, test::HitboxCount(3));
  std::span<const Hitbox> hitboxes = window.hitboxes();
  EXPECT_EQ(hitboxes[0].bounds, (Bounds{{0, 0}, {400, 32}}));  // the bar
  EXPECT_EQ(hitboxes[1].bounds, (Bounds{{360, 0}, {40, 32}})); // the button on it
  EXPECT_EQ(hitboxes[2].bounds, (Bounds{{0, 32}, {100, 50}})); // the handle, clipped
  EXPECT_TRUE(window.is_window_drag_area(hitboxes[0].id));
  EXPECT_FALSE(window.is_window_drag_area(hitboxes[1].id));
  EXPECT_TRUE(window.is_window_drag_area(hitboxes[2].id));
  EXPECT_LT(hitboxes[0].id, hitboxes[1].id);
}

TEST(HitTest, DragAreasDragAndWhatLiesOnTopIsClient) {
  test::TestApp app;
  Opened opened = open_chrome(app);
  struct Case {
    Point point;
    WindowRegion region;
  } cases[] = {
      {{200, 10}, WindowRegion::Draggable}, // the bar
      {{380, 10}, WindowRegion::Client},    // the button on the bar
      {{50, 50}, WindowRegion::Draggable},  // the handle
      {{150, 50}, WindowRegion::Client},    // the handle's part the container clips
      {{200, 200}, WindowRegion::Client},   // no hitbox
  };
  for (const Case& c : cases)
    EXPECT_EQ(opened.platform->region_for(c.point), c.region) << c.point.x << "," << c.point.y;
}

TEST(HitTest, TheWindowsResizeBandsComeFirst) {
  test::TestApp app;
  std::optional<WindowId> asked_for;
  Opened opened = open_chrome(app, [&](Point p, Window& window) -> std::optional<WindowRegion> {
    asked_for = window.id();
    if (p.x < 4) return WindowRegion::ResizeLeft;
    return std::nullopt;
  });
  EXPECT_EQ(opened.platform->region_for({2, 10}), WindowRegion::ResizeLeft); // over the bar
  EXPECT_EQ(asked_for, opened.handle.id());
  EXPECT_EQ(opened.platform->region_for({200, 10}), WindowRegion::Draggable);
}

TEST(HitTest, FollowsTheLastFrameAndAnInvisibleDragAreaTakesNoPart) {
  test::TestApp app;
  Opened opened = open_chrome(app);
  EXPECT_EQ(opened.platform->region_for({200, 10}), WindowRegion::Draggable);
  (void)opened.handle.update(app.cx(), [](Chrome& chrome, Window&, Context<Chrome>& cx) {
    chrome.bar_visible = false;
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_EQ(opened.platform->region_for({200, 10}), WindowRegion::Client);
  EXPECT_EQ(opened.platform->region_for({50, 50}), WindowRegion::Draggable);
}

} // namespace
