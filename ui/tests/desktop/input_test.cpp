// Input through the X server: a click, a key press and a wheel step made by XTest reach
// the same handlers as the headless dispatch does.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// A local of the test, so it outlives the run: the handlers write to it through a pointer, a task
// polls it, and the final checks read it after the loop has ended.
struct Seen {
  int clicks = 0;
  std::string key;
  float scroll = 0;
};

// In the 300x200 window the box covers x 0 to 100 and y 0 to 60, and the column follows at x 0 to
// 200 and y 60 to 160. The input steps aim at these places, so a change of size here must be
// matched there.
struct Panel {
  Seen* seen;
  // Nothing in the test focuses the box explicitly, so the key step has to come after the click
  // that lands on it.
  FocusHandle focus = FocusHandle().tab_stop(true);
  // The test keeps a copy of this handle and reads the offset through it, which works because
  // copies refer to the same scroll state.
  ScrollHandle scroll;

  Div render(Window&, Context<Panel>&) {
    Seen* s = seen;
    Div column =
        div().id("column").w(px(200)).h(px(100)).flex_col().overflow_y_scroll().track_scroll(
            scroll);
    // Ten rows of 40 px make 400 px in a column 100 px high, which leaves 300 px to scroll.
    // Without flex_shrink_0 the rows could be squeezed to fit, and the wheel step would move
    // nothing.
    for (int i = 0; i < 10; ++i)
      column.child(div()
                       .id(ElementId("row", i))
                       .h(px(40))
                       .flex_shrink_0()
                       .bg(i % 2 ? rgb(0xdddddd) : rgb(0xbbbbbb)));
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
  // The move leaves platform_ null, so the fixture's TearDown skips its shutdown and the
  // application alone holds the platform.
  Application application(std::move(platform_));
  Seen seen;
  std::optional<ScrollHandle> scroll;
  bool gave_up = false, no_xtest = false;
  application.run([&](App& app) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{20, 20}, {300, 200}});
    auto handle = app.open_window<Panel>(std::move(options), [&](Window& window, App& cx) {
      // The input is sent only once a frame has been drawn, since before that there are no laid
      // out elements for the pointer to hit.
      window.on_next_frame([&](Window& w, App&) {
        using demo::XStep;
        // (50, 30) is the centre of the box and (100, 110) the centre of the column. The order
        // matters: click, then key, then a move off the box so that the wheel turns over the
        // column.
        const XStep steps[] = {
            {XStep::Kind::Move, {50, 30}, {}},   {XStep::Kind::Click, {}, {}},
            {XStep::Kind::Key, {}, "Down"},      {XStep::Kind::Move, {100, 110}, {}},
            {XStep::Kind::WheelTowards, {}, {}},
        };
        if (w.native_handle().kind != NativeHandle::Kind::X11 ||
            !demo::x_send(w.native_handle().x11_window, steps)) {
          // Set both for a window that is not an X11 one and for a failed send. The polling task
          // sees it and ends the run at once instead of waiting out its 20 seconds.
          no_xtest = true;
        }
      });
      Entity<Panel> panel =
          cx.new_entity<Panel>([&](Context<Panel>&) { return Panel{.seen = &seen}; });
      // Taken while the window is being built, so the polling task can read the offset without
      // going through the entity.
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
           // All three must have come, because each input arrives on its own. The optional is
           // tested before the offset is read through it.
           if (seen.clicks > 0 && !seen.key.empty() && scroll && scroll->offset().y != 0) break;
         }
         // Judged by the clock and not by how the loop ended, so leaving early for no_xtest does
         // not count as giving up.
         gave_up = cx.now() >= deadline;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  // Comes before the other checks, so that a server without XTEST is not reported as lost clicks
  // and keys.
  if (no_xtest) UI_SKIP_OR_FAIL("the X server takes no XTEST input");
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(seen.clicks, 1);
  EXPECT_EQ(seen.key, "down");
  ASSERT_TRUE(scroll.has_value());
  // With a rem of 16 px, 3 x 16 = 48, negative because the content moves up. The poll stops at the
  // first offset that is not zero, so the whole step has to be applied at once.
  EXPECT_EQ(scroll->offset().y, -48); // one line of 3 rem
}

// Files dragged over the window by another program light the element they are over.
struct DropTarget {
  Div render(Window&, Context<DropTarget>&) {
    return div()
        .size_full()
        .bg(rgb(0xffffff))
        .child(div()
                   .id("pane")
                   .size(px(80))
                   .bg(rgb(0x101010))
                   .drag_over_paths(style().bg(rgb(0x00ff00))));
  }
};

// Later quads overwrite earlier ones, so the last one in the scene that contains the point
// decides. At (40, 40) the white root is found first and then the pane, which gives the pane's
// fill. No quad there gives an empty result.
std::optional<Hsla> fill_at(const Scene& scene, Point point) {
  std::optional<Hsla> fill;
  for (const Primitive& primitive : scene.primitives()) {
    if (const Quad* quad = std::get_if<Quad>(&primitive)) {
      if (!quad->bounds.contains(point)) continue;
      // A background that is not a plain colour is passed over, and the fill found before it
      // stands.
      if (const Hsla* color = std::get_if<Hsla>(&quad->background.value)) fill = *color;
    }
  }
  return fill;
}

TEST_F(InputTest, FilesDraggedOverTheWindowLightTheElementUnderThem) {
  demo::XDragSource source;
  // Checked before the platform is moved away, so on a skip the fixture still owns it and shuts it
  // down.
  if (!source.ok()) GTEST_SKIP() << "no X display for a drag source";
  Application application(std::move(platform_));
  std::vector<std::string> seen; // the pane's fill, each time it changed
  bool gave_up = false;
  application.run([&](App& app) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{20, 20}, {200, 120}});
    auto handle = app.open_window<DropTarget>(std::move(options), [&](Window&, App& cx) {
      return cx.new_entity<DropTarget>([](Context<DropTarget>&) { return DropTarget{}; });
    });
    if (!handle) {
      ADD_FAILURE() << handle.error().full_text();
      app.quit();
      return;
    }
    // The handle is copied into the task because the local one ends with this callback, while the
    // task runs on after it.
    app.spawn([&, handle = *handle](AsyncApp cx) -> Task<void> {
         auto fill = [&]() -> std::optional<Hsla> {
           auto got = cx.update([&](App& a) {
             return handle.update(a, [&](DropTarget&, Window& w, Context<DropTarget>&) {
               return fill_at(w.last_scene(), {40, 40});
             });
           });
           // Two results are nested here: the outer fails when the application cannot be updated,
           // the inner when the window cannot. Both are treated like a point without a fill.
           if (!got || !*got) return std::nullopt;
           return **got;
         };
         auto xid = [&]() {
           auto got = cx.update([&](App& a) {
             return handle.update(a, [](DropTarget&, Window& w, Context<DropTarget>&) {
               return w.native_handle().x11_window;
             });
           });
           return got && *got ? **got : std::uint64_t{0};
         };
         // Polls the last drawn scene, so a change counts only once a frame shows it. A wait that
         // runs out adds no entry to `seen`, and the final comparison shows which step is absent.
         auto wait_for = [&](Hsla wanted) -> Task<bool> {
           auto deadline = cx.now() + 10s;
           while (cx.now() < deadline) {
             if (fill() == wanted) co_return true;
             co_await cx.timer(20ms);
           }
           co_return false;
         };
         co_await cx.timer(50ms); // the first frame
         source.enter(xid());
         source.move(xid(), {40, 40});
         if (co_await wait_for(rgb(0x00ff00))) seen.push_back("lit");
         // (150, 100) is outside the 80x80 pane but inside the 200x120 window, so the light must
         // go out without the drag leaving the window.
         source.move(xid(), {150, 100});
         if (co_await wait_for(rgb(0x101010))) seen.push_back("off beside it");
         source.move(xid(), {40, 40});
         if (co_await wait_for(rgb(0x00ff00))) seen.push_back("lit");
         // The pointer is still over the pane here, so only the leave itself can put the light
         // out.
         source.leave(xid());
         if (co_await wait_for(rgb(0x101010))) seen.push_back("off after leaving");
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
    app.spawn([&](AsyncApp cx) -> Task<void> {
         // Longer than the four waits of 10 seconds together, so a slow step is reported by its
         // own wait before this guard ends the run.
         co_await cx.timer(60s);
         gave_up = true;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(seen, (std::vector<std::string>{"lit", "off beside it", "lit", "off after leaving"}));
}

// Files dropped by another program reach the element where the drag was last seen.
struct DropCatcher {
  // Not owned; it points at the test's list. One drop adds one entry holding all its paths, so a
  // drop delivered twice would show as two entries.
  std::vector<std::vector<std::filesystem::path>>* drops;
  Div render(Window&, Context<DropCatcher>&) {
    auto* seen = drops;
    return div()
        .size_full()
        .bg(rgb(0xffffff))
        .child(div()
                   .id("pane")
                   .size(px(80))
                   .bg(rgb(0x101010))
                   .drag_over_paths(style().bg(rgb(0x00ff00)))
                   .on_drop_paths([seen](const ExternalPaths& e, Window&, App&) {
                     seen->push_back(e.paths);
                   }));
  }
};

TEST_F(InputTest, FilesDroppedOnAnElementReachItWithTheirPaths) {
  demo::XDragSource source;
  if (!source.ok()) GTEST_SKIP() << "no X display for a drag source";
  Application application(std::move(platform_));
  std::vector<std::vector<std::filesystem::path>> drops;
  bool lit = false, finished = false, gave_up = false;
  application.run([&](App& app) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{20, 20}, {200, 120}});
    auto handle = app.open_window<DropCatcher>(std::move(options), [&](Window&, App& cx) {
      return cx.new_entity<DropCatcher>([&](Context<DropCatcher>&) { return DropCatcher{&drops}; });
    });
    if (!handle) {
      ADD_FAILURE() << handle.error().full_text();
      app.quit();
      return;
    }
    app.spawn([&, handle = *handle](AsyncApp cx) -> Task<void> {
         // Reads the X window id and whether the pane is lit in a single update; zero and false
         // stand for a window that cannot be reached.
         auto window = [&]() {
           auto got = cx.update([&](App& a) {
             return handle.update(a, [](DropCatcher&, Window& w, Context<DropCatcher>&) {
               return std::make_pair(w.native_handle().x11_window,
                                     fill_at(w.last_scene(), {40, 40}) == rgb(0x00ff00));
             });
           });
           return got && *got ? **got : std::make_pair(std::uint64_t{0}, false);
         };
         const auto deadline = cx.now() + 20s;
         co_await cx.timer(50ms); // the first frame
         const std::uint64_t xid = window().first;
         // A drag that offers more than three types lists them on the source window. The
         // files come first, as file managers offer them (SDL asks for the first it knows).
         const char* const types[] = {"text/uri-list", "text/plain", "UTF8_STRING", "STRING"};
         source.enter(xid, types);
         source.move(xid, {40, 40});
         // The drop waits until the pane is lit, the sign that the drag has been seen over it.
         // Past the deadline the drop is sent anyway, and `lit` stays false for the check below.
         while (!(lit = window().second) && cx.now() < deadline)
           co_await cx.timer(20ms);
         source.drop(xid, "file:///music/a%20b.flac\r\nfile:///music/c.mp3\r\n");
         // serve() is on the left so that it runs on each pass, even once the paths have arrived.
         // The loop ends when the source has finished and the drop has been delivered, or at the
         // deadline.
         while (!(finished = source.serve()) || drops.empty()) {
           if (cx.now() >= deadline) break;
           co_await cx.timer(20ms);
         }
         gave_up = cx.now() >= deadline;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  EXPECT_FALSE(gave_up);
  EXPECT_TRUE(lit);
  EXPECT_TRUE(finished);
  // One drop with two paths: the %20 has become a space and the line breaks have separated the
  // files.
  EXPECT_EQ(drops, (std::vector<std::vector<std::filesystem::path>>{
                       {"/music/a b.flac", "/music/c.mp3"}}));
}

// Keys as X sends them, in the framework's names: the keysym, and the keystroke with
// its typed text.
struct Keys {
  std::vector<std::string> seen;
  FocusHandle focus;
  Div render(Window&, Context<Keys>& cx) {
    // The handler holds the entity weakly, so it does not keep it alive; a key that comes after
    // the entity is gone is dropped.
    WeakEntity<Keys> self = cx.weak_entity();
    return div().size_full().track_focus(focus).capture_key_down(
        [self](const KeyDownEvent& e, Window&, App& app) {
          (void)self.update(app, [&](Keys& keys, Context<Keys>&) {
            // The text follows the keystroke after one space, with "-" for none. The space key
            // therefore reads "space" and two spaces: the separator and its own text.
            keys.seen.push_back(e.keystroke.to_string() + " " + e.keystroke.key_char.value_or("-"));
          });
        });
  }
};

TEST_F(InputTest, KeysFromTheXServerHaveTheFrameworksNames) {
  Application application(std::move(platform_));
  using demo::XStep;
  const std::vector<XStep> steps = {
      {XStep::Kind::Key, {}, "Return"},      {XStep::Kind::Key, {}, "space"},
      {XStep::Kind::Key, {}, "Page_Up"},     {XStep::Kind::Key, {}, "F5"},
      {XStep::Kind::Key, {}, "Escape"},      {XStep::Kind::Key, {}, "minus"},
      {XStep::Kind::Press, {}, "Shift_L"},   {XStep::Kind::Key, {}, "a"},
      {XStep::Kind::Key, {}, "Tab"},         {XStep::Kind::Lift, {}, "Shift_L"},
      {XStep::Kind::Press, {}, "Control_L"}, {XStep::Kind::Key, {}, "k"},
      {XStep::Kind::Lift, {}, "Control_L"},  {XStep::Kind::Key, {}, "Delete"},
  };
  // Twelve entries for fourteen steps, as the two lifts cause no key down. A modifier pressed
  // alone is reported by its own name, and one held down becomes a prefix: "a" under Shift gives
  // "shift-a" with the text "A".
  const std::vector<std::string> expected = {
      "enter -", "space  ",   "pageup -",    "f5 -",      "escape -", "- -",
      "shift -", "shift-a A", "shift-tab -", "control -", "ctrl-k k", "delete -",
  };
  std::vector<std::string> seen;
  bool no_xtest = false, gave_up = false;
  application.run([&](App& app) {
    WindowOptions options;
    options.bounds = WindowBounds::windowed({{20, 20}, {200, 100}});
    auto handle = app.open_window<Keys>(std::move(options), [&](Window& window, App& cx) {
      Entity<Keys> keys = cx.new_entity<Keys>([](Context<Keys>&) { return Keys{}; });
      // There is no click in this test, so the element that listens has to be given the focus
      // here.
      window.focus(keys.read(cx).focus);
      window.on_next_frame([&](Window& w, App&) {
        // A move to the centre of the 200x100 window goes first, so the pointer is inside it when
        // the keys are pressed.
        std::vector<XStep> all = {{XStep::Kind::Move, {100, 50}, {}}};
        all.insert(all.end(), steps.begin(), steps.end());
        if (!demo::x_send(w.native_handle().x11_window, all)) no_xtest = true;
      });
      return keys;
    });
    if (!handle) {
      ADD_FAILURE() << handle.error().full_text();
      app.quit();
      return;
    }
    app.spawn([&, handle = *handle](AsyncApp cx) -> Task<void> {
         auto deadline = cx.now() + 20s;
         while (cx.now() < deadline && !no_xtest) {
           co_await cx.timer(20ms);
           auto count = cx.update([&](App& a) {
             return handle.update(a, [&](Keys& k, Window&, Context<Keys>&) {
               // The whole list is copied on each pass, so a run that gives up still shows the
               // keys that did arrive.
               seen = k.seen;
               return k.seen.size();
             });
           });
           // Enough keys end the wait, even if more came than expected; the exact comparison after
           // the run catches extra or wrong ones.
           if (count && *count && **count >= expected.size()) break;
         }
         gave_up = cx.now() >= deadline;
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  if (no_xtest) GTEST_SKIP() << "the X server takes no XTEST input";
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace ui
