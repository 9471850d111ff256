// Focus and key dispatch: focus persistence, pressing focuses, tab order and focus
// traps, action dispatch along the focus path, the typed-text flag and text input.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

UI_ACTION(Confirm, "keys::Confirm");
UI_ACTION(Menu, "keys::Menu");

// A root view whose tree comes from a closure supplied by the test. The log is a shared pointer so
// that event handlers can hold a copy and append to it without reaching back into the view.
struct Scratch {
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::function<Div(Scratch&, Window&)> build;
  Div render(Window& window, Context<Scratch>&) { return build(*this, window); }
};

// The closure is copied into the view and called for each render, after the test line that made it
// has ended. It must therefore capture by value, with state that changes later held behind a
// shared_ptr.
test::TestWindow<Scratch> open(test::TestApp& app, std::function<Div(Scratch&, Window&)> build) {
  return app.open_window<Scratch>({300, 300}, [build](Window&, App& cx) {
    return cx.new_entity<Scratch>([build](Context<Scratch>&) {
      Scratch s;
      s.build = build;
      return s;
    });
  });
}

// Returns a copy of the log so far, so a later event does not change a result already taken.
std::vector<std::string> log_of(test::TestWindow<Scratch>& window) {
  return window.update([](Scratch& s, Window&, Context<Scratch>&) { return *s.log; });
}

TEST(Focus, AHandleFocusedBeforeItsElementRendersKeepsFocusUntilItsLastReferenceGoes) {
  test::TestApp app;
  auto shown = std::make_shared<bool>(false);
  // The tree closure captures the shared pointer and not a handle of its own, which lets the test
  // drop the handle later through reset.
  auto handle = std::make_shared<std::optional<FocusHandle>>(FocusHandle());
  auto window = open(app, [shown, handle](Scratch& s, Window&) {
    auto log = s.log;
    Div root = div().size_full();
    if (*shown && *handle) {
      root.child(div().id("toggle").size(px(20)).track_focus(**handle).on_key_down(
          [log](const KeyDownEvent& e, Window&, App&) { log->push_back(e.keystroke.key); }));
    }
    return root;
  });
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { (*handle)->focus(w); });
  window.simulate_keystrokes("a");
  // No element tracks the handle yet, so the key reaches no listener, but the focus itself
  // survives frames that do not draw it.
  EXPECT_TRUE(log_of(window).empty());
  EXPECT_TRUE((*handle)->is_focused(window.window()));
  *shown = true;
  window.draw();
  window.simulate_keystrokes("b");
  EXPECT_EQ(log_of(window), std::vector<std::string>{"b"});
  // Two things hold the focus: this reference and the element drawn in the last frame. The redraw
  // without the element has to follow before focused() is empty.
  handle->reset();
  *shown = false;
  window.draw();
  EXPECT_FALSE(window.window().focused().has_value());
}

TEST(Focus, APressFocusesTheDeepestTrackedElementBeforeListenersRun) {
  test::TestApp app;
  FocusHandle outer, inner;
  // The handles are captured by copy. Copies stand for the same focus target, so the test can
  // query its own.
  auto window = open(app, [=](Scratch& s, Window&) {
    auto log = s.log;
    return div()
        .size_full()
        .child(div()
                   .id("outer")
                   .size(px(100))
                   .track_focus(outer)
                   .on_mouse_down(MouseButton::Left,
                                  [log, inner](const MouseDownEvent&, Window& w, App&) {
                                    log->push_back(inner.is_focused(w) ? "inner" : "not inner");
                                  })
                   .child(div().id("inner").size(px(40)).track_focus(inner)))
        .child(div().id("plain").size(px(50)));
  });
  // The point lies in both the 40 px inner box and the 100 px outer one. The outer listener
  // already sees inner as focused, which shows that focus moves before listeners run.
  window.simulate_click({10, 10});
  EXPECT_TRUE(inner.is_focused(window.window()));
  EXPECT_TRUE(outer.contains_focused(window.window(), app.cx()));
  EXPECT_EQ(log_of(window), std::vector<std::string>{"inner"});
  // Outside the inner box but still inside the outer one, so outer is now the deepest tracked
  // element. The log is compared before this click because the listener adds another entry here.
  window.simulate_click({70, 70});
  EXPECT_TRUE(outer.is_focused(window.window()));
  window.simulate_click({250, 250}); // nothing focusable: focus stays
  EXPECT_TRUE(outer.is_focused(window.window()));
}

TEST(Focus, TabFollowsTabIndexThenTreeOrderWrapsAndStaysInsideATrap) {
  test::TestApp app;
  std::vector<FocusHandle> stops(5);
  for (auto& stop : stops)
    stop.tab_stop(true);
  // A lower index goes before the default one, so this stop leads although it is fourth in the
  // vector and late in the tree.
  stops[3].tab_index(-1); // first
  FocusHandle not_a_stop;
  FocusHandle trap;
  auto window = open(app, [=](Scratch&, Window&) {
    Div dialog = div().id("dialog").track_focus(trap);
    dialog.child(div().id("d0").size(px(10)).track_focus(stops[1]))
        .child(div().id("d1").size(px(10)).track_focus(stops[2]));
    return div()
        .size_full()
        .child(div().id("s0").size(px(10)).track_focus(stops[0]))
        .child(std::move(dialog))
        .child(div().id("n").size(px(10)).track_focus(not_a_stop))
        .child(div().id("s3").size(px(10)).track_focus(stops[3]))
        .child(div().id("s4").size(px(10)).track_focus(stops[4]));
  });
  // Gives the position of the focused stop in the vector, or -1 when none of them has focus.
  auto focused_index = [&]() -> int {
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (stops[i].is_focused(window.window())) return static_cast<int>(i);
    return -1;
  };
  std::vector<int> order;
  // Five stops and six presses, so the last one shows the wrap back to 3. The stops inside the
  // dialog take their turn in tree order, and the handle that is no tab stop is skipped.
  for (int i = 0; i < 6; ++i) {
    window.simulate_keystrokes("tab");
    order.push_back(focused_index());
  }
  EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 2, 4, 3}));
  // Focus is on the first stop after the wrap, so going back wraps the other way, to 4.
  window.simulate_keystrokes("shift-tab");
  EXPECT_EQ(focused_index(), 4);

  // Starts from the last stop in the dialog. Plain tab order would go on to 4, but the search
  // within the trap returns to 1.
  window.update([&](Scratch&, Window& w, Context<Scratch>&) {
    w.focus(stops[2]);
    w.focus_next_within(trap);
  });
  EXPECT_EQ(focused_index(), 1); // wrapped inside the dialog
  // From the first stop in the dialog, backwards wraps to the last one, 2, instead of leaving for
  // 0.
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus_prev_within(trap); });
  EXPECT_EQ(focused_index(), 2);
}

// What a driver outside reads of the focus: the id of the element that tracks the focused
// handle in the last frame; none before anything is focused, for a focused handle no
// element draws, and after blur.
TEST(Focus, TheFocusedElementIsNamedByTheIdOfTheElementThatTracksIt) {
  test::TestApp app;
  FocusHandle first, second, unseen;
  first.tab_stop(true);
  second.tab_stop(true);
  auto window = open(app, [=](Scratch&, Window&) {
    return div()
        .size_full()
        .child(div().id("first").size(px(10)).track_focus(first))
        .child(div().id("box").child(div().id(ElementId("row", 2)).size(px(10)).track_focus(second)));
  });
  // Takes just the last part of the global id, so the row inside "box" reads as "row:2" without
  // its parent.
  auto named = [&]() -> std::string {
    const std::optional<GlobalElementId> id = window.window().debug_focused_element();
    return id ? id->last().to_string() : "none";
  };
  EXPECT_EQ(named(), "none");
  window.simulate_keystrokes("tab");
  EXPECT_EQ(named(), "first");
  window.simulate_keystrokes("tab");
  EXPECT_EQ(named(), "row:2");
  // This handle is focused but no element tracks it, so the frame has no id to report.
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus(unseen); });
  EXPECT_EQ(named(), "none");
  window.update([&](Scratch&, Window& w, Context<Scratch>&) {
    w.focus(first);
    w.blur();
  });
  EXPECT_EQ(named(), "none");
}

// Actions go along the focus path: capture handlers from the root, bubble handlers from
// the focused element, then the app's; a handler that propagates passes it on, and an
// action nobody consumes lets the next binding of the keystroke try.
TEST(Actions, TravelTheFocusPathAndFallToTheNextBindingWhenNobodyTakesThem) {
  test::TestApp app;
  // Both bindings match Enter while the field is focused. Confirm is tried first, and Menu gets
  // its turn only if no handler takes Confirm.
  app.cx().bind_keys({*KeyBinding::make("enter", Menu{}, std::nullopt),
                      *KeyBinding::make("enter", Confirm{}, "Field")});
  auto app_log = std::make_shared<std::vector<std::string>>();
  app.cx().on_action<Menu>([app_log](const Menu&, App&) { app_log->push_back("app menu"); });
  FocusHandle field;
  // Shared with the handler inside the tree, so the test can change the outcome between two
  // presses without building another window.
  auto propagate_confirm = std::make_shared<bool>(true);
  auto window = open(app, [=](Scratch& s, Window&) {
    auto log = s.log;
    return div()
        .size_full()
        .key_context("Root")
        .capture_action<Confirm>([log](const Confirm&, Window&, App& app) {
          log->push_back("root capture");
          app.propagate();
        })
        .on_action<Confirm>([log, propagate_confirm](const Confirm&, Window&, App& app) {
          log->push_back("root bubble");
          if (*propagate_confirm) app.propagate();
        })
        .child(div()
                   .id("field")
                   .size(px(50))
                   .key_context("Field")
                   .track_focus(field)
                   .on_action<Confirm>([log](const Confirm&, Window&, App& app) {
                     log->push_back("field bubble");
                     app.propagate();
                   }));
  });
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus(field); });
  // The stack runs from the root to the focused element, so the innermost context comes last.
  std::vector<KeyContext> stack = window.window().key_context_stack();
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack[0].name(), "Root");
  EXPECT_EQ(stack[1].name(), "Field");
  window.simulate_keystrokes("enter");
  EXPECT_EQ(log_of(window),
            (std::vector<std::string>{"root capture", "field bubble", "root bubble"}));
  EXPECT_EQ(*app_log, std::vector<std::string>{"app menu"}); // Confirm untaken: Menu next
  *propagate_confirm = false;
  // The same path runs again, but now the root handler does not propagate. Menu is never tried,
  // and the app's log keeps its single entry.
  window.simulate_keystrokes("enter");
  EXPECT_EQ(app_log->size(), 1u); // the root took Confirm this time
}

// A text client that records what reaches it.
struct Recorder final : TextInputClient {
  std::vector<std::string> inserted;
  std::string composing;
  // The text arrives as a view, so it is copied into a string that can outlive the call.
  void insert_text(std::string_view text, Window&, App&) override { inserted.emplace_back(text); }
  void set_composition(const CompositionEvent& e, Window&, App&) override { composing = e.text; }
  std::optional<Bounds> caret_bounds() const override { return Bounds{{10, 20}, {1, 16}}; }
};

TEST(TextInput, IsOnOnlyWhileATextClientIsFocusedAndTheFlagSaysWhatWillType) {
  test::TestApp app;
  auto client = std::make_shared<Recorder>();
  FocusHandle editor, button;
  app.cx().bind_keys({*KeyBinding::make("ctrl-b", Menu{}, std::nullopt)});
  // The canvas's paint callback registers the client together with the editor handle. Text goes to
  // the client while that handle has focus, so moving focus to the button is enough to turn input
  // off.
  auto window = open(app, [=](Scratch&, Window&) {
    return div()
        .size_full()
        .child(div().id("editor").size(px(100)).track_focus(editor).child(
            canvas([](Bounds, Window&, App&) {},
                   [=](Bounds, Window& win, App&) { win.handle_text_input(editor, client); })
                .size_full()))
        .child(div().id("button").size(px(20)).track_focus(button).on_action<Menu>(
            [](const Menu&, Window&, App&) {}));
  });
  std::vector<std::pair<std::string, bool>> flags;
  // The subscription is kept in a local for the whole test, so that flags goes on filling until
  // the last keystroke.
  Subscription observer = app.cx().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
    flags.emplace_back(e.keystroke.to_string(), e.will_type_text);
  });
  EXPECT_FALSE(window.platform_window().text_input_active());
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus(editor); });
  EXPECT_TRUE(window.platform_window().text_input_active());
  EXPECT_EQ(window.platform_window().ime_rect(), (Bounds{{10, 20}, {1, 16}}));
  // The first three keys type "a", "B" and a space. Enter and ctrl-c insert nothing, and their
  // flag says so in advance.
  window.simulate_keystrokes("a shift-b space enter ctrl-c");
  window.simulate_composition("vi", 2);
  // An arrow key types nothing by itself, but it is flagged true here because a composition is
  // open. The text "vi" reaches the client only with the commit on the next line.
  window.simulate_keystrokes("left");
  window.commit_composition();
  EXPECT_EQ(flags, (std::vector<std::pair<std::string, bool>>{{"a", true},
                                                              {"shift-b", true},
                                                              {"space", true},
                                                              {"enter", false},
                                                              {"ctrl-c", false},
                                                              {"left", true}}));
  EXPECT_EQ(client->inserted, (std::vector<std::string>{"a", "B", " ", "vi"}));
  // Focus moves to an element without a text client: input goes off, "x" is flagged false, and the
  // client stays at its four texts.
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus(button); });
  EXPECT_FALSE(window.platform_window().text_input_active());
  window.simulate_keystrokes("x");
  EXPECT_EQ(flags.back(), (std::pair<std::string, bool>{"x", false}));
  EXPECT_EQ(client->inserted.size(), 4u); // not focused: no text
}

TEST(TextInput, AConsumedKeyDropsItsText) {
  test::TestApp app;
  auto client = std::make_shared<Recorder>();
  FocusHandle editor;
  // The key "g" is bound within the editor's context, where a Menu handler takes the action, so
  // its text must not be inserted as well.
  app.cx().bind_keys({*KeyBinding::make("g", Menu{}, "Editor")});
  auto window = open(app, [=](Scratch&, Window&) {
    return div().size_full().child(
        div()
            .child(canvas([](Bounds, Window&, App&) {},
                          [=](Bounds, Window& win, App&) { win.handle_text_input(editor, client); })
                       .size_full())
            .id("editor")
            .size(px(100))
            .key_context("Editor")
            .track_focus(editor)
            .on_action<Menu>([](const Menu&, Window&, App&) {})
            .on_key_down([](const KeyDownEvent& e, Window&, App& app) {
              // The second way to consume a key: "h" has no binding, but stopping its propagation
              // also drops its text.
              if (e.keystroke.key == "h") app.stop_propagation();
            }));
  });
  window.update([&](Scratch&, Window& w, Context<Scratch>&) { w.focus(editor); });
  // Of the four keys, "g" goes to the binding and "h" to the listener, which leaves "f" and "i" as
  // text.
  window.simulate_keystrokes("f g h i");
  EXPECT_EQ(client->inserted, (std::vector<std::string>{"f", "i"}));
}

TEST(Modality, AKeyMakesItTheKeyboardAndThePointerTakesItBack) {
  test::TestApp app;
  auto window = open(app, [](Scratch&, Window&) { return div().size_full(); });
  EXPECT_FALSE(window.window().last_input_was_keyboard());
  // Nothing in this tree reacts to a key, so a higher frame count after the press shows that the
  // change of input kind itself causes a redraw.
  const std::uint64_t frames = window.platform_window().frames_presented();
  window.simulate_keystrokes("a");
  EXPECT_TRUE(window.window().last_input_was_keyboard());
  EXPECT_GT(window.platform_window().frames_presented(), frames); // redrawn
  // Scrolling is enough to hand the mode back to the pointer; no click is needed.
  window.simulate_scroll({5, 5}, {ScrollDelta::Unit::Lines, {0, 1}});
  EXPECT_FALSE(window.window().last_input_was_keyboard());
}

} // namespace

// A menu asks for its shortcut hints while it renders, when the elements of the frame
// before have already gone: the stack must come from what that frame recorded.
TEST(Actions, TheKeyContextStackCanBeReadWhileTheNextFrameRenders) {
  test::TestApp app;
  app.cx().bind_keys({*KeyBinding::make("ctrl-k", Confirm{}, "Field")});
  FocusHandle field;
  auto seen = std::make_shared<std::vector<std::string>>();
  // This closure runs during the render, so the stack it reads belongs to the frame before. The
  // hint depends on it too, since Confirm is bound only within the "Field" context.
  auto window = open(app, [=](Scratch&, Window& w) {
    for (const KeyContext& context : w.key_context_stack())
      seen->push_back(std::string(context.name()));
    if (std::optional<KeyBinding> hint = w.highest_binding_for_action(Confirm{}))
      seen->push_back("hint");
    // The 40 added dots make the context name too long for the small-string storage of common
    // standard libraries. Its characters live on the heap, so a view into an element that is
    // already gone would not read back correctly by chance.
    return div()
        .size_full()
        .key_context(std::string("Root") + std::string(40, '.'))
        .child(div().id("field").size(px(50)).key_context("Field").track_focus(field));
  });
  // Moves the focus into the field and asks for a redraw, so that a frame with the field on the
  // focus path exists before the render that is checked.
  window.update([&](Scratch&, Window& w, Context<Scratch>& cx) {
    w.focus(field);
    cx.notify();
  });
  window.update([&](Scratch&, Window&, Context<Scratch>& cx) {
    // Discards what earlier renders recorded, which leaves just the renders after this point to be
    // compared.
    seen->clear();
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_EQ(*seen, (std::vector<std::string>{"Root" + std::string(40, '.'), "Field", "hint"}));
}
