// Window operations against the headless window manager, both the conforming one and the
// bare-server one; the bounds, activation and appearance observers; animation frames.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;
using namespace std::chrono_literals;

struct Page {
  int renders = 0;
  bool animate = false;
  Div render(Window& window, Context<Page>&) {
    ++renders;
    if (animate) window.request_animation_frame();
    return div().id("page").size_full();
  }
};

Entity<Page> make_page(App& cx) {
  return cx.new_entity<Page>([](Context<Page>&) { return Page{}; });
}

const Bounds kNormal{{100, 100}, {400, 300}};
const Bounds kScreen{{0, 0}, {1920, 1080}};

test::TestWindow<Page> open_page(test::TestApp& app,
                                 WindowBounds bounds = WindowBounds::windowed(kNormal)) {
  WindowOptions options;
  options.bounds = bounds;
  auto handle = app.cx().open_window<Page>(std::move(options),
                                           [](Window&, App& cx) { return make_page(cx); });
  EXPECT_TRUE(handle.has_value());
  app.run_until_parked();
  return test::TestWindow<Page>(app, *handle);
}

// Counts what the window's observers were told, from an entity of its own.
struct Watcher {
  int bounds = 0, activations = 0, appearances = 0;
  std::vector<Subscription> subscriptions;
};

Entity<Watcher> watch(App& cx, Window& window) {
  return cx.new_entity<Watcher>([&](Context<Watcher>& wcx) {
    Watcher w;
    w.subscriptions.push_back(wcx.observe_window_bounds(
        window, [](Watcher& self, Window&, Context<Watcher>&) { ++self.bounds; }));
    w.subscriptions.push_back(wcx.observe_window_activation(
        window, [](Watcher& self, Window&, Context<Watcher>&) { ++self.activations; }));
    w.subscriptions.push_back(wcx.observe_window_appearance(
        window, [](Watcher& self, Window&, Context<Watcher>&) { ++self.appearances; }));
    return w;
  });
}

TEST(WindowOps, MaximizeRestoreAndMinimizeFollowTheWindowManager) {
  for (WmModel wm : {WmModel::Conforming, WmModel::None}) {
    const bool conforming = wm == WmModel::Conforming;
    SCOPED_TRACE(conforming ? "conforming" : "none");
    test::TestApp app({.wm = wm});
    auto page = open_page(app);
    Window& window = page.window();
    Entity<Watcher> watcher = watch(app.cx(), window);
    auto counts = [&]() -> const Watcher& { return watcher.read(app.cx()); };

    window.zoom();
    app.run_until_parked();
    EXPECT_EQ(window.is_maximized(), conforming);
    EXPECT_EQ(window.bounds(), conforming ? kScreen : kNormal);
    // The normal bounds stay what they were while maximized.
    EXPECT_EQ(window.window_bounds().bounds, kNormal);
    EXPECT_EQ(window.viewport_size(), conforming ? kScreen.size : kNormal.size);
    EXPECT_EQ(page.bounds_of("page").size, window.viewport_size());
    EXPECT_EQ(counts().bounds, conforming ? 1 : 0);

    window.restore();
    app.run_until_parked();
    EXPECT_FALSE(window.is_maximized());
    EXPECT_EQ(window.window_bounds(), WindowBounds::windowed(kNormal));
    EXPECT_EQ(counts().bounds, conforming ? 2 : 0);

    window.minimize();
    app.run_until_parked();
    EXPECT_EQ(page.platform_window().is_minimized(), conforming);
    EXPECT_EQ(window.is_window_active(), !conforming);
    EXPECT_EQ(counts().activations, conforming ? 1 : 0);

    window.activate();
    app.run_until_parked();
    EXPECT_TRUE(window.is_window_active());
    EXPECT_FALSE(page.platform_window().is_minimized());
    EXPECT_EQ(counts().activations, conforming ? 2 : 0);

    EXPECT_TRUE(window.set_always_on_top(true));
    EXPECT_EQ(page.platform_window().is_always_on_top(), conforming);
  }
}

TEST(WindowOps, OpeningMaximizedKeepsTheNormalBounds) {
  for (WmModel wm : {WmModel::Conforming, WmModel::None}) {
    const bool conforming = wm == WmModel::Conforming;
    SCOPED_TRACE(conforming ? "conforming" : "none");
    test::TestApp app({.wm = wm});
    auto page = open_page(app, WindowBounds::maximized(kNormal));
    EXPECT_EQ(page.window().is_maximized(), conforming);
    EXPECT_EQ(page.window().window_bounds().bounds, kNormal);
    page.window().zoom(); // restores a maximized window
    app.run_until_parked();
    EXPECT_EQ(page.window().window_bounds(), WindowBounds::windowed(kNormal));
  }
}

TEST(WindowOps, ActivationMovesBetweenWindowsUnderAWindowManager) {
  test::TestApp app;
  auto first = open_page(app);
  auto second = open_page(app);
  EXPECT_FALSE(first.window().is_window_active());
  EXPECT_TRUE(second.window().is_window_active());
  EXPECT_EQ(app.cx().active_window(), second.handle().any());

  // App::activate raises the active window; with none active, the first one.
  second.window().minimize();
  app.run_until_parked();
  EXPECT_EQ(app.cx().active_window(), std::nullopt);
  app.cx().activate(true);
  app.run_until_parked();
  EXPECT_EQ(app.cx().active_window(), first.handle().any());
  EXPECT_FALSE(second.window().is_window_active());

  second.window().activate();
  app.run_until_parked();
  EXPECT_EQ(app.cx().active_window(), second.handle().any());
  EXPECT_FALSE(first.window().is_window_active());
}

TEST(WindowOps, WithoutAWindowManagerActivationRequestsChangeNothing) {
  test::TestApp app({.wm = WmModel::None});
  auto page = open_page(app);
  page.simulate_activation(false);
  page.window().activate();
  app.cx().activate(false);
  app.run_until_parked();
  EXPECT_FALSE(page.window().is_window_active());
  EXPECT_EQ(app.cx().active_window(), std::nullopt);
}

TEST(WindowOps, DisplayIsTheOneUnderTheWindow) {
  const Display left{display_id("DP-1", 0), {{0, 0}, {1920, 1080}}, "DP-1"};
  const Display right{display_id("DP-1", 1), {{1920, 0}, {2560, 1440}}, "DP-1"};
  test::TestApp app({.displays = {left, right}});
  auto page = open_page(app, WindowBounds::windowed({{2000, 100}, {400, 300}}));
  EXPECT_EQ(page.window().display(), right.id);
  EXPECT_EQ(page.window().native_handle().kind, NativeHandle::Kind::None);

  // Maximizing fills the display the window is on.
  page.window().zoom();
  app.run_until_parked();
  EXPECT_EQ(page.window().bounds(), right.bounds);

  page.window().restore();
  page.platform_window().simulate_move({10, 10});
  app.run_until_parked();
  EXPECT_EQ(page.window().display(), left.id);
}

TEST(WindowObservers, FireOnceAfterTheUpdateThatCausedThemAndStopWhenDropped) {
  test::TestApp app;
  auto page = open_page(app);
  Entity<Watcher> watcher = watch(app.cx(), page.window());

  // The observer's own update zooms and restores: it is told once, afterwards, and is
  // not updated re-entrantly.
  watcher.update(app.cx(), [&](Watcher&, Context<Watcher>&) {
    page.window().zoom();
    page.window().restore();
  });
  app.run_until_parked();
  EXPECT_EQ(watcher.read(app.cx()).bounds, 1);

  page.simulate_resize({500, 400});
  page.simulate_appearance(Appearance::Dark);
  page.simulate_activation(false);
  EXPECT_EQ(watcher.read(app.cx()).bounds, 2);
  EXPECT_EQ(watcher.read(app.cx()).appearances, 1);
  EXPECT_EQ(watcher.read(app.cx()).activations, 1);
  EXPECT_EQ(page.window().appearance(), Appearance::Dark);

  watcher.update(app.cx(), [](Watcher& w, Context<Watcher>&) { w.subscriptions.clear(); });
  page.simulate_resize({600, 400});
  EXPECT_EQ(watcher.read(app.cx()).bounds, 2);
}

TEST(WindowObservers, AReleasedObserverIsSkipped) {
  test::TestApp app;
  auto page = open_page(app);
  std::optional<Entity<Watcher>> watcher = watch(app.cx(), page.window());
  for (Subscription& s : watcher->update(
           app.cx(), [](Watcher&w, Context<Watcher>&) { return std::move(w.subscriptions); })) {
    std::move(s).detach();
  }
  watcher.reset();
  app.run_until_parked();
  page.simulate_resize({500, 400}); // would abort on a destroyed entity
  EXPECT_EQ(page.window().viewport_size(), (Size{500, 400}));
}

TEST(AnimationFrame, DrawsAtTheNextFrameTimeAndOnlyOnce) {
  test::TestApp app;
  auto page = open_page(app);
  const auto frames = page.platform_window().frames_presented();
  page.window().request_animation_frame();
  page.window().request_animation_frame();
  app.run_until_parked();
  EXPECT_EQ(page.platform_window().frames_presented(), frames);
  app.advance_clock(17ms);
  EXPECT_EQ(page.platform_window().frames_presented(), frames + 1);
  app.advance_clock(100ms);
  EXPECT_EQ(page.platform_window().frames_presented(), frames + 1);
}

// The frame a window asked for comes after the window closed: nothing of it is touched,
// and the window beside it draws nothing for it.
TEST(AnimationFrame, AFrameAskedByAWindowThatClosedIsLeftOut) {
  test::TestApp app;
  auto page = open_page(app);
  auto beside = open_page(app);
  const auto frames = beside.platform_window().frames_presented();
  page.window().request_animation_frame();
  page.window().remove();
  app.run_until_parked();
  app.advance_clock(100ms);
  EXPECT_EQ(app.cx().windows().size(), 1u);
  EXPECT_EQ(beside.platform_window().frames_presented(), frames);
}

// The page asks for an animation frame in every render from now on.
void start_animating(test::TestWindow<Page>& page) {
  page.update([](Page& p, Window&, Context<Page>& cx) {
    p.animate = true;
    cx.notify();
  });
}

TEST(AnimationFrame, AViewAnimatingEveryFrameIsPacedByTheClock) {
  test::TestApp app;
  auto page = open_page(app);
  start_animating(page);
  const auto frames = page.platform_window().frames_presented();
  app.advance_clock(100ms); // parks between frames rather than drawing forever
  const auto drawn = page.platform_window().frames_presented() - frames;
  EXPECT_GE(drawn, 5u);
  EXPECT_LE(drawn, 7u);
}

// A frame drawn for another reason (a notify, input) while an animation waits for its
// frame serves the animation: its next frame follows that one by a frame's time, rather
// than coming a few milliseconds after it at the time asked before.
TEST(AnimationFrame, AFrameDrawnBeforeTheOneAskedForServesTheAnimation) {
  test::TestApp app;
  auto page = open_page(app);
  start_animating(page);
  app.advance_clock(17ms); // an animation frame, which asks for the next
  app.advance_clock(8ms);
  auto renders_so_far = [&] { return page.update([](Page& p, Window&, Context<Page>&) { return p.renders; }); };
  const auto before = page.platform_window().frames_presented();
  const int renders = renders_so_far();
  page.update([](Page&, Window&, Context<Page>& cx) { cx.notify(); });
  EXPECT_EQ(page.platform_window().frames_presented(), before + 1);
  EXPECT_EQ(renders_so_far(), renders + 1);
  // Where the frame asked before the notify would have come: nothing.
  app.advance_clock(10ms);
  EXPECT_EQ(page.platform_window().frames_presented(), before + 1);
  // A frame's time after the notify's frame, the animation goes on.
  app.advance_clock(7ms);
  EXPECT_EQ(page.platform_window().frames_presented(), before + 2);
  EXPECT_EQ(renders_so_far(), renders + 2);
}

// A window whose frames reach a display draws no two closer than a frame interval: what
// asks for a frame sooner after the last one is drawn with whatever else asked, once that
// time has come; after a pause, the first ask is drawn at once.
TEST(FramePacing, AWindowThatReachesADisplayDrawsNoTwoFramesCloserThanAFrameInterval) {
  test::TestApp app;
  auto page = open_page(app);
  page.platform_window().simulate_display_pacing(true);
  auto renders_so_far = [&] { return page.update([](Page& p, Window&, Context<Page>&) { return p.renders; }); };
  auto notify = [&] { page.update([](Page&, Window&, Context<Page>& cx) { cx.notify(); }); };
  app.advance_clock(100ms);
  const auto before = page.platform_window().frames_presented();
  const int renders = renders_so_far();
  notify();
  EXPECT_EQ(page.platform_window().frames_presented(), before + 1);
  app.advance_clock(5ms);
  notify();
  notify();
  EXPECT_EQ(page.platform_window().frames_presented(), before + 1);
  app.advance_clock(11ms);
  EXPECT_EQ(page.platform_window().frames_presented(), before + 1);
  app.advance_clock(1ms); // a frame interval after the last frame: both asks in one frame
  EXPECT_EQ(page.platform_window().frames_presented(), before + 2);
  EXPECT_EQ(renders_so_far(), renders + 2);
  app.advance_clock(100ms);
  EXPECT_EQ(page.platform_window().frames_presented(), before + 2);

  // An animation goes on at the same pace, and a notify between its frames joins the next.
  start_animating(page);
  const auto animated = page.platform_window().frames_presented();
  app.advance_clock(5ms);
  notify();
  app.advance_clock(95ms);
  const auto drawn = page.platform_window().frames_presented() - animated;
  EXPECT_GE(drawn, 5u);
  EXPECT_LE(drawn, 7u);
}

} // namespace
