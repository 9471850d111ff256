// Input through the X server: a click, a key press and a wheel step made by XTest reach
// the same handlers as the headless dispatch does.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ui/app.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/ui.hpp>

#include "desktop_env.hpp"
#include "x_input.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;
using desktop_test::DesktopTest;

struct Seen {
  int clicks = 0;
  std::string key;
  float scroll = 0;
};

struct Panel {
  Seen* seen;
  FocusHandle focus = FocusHandle().tab_stop(true);
  ScrollHandle scroll;

  Div render(Window&, Context<Panel>&) {
    Seen* s = seen;
    Div column = div().id("column").w(px(200)).h(px(100)).flex_col().overflow_y_scroll().track_scroll(
        scroll);
    for (int i = 0; i < 10; ++i)
      column.child(div().id(ElementId("row", i)).h(px(40)).flex_shrink_0().bg(
          i % 2 ? rgb(0xdddddd) : rgb(0xbbbbbb)));
    return div()
        .size_full()
        .flex_col()
        .bg(rgb(0xffffff))
        .child(div()
                   .id("box")
                   .w(px(100))
                   .h(px(60))
                   .bg(rgb(0x3366cc))
                   .track_focus(focus)
                   .on_click([s](const ClickEvent&, Window&, App&) { ++s->clicks; })
                   .on_key_down([s](const KeyDownEvent& e, Window&, App&) {
                     s->key = e.keystroke.to_string();
                   }))
        .child(std::move(column));
  }
};

using InputTest = DesktopTest;

TEST_F(InputTest, ClickKeyAndWheelFromTheXServerReachTheHandlers) {
  Application application(std::move(platform_));
  Seen seen;
  std::optional<ScrollHandle> scroll;
  bool gave_up = false, no_xtest = false;
  application.run([&](App& app) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{20, 20}, {300, 200}});
    auto handle = app.open_window<Panel>(std::move(options), [&](Window& window, App& cx) {
      window.on_next_frame([&](Window& w, App&) {
        using demo::XStep;
        const XStep steps[] = {
            {XStep::Kind::Move, {50, 30}, {}},   {XStep::Kind::Click, {}, {}},
            {XStep::Kind::Key, {}, "Down"},      {XStep::Kind::Move, {100, 110}, {}},
            {XStep::Kind::WheelTowards, {}, {}},
        };
        if (w.native_handle().kind != NativeHandle::Kind::X11 ||
            !demo::x_send(w.native_handle().x11_window, steps)) {
          no_xtest = true;
        }
      });
      Entity<Panel> panel =
          cx.new_entity<Panel>([&](Context<Panel>&) { return Panel{.seen = &seen}; });
      scroll = panel.read(cx).scroll;
      return panel;
    });
    if (!handle) {
      ADD_FAILURE() << handle.error().full_text();
      app.quit();
      return;
    }
    // The X server answers in its own time: look until everything came, or give up.
    app.spawn([&](AsyncApp cx) -> Task<void> {
         auto deadline = cx.now() + 20s;
         while (cx.now() < deadline) {
           co_await cx.timer(20ms);
           if (no_xtest) break;
           if (seen.clicks > 0 && !seen.key.empty() && scroll && scroll->offset().y != 0) break;
         }
         gave_up = cx.now() >= deadline;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  if (no_xtest) GTEST_SKIP() << "the X server takes no XTEST input";
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(seen.clicks, 1);
  EXPECT_EQ(seen.key, "down");
  ASSERT_TRUE(scroll.has_value());
  EXPECT_EQ(scroll->offset().y, -48); // one line of 3 rem
}

} // namespace
} // namespace ui
