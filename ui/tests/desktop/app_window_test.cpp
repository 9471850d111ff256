// Framework windows on the SDL platform without a window manager: the operations that
// hold on a bare X server, and the decoration hit test fed by a frame's hitboxes.
#include <chrono>
#include <optional>

#include <SDL.h>
#include <gtest/gtest.h>

#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/ui.hpp>

#include "desktop_env.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::DesktopTest;

// A title bar that drags the window, with a button on it.
struct Chrome {
  Div render(Window&, Context<Chrome>&) {
    auto button = canvas([](Bounds bounds, Window& window,
                            App&) { window.insert_hitbox(bounds, HitboxBehavior::Normal); },
                         [](Bounds, Window&, App&) {});
    return div()
        .size_full()
        .bg(rgb(0xffffff))
        .flex_col()
        .child(div()
                   .id("bar")
                   .w_full()
                   .h(px(32))
                   .bg(rgb(0x334455))
                   .window_drag_area()
                   .child(div().m_l_auto().child(std::move(button).w(px(40)).h_full())));
  }
};

using AppWindowTest = DesktopTest;

// Runs the application until `check` has run after the first frame of a window opened
// with `options`; a guard ends a run whose frame never comes.
template <class Check>
bool run_after_first_frame(Application& application, WindowOptions options, Check check) {
  bool checked = false, gave_up = false;
  application.run([&](App& app) {
    auto handle = app.open_window<Chrome>(std::move(options), [&](Window& window, App& cx) {
      window.on_next_frame([&](Window& w, App& a) {
        check(w, a);
        checked = true;
        a.quit();
      });
      return cx.new_entity<Chrome>([](Context<Chrome>&) { return Chrome{}; });
    });
    if (!handle) {
      ADD_FAILURE() << handle.error().full_text();
      app.quit();
      return;
    }
    app.spawn([&gave_up](AsyncApp cx) -> Task<void> {
         co_await cx.timer(30s);
         gave_up = true;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  EXPECT_FALSE(gave_up);
  return checked;
}

TEST_F(AppWindowTest, OperationsThatHoldWithoutAWindowManager) {
  ASSERT_FALSE(platform_->window_manager_present());
  Application application(std::move(platform_));
  WindowOptions options;
  options.bounds = WindowBounds::windowed({{30, 40}, {320, 200}});
  options.title = "Hàng đợi";
  bool checked =
      run_after_first_frame(application, std::move(options), [](Window& window, App& app) {
        EXPECT_EQ(window.bounds(), (Bounds{{30, 40}, {320, 200}}));
        NativeHandle native = window.native_handle();
        EXPECT_EQ(native.kind, NativeHandle::Kind::X11);
        EXPECT_NE(native.x11_window, 0u);
        std::vector<Display> displays = app.displays();
        ASSERT_FALSE(displays.empty());
        EXPECT_EQ(window.display(), displays.front().id);
        EXPECT_TRUE(window.set_always_on_top(true));
        EXPECT_TRUE(window.set_always_on_top(false));
        // Nobody honours these on a bare server, and the window does not claim otherwise.
        window.zoom();
        window.restore();
        window.minimize();
        window.restore();
        window.activate();
        EXPECT_FALSE(window.is_maximized());
        EXPECT_EQ(window.window_bounds().state, WindowBounds::State::Windowed);
        window.set_title("Thư viện");
        auto* sdl = dynamic_cast<SdlWindow*>(&window.platform_window());
        ASSERT_NE(sdl, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(sdl->sdl_window()), "Thư viện");
      });
  EXPECT_TRUE(checked);
}

TEST_F(AppWindowTest, HitTestAsksTheBandsThenTheFramesHitboxes) {
  Application application(std::move(platform_));
  WindowOptions options;
  options.bounds = WindowBounds::windowed({{0, 0}, {400, 300}});
  options.client_decorations = true;
  std::optional<WindowId> asked_for;
  options.region_at = [&](Point p, Window& window) -> std::optional<WindowRegion> {
    asked_for = window.id();
    if (p.y >= 296) return WindowRegion::ResizeBottom;
    return std::nullopt;
  };
  bool checked = run_after_first_frame(application, std::move(options), [&](Window& window, App&) {
    auto* sdl = dynamic_cast<SdlWindow*>(&window.platform_window());
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(sdl->has_hit_test());
    EXPECT_EQ(sdl->region_for({200, 10}), WindowRegion::Draggable);
    EXPECT_EQ(sdl->region_for({380, 10}), WindowRegion::Client); // the button on the bar
    EXPECT_EQ(sdl->region_for({200, 150}), WindowRegion::Client);
    EXPECT_EQ(sdl->region_for({200, 298}), WindowRegion::ResizeBottom);
    EXPECT_EQ(asked_for, window.id());
  });
  EXPECT_TRUE(checked);
}

// SDL reports device arrivals and losses only through the queue the loop pumps; they must
// reach the application's observers from there.
TEST_F(AppWindowTest, AudioDeviceEventsReachTheAppsObservers) {
  Application application(std::move(platform_));
  std::vector<AudioDeviceChange> seen;
  bool gave_up = false;
  application.run([&](App& app) {
    app.observe_audio_devices([&](const AudioDeviceChange& change, App& cx) {
         seen.push_back(change);
         if (seen.size() == 2) cx.quit();
       })
        .detach();
    for (auto [type, which] : {std::pair{SDL_AUDIODEVICEREMOVED, 5u}, {SDL_AUDIODEVICEADDED, 0u}}) {
      SDL_Event event{};
      event.type = type;
      event.adevice.which = which;
      event.adevice.iscapture = 0;
      ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    app.spawn([&gave_up](AsyncApp cx) -> Task<void> {
         co_await cx.timer(30s);
         gave_up = true;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(seen, (std::vector<AudioDeviceChange>{{false, 5, false}, {true, 0, false}}));
}

} // namespace
} // namespace ui
