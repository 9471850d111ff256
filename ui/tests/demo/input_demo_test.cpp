// The input demo, headless: a card with a hover fill and a click counter holding a
// button that stops propagation, a box that watches presses outside it, a slider that
// takes the pointer, a list (key context "VirtualList", bound to up / down) holding an
// input box (key context "Input", where down is bound to NoAction), and a scrolling
// column. Every event goes through Window::inject_input.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// Drives one window of stacked boxes through simulated mouse, wheel and key events and checks what
// their handlers logged. Demo builds the boxes, and its handlers write to a shared Log that the
// fixture also holds. The fixture binds the keys, opens the window and copies out the focus and
// scroll handles before each test body runs. The tests aim at fixed coordinates, so they depend on
// the stacking order and sizes in Demo's render: card at y 0 to 100, watcher to 150, slider to
// 200, list to 260 and column to 360.
UI_ACTION(SelectNext, "demo::SelectNext");
UI_ACTION(SelectPrev, "demo::SelectPrev");
UI_ACTION(Kill, "demo::Kill");

const Hsla kCardFill = rgb(0x808080);
const Hsla kHoverFill = rgb(0x3366cc);

// Counters show how often a handler ran. The vectors also keep order and content, such as the
// sequence of hover changes or the position of a release.
struct Log {
  int card_clicks = 0;
  int inner_clicks = 0;
  std::vector<ClickEvent> card_click_events;
  std::vector<bool> card_hover;
  int outside_presses = 0;
  std::vector<Point> slider_releases;
  int select_next = 0;
  int select_prev = 0;
  int kills = 0;
  int root_key_downs = 0;
};

// The handles are members, not locals of render, so focus and scroll position stay with the same
// handles when the tree is built again. Tab visits the stops in tree order: card, list, then input
// box.
struct Demo {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  FocusHandle card_focus = FocusHandle().tab_stop(true);
  FocusHandle list_focus = FocusHandle().tab_stop(true);
  FocusHandle input_focus = FocusHandle().tab_stop(true);
  ScrollHandle column_scroll;

  Div render(Window&, Context<Demo>&) {
    // The handlers capture this copy of the shared_ptr instead of `this`, so they do not depend on
    // the address of the view.
    auto log = this->log;
    Div card =
        div()
            .id("card")
            .w(px(200))
            .h(px(100))
            .bg(kCardFill)
            .hover(style().bg(kHoverFill))
            .track_focus(card_focus)
            .on_hover([log](bool hovered, Window&, App&) { log->card_hover.push_back(hovered); })
            .on_click([log](const ClickEvent& e, Window&, App&) {
              ++log->card_clicks;
              log->card_click_events.push_back(e);
            })
            .child(div().id("inner").w(px(50)).h(px(30)).bg(rgb(0x202020)).on_click(
                [log](const ClickEvent&, Window&, App& app) {
                  ++log->inner_clicks;
                  // The click would otherwise go on from the inner button to the card around it
                  // and count there as well.
                  app.stop_propagation();
                }));
    Div watcher = div().id("watcher").w(px(100)).h(px(50)).on_mouse_down_out(
        [log](const MouseDownEvent&, Window&, App&) { ++log->outside_presses; });
    Div slider = div()
                     .id("slider")
                     .w(px(100))
                     .h(px(50))
                     .on_mouse_down(MouseButton::Left,
                                    [](const MouseDownEvent&, Window& w, App&) {
                                      // The handler captures for the element it runs on. No
                                      // handler here lets go again: the capture is expected to end
                                      // with the button's release.
                                      w.capture_pointer(w.current_global_id());
                                    })
                     .on_mouse_up(MouseButton::Left, [log](const MouseUpEvent& e, Window&, App&) {
                       log->slider_releases.push_back(e.position);
                     });
    // The input box sits inside the list, so with the box focused both key contexts apply, "Input"
    // being the deeper one. The list's handlers can still get actions from there.
    Div list = div()
                   .id("list")
                   .w(px(200))
                   .h(px(60))
                   .key_context("VirtualList")
                   .track_focus(list_focus)
                   .on_action<SelectNext>([log](const SelectNext&, Window&, App&) {
                     ++log->select_next;
                   })
                   .on_action<SelectPrev>([log](const SelectPrev&, Window&, App&) {
                     ++log->select_prev;
                   })
                   .child(div().id("input-box").w(px(100)).h(px(30)).key_context("Input").track_focus(
                       input_focus));
    Div column = div().id("column").w(px(200)).h(px(100)).flex_col().overflow_y_scroll().track_scroll(
        column_scroll);
    // Ten rows of 40 px make 400 px in a 100 px column. Without flex_shrink_0 the rows could be
    // squeezed to fit, leaving less or nothing to scroll.
    for (int i = 0; i < 10; ++i)
      column.child(div().id(ElementId("row", i)).h(px(40)).flex_shrink_0());
    // Kill and plain key presses are handled at the root, so they arrive here whatever inside the
    // window has the focus.
    return div()
        .id("root")
        .flex_col()
        .items_start()
        .size_full()
        .on_action<Kill>([log](const Kill&, Window&, App&) { ++log->kills; })
        .on_key_down([log](const KeyDownEvent&, Window&, App&) { ++log->root_key_downs; })
        .child(std::move(card))
        .child(std::move(watcher))
        .child(std::move(slider))
        .child(std::move(list))
        .child(std::move(column));
  }
};

std::vector<KeyBinding> demo_bindings() {
  std::vector<KeyBinding> bindings;
  auto add = [&](std::string_view keys, AnyAction action, std::optional<std::string_view> context) {
    // A binding that fails to parse fails the test with its key text and is left out, so the
    // remaining ones are still bound.
    Result<KeyBinding> binding = KeyBinding::make(keys, action, context);
    EXPECT_TRUE(binding.has_value()) << keys;
    if (binding) bindings.push_back(std::move(*binding));
  };
  add("down", SelectNext{}, "VirtualList");
  add("up", SelectPrev{}, "VirtualList");
  // The same key as the list's SelectNext, bound to nothing in the deeper context. This is what
  // takes "down" away from the list while the input box has the focus.
  add("down", NoAction{}, "Input");
  // Without a context the binding applies wherever the focus is.
  add("ctrl-k", Kill{}, std::nullopt);
  return bindings;
}

class InputDemo : public ::testing::Test {
 protected:
  InputDemo() {
    app.cx().bind_keys(demo_bindings());
    window.emplace(app.open_window<Demo>({400, 600}, [](Window&, App& cx) {
      return cx.new_entity<Demo>([](Context<Demo>&) { return Demo{}; });
    }));
    // The copies taken here refer to the same log, focus and scroll state as the view, so tests
    // can check them without another update.
    window->update([&](Demo& demo, Window&, Context<Demo>&) {
      log = demo.log;
      card_focus = demo.card_focus;
      list_focus = demo.list_focus;
      input_focus = demo.input_focus;
      scroll = demo.column_scroll;
    });
  }
  Window& w() { return window->window(); }

  // Members are destroyed in reverse order, so the window goes before the app it was opened in.
  // Keep this order.
  test::TestApp app;
  std::optional<test::TestWindow<Demo>> window;
  std::shared_ptr<Log> log;
  std::optional<FocusHandle> card_focus, list_focus, input_focus;
  std::optional<ScrollHandle> scroll;
};

// No quad at the point and a background that is not a plain colour both give transparent black.
// That equals neither card colour, so a comparison fails instead of reading through a null
// pointer.
Hsla fill_at(const Scene& scene, Point point) {
  const Quad* quad = test::quad_at(scene, point);
  if (!quad) return transparent_black();
  const Hsla* color = std::get_if<Hsla>(&quad->background.value);
  return color ? *color : transparent_black();
}

// The point (150, 50) is on the card but clear of the inner button, which covers only 50 by 30 px.
// At (150, 130) the pointer is beside the 100 px wide watcher, over none of the boxes. The log
// holds one entry per change, true and then false.
TEST_F(InputDemo, HoverShowsTheFillAndReportsIt) {
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kCardFill);
  window->simulate_mouse_move({150, 50});
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kHoverFill);
  EXPECT_EQ(log->card_hover, std::vector<bool>{true});
  window->simulate_mouse_move({150, 130});
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kCardFill);
  EXPECT_EQ(log->card_hover, (std::vector<bool>{true, false}));
}

TEST_F(InputDemo, AClickOnTheInnerButtonStopsAtItAndOneOnTheCardReachesTheCard) {
  window->simulate_click({20, 10});
  EXPECT_EQ(log->inner_clicks, 1);
  EXPECT_EQ(log->card_clicks, 0);
  // The 2 is the click count carried by the event, not a number of clicks: the card logs one event
  // with click_count 2.
  window->simulate_click({150, 50}, 2);
  EXPECT_EQ(log->inner_clicks, 1);
  ASSERT_EQ(log->card_clicks, 1);
  EXPECT_EQ(log->card_click_events[0].click_count, 2);
  EXPECT_FALSE(log->card_click_events[0].from_keyboard);
  // A press on the card released elsewhere is no click.
  window->simulate_mouse_down({150, 50});
  // The release is below the card, which ends at y = 100, so press and release are not on the same
  // element.
  window->simulate_mouse_up({150, 130});
  EXPECT_EQ(log->card_clicks, 1);
}

TEST_F(InputDemo, APressOutsideReachesTheWatcher) {
  // A press within the watcher's own bounds must not count. The next one, on the card, counts
  // once.
  window->simulate_click({50, 120}); // on the watcher
  EXPECT_EQ(log->outside_presses, 0);
  window->simulate_click({150, 50}); // on the card
  EXPECT_EQ(log->outside_presses, 1);
}

TEST_F(InputDemo, ACapturingElementGetsTheReleaseOutsideTheWindow) {
  window->simulate_mouse_move({50, 175});
  window->simulate_mouse_down({50, 175});
  EXPECT_TRUE(w().captured_pointer().has_value());
  EXPECT_TRUE(window->platform_window().mouse_captured());
  // The window is 400 by 600, so (500, 700) lies outside it and over no element. Only the capture
  // can bring the release to the slider.
  window->simulate_mouse_move({500, 700}, MouseButton::Left);
  window->simulate_mouse_up({500, 700});
  ASSERT_EQ(log->slider_releases.size(), 1u);
  EXPECT_EQ(log->slider_releases[0].x, 500);
  // The release ends the capture both in the window and in the platform window. If either kept it,
  // later pointer events would still go to the slider.
  EXPECT_FALSE(w().captured_pointer().has_value());
  EXPECT_FALSE(window->platform_window().mouse_captured());
}

TEST_F(InputDemo, TabFocusesTheNextStopTheModalityTurnsToKeyboardAndHoverVanishes) {
  window->simulate_mouse_move({150, 50});
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kHoverFill);
  window->simulate_keystrokes("tab");
  EXPECT_TRUE(card_focus->is_focused(w()));
  EXPECT_TRUE(w().last_input_was_keyboard());
  // The pointer has not moved and is still over the card. The fill goes because the last input
  // came from the keyboard.
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kCardFill);
  window->simulate_keystrokes("tab");
  EXPECT_TRUE(list_focus->is_focused(w()));
  window->simulate_keystrokes("shift-tab");
  EXPECT_TRUE(card_focus->is_focused(w()));
  // Moving the pointer brings the hover back.
  window->simulate_mouse_move({151, 50});
  EXPECT_FALSE(w().last_input_was_keyboard());
  EXPECT_EQ(fill_at(window->scene(), {150, 50}), kHoverFill);
}

TEST_F(InputDemo, EnterOnTheFocusedCardClicksAtItsBottomLeftCorner) {
  window->simulate_keystrokes("tab enter");
  ASSERT_EQ(log->card_clicks, 1);
  const ClickEvent& click = log->card_click_events[0];
  EXPECT_TRUE(click.from_keyboard);
  EXPECT_EQ(click.click_count, 1);
  // A keyboard click has no pointer position, so it reports the card's bottom left corner: the
  // card starts at the origin and is 100 px high, which gives (0, 100).
  EXPECT_EQ(click.position.x, 0);
  EXPECT_EQ(click.position.y, 100);
  // A repeat or a modifier makes no click.
  window->simulate_key_down("enter", /*is_repeat=*/true);
  window->simulate_keystrokes("shift-enter");
  EXPECT_EQ(log->card_clicks, 1);
}

TEST_F(InputDemo, DownInTheListReachesItsHandlerAndADeeperNoActionShadowsIt) {
  window->update([&](Demo&, Window& win, Context<Demo>&) { list_focus->focus(win); });
  window->simulate_keystrokes("down down up");
  EXPECT_EQ(log->select_next, 2);
  EXPECT_EQ(log->select_prev, 1);
  std::vector<const KeyBinding*> bindings =
      w().bindings_for_keystroke(*Keystroke::parse("down"));
  // Only the list's binding is found. The one for "Input" does not apply, since the input box is
  // not on the path to the focused list.
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_TRUE(bindings[0]->has_context());
  EXPECT_TRUE(bindings[0]->action().is<SelectNext>());

  window->update([&](Demo&, Window& win, Context<Demo>&) { input_focus->focus(win); });
  // "down" meets NoAction in "Input" first and goes no further, so select_next stays at 2. "up"
  // has no binding there, so the list's one applies and select_prev goes from 1 to 2.
  window->simulate_keystrokes("down up");
  EXPECT_EQ(log->select_next, 2); // shadowed by NoAction in "Input"
  EXPECT_EQ(log->select_prev, 2); // up is not
  EXPECT_EQ(w().bindings_for_keystroke(*Keystroke::parse("down")).front()->action().name(),
            "ui::NoAction");
  // The shortcut hint for SelectNext is gone there, and up's remains.
  EXPECT_FALSE(w().highest_binding_for_action(SelectNext{}).has_value());
  ASSERT_TRUE(w().highest_binding_for_action(SelectPrev{}).has_value());
  EXPECT_EQ(w().highest_binding_for_action(SelectPrev{})->keystroke().to_string(), "up");
}

TEST_F(InputDemo, AnInterceptorThatStopsCtrlKKeepsBindingsAndListenersFromIt) {
  window->simulate_keystrokes("ctrl-k");
  EXPECT_EQ(log->kills, 1);
  EXPECT_EQ(log->root_key_downs, 0); // the binding consumed it
  int intercepted = 0;
  Subscription interceptor = app.cx().intercept_keystrokes(
      [&](const KeystrokeEvent& e, Window&, App&) {
        ++intercepted;
        // Only ctrl-k is stopped. The x passes through, so the interceptor counts two keystrokes
        // while the root's listener gets one.
        return InterceptResult{.stop = e.keystroke.to_string() == "ctrl-k"};
      });
  window->simulate_keystrokes("ctrl-k x");
  EXPECT_EQ(intercepted, 2);
  EXPECT_EQ(log->kills, 1);
  EXPECT_EQ(log->root_key_downs, 1); // only x
}

TEST_F(InputDemo, TheWheelMovesTheColumnThreeRemALineAndClampsAtItsEnd) {
  const Point over{100, 300}; // the column: y 260..360, 400 px of rows
  // One line is 3 rem, and at 16 px per rem that is 48 px. Offsets are negative when the content
  // has moved up, so the first row goes from y 260 to 212.
  window->simulate_scroll(over, {ScrollDelta::Unit::Lines, {0, -1}});
  EXPECT_EQ(scroll->offset().y, -48);
  EXPECT_EQ(window->bounds_of(ElementId("row", 0).to_string()).origin.y, 260 - 48);
  // Ten lines more would be 480 px, taking the offset to -528. It stops at -300, the 400 px of
  // rows less the 100 px that show.
  window->simulate_scroll(over, {ScrollDelta::Unit::Lines, {0, -10}});
  EXPECT_EQ(scroll->offset().y, -300);
  EXPECT_EQ(scroll->max_offset().y, 300);
  // A pixel delta is applied as it is, without the line factor, and counts from the clamped
  // offset: -300 + 20 = -280.
  window->simulate_scroll(over, {ScrollDelta::Unit::Pixels, {0, 20}});
  EXPECT_EQ(scroll->offset().y, -280);
}

// Needs no window, so it does not use the fixture. The text ends after the separator with no key
// following, and the whole message is compared, so any rewording of it has to be made here too.
TEST(InputDemoKeystroke, AnEmptyKeyGivesTheExactRejectionText) {
  Result<Keystroke> parsed = Keystroke::parse("ctrl-");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message(),
            "Invalid keystroke \"ctrl-\". Expected a sequence of modifiers (`ctrl`, `alt`, "
            "`shift`, `fn`, `cmd`, `super`, or `win`) followed by a key, separated by `-`.");
}

} // namespace
