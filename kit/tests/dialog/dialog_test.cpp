/*
 * Drives modal dialogs through a test window and a test clock, by presses, keys and direct
 * closing, then reads back open state, focus, hook calls, painted quads and bounds. The main
 * fixture keeps two dialog states in its host entity, while each render builds the dialogs anew
 * around them, the inner one as a child of the outer. The outer dialog has to be open before the
 * button that opens the inner one can be pressed, and the clock has to pass the fade before
 * settled colours are compared. The focus trap and footer tests bring small hosts of their own,
 * and the size test needs no window.
 */
#include <kelvane/overlay/dialog/dialog.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/actions.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/init.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay::dialog {
namespace {

// Two different colours, so that the quad found at a point tells which panel is on top there.
// Neither has transparency of its own, so an alpha below 1 in the scene comes from the fade.
const ui::Hsla kOuterMark = ui::rgb(0x2040C0);
const ui::Hsla kInnerMark = ui::rgb(0xC02020);

// A window with an opener; the outer dialog holds a field, a button that opens the inner
// dialog, and the inner dialog itself, so the inner one renders inside the outer's layer.
struct Host {
  // The handles are made once with the host and reused by every render, so a focus taken in one
  // frame can still be recognised in the next.
  ui::FocusHandle opener = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle field = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle button = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle inner_field = ui::FocusHandle().tab_stop(true);
  // Both are null in a default Host; the fixture fills them in before the entity's first render.
  std::shared_ptr<DialogState> outer;
  std::shared_ptr<DialogState> inner;
  // Read by each render, so a change shows only once the host is rendered again.
  bool outer_escape = true;
  // The roads by which each dialog closed itself, as its close hook heard them.
  std::shared_ptr<std::vector<std::string>> hooks = std::make_shared<std::vector<std::string>>();

  // The inner dialog is built first because it is then moved into the outer one as its last child.
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    // The hook writes a different word if the state is already closed when it runs, so a test that
    // expects "inner" also checks that the hook came before the closing. It holds the state weakly
    // and uses the locked pointer unchecked, which relies on the host still owning the state.
    Dialog inner_dialog =
        Dialog("inner", inner)
            .on_close([hooks = hooks, inner = std::weak_ptr(inner)](ui::Window&, ui::App&) {
              hooks->push_back(inner.lock()->is_open() ? "inner" : "inner closed already");
            })
            .title("Inner")
            .child(ui::div().id("inner-field").size(ui::px(40)).track_focus(inner_field))
            .child(ui::div().id("inner-mark").size(ui::px(50)).bg(kInnerMark));
    Dialog outer_dialog =
        Dialog("outer", outer)
            .title("Outer")
            .close_on_escape(outer_escape)
            .on_close([hooks = hooks, outer = std::weak_ptr(outer)](ui::Window& w, ui::App& cx) {
              // Recorded before the nested close, once for each call of the hook. If closing from
              // inside the hook ran the hook again, "outer" would appear twice and the exact list
              // comparisons would fail.
              hooks->push_back("outer");
              outer.lock()->on_close(w, cx); // a hook may close the dialog itself
            })
            .child(ui::div().id("field").size(ui::px(40)).track_focus(field))
            .child(ui::div()
                       .id("open-inner")
                       .size(ui::px(40))
                       .track_focus(button)
                       .on_click([inner = inner](const ui::ClickEvent&, ui::Window& w,
                                                 ui::App& cx) { inner->on_open(w, cx); }))
            .child(ui::div().id("outer-mark").size(ui::px(120)).bg(kOuterMark))
            .child(std::move(inner_dialog));
    // The opener stands outside the dialog's children, so it is the place focus must leave on
    // opening and come back to on closing.
    return std::move(ui::div()
                         .size_full()
                         .child(ui::div().id("opener").size(ui::px(40)).track_focus(opener))
                         .child(std::move(outer_dialog)));
  }
};

// Shared setup for the tests that need one dialog inside another; both start closed, and each test
// gets a new app and window.
class DialogTest : public ::testing::Test {
 protected:
  // The comma expression makes the kit's init run before the window opens, all within the
  // initializer of the window member, so the first render already finds the kit set up.
  DialogTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Host>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Host>([&](ui::Context<Host>&) {
               // The states need the app context to be created, so they are made here and not by
               // default member values.
               Host h;
               h.outer = DialogState::create(cx);
               h.inner = DialogState::create(cx);
               return h;
             });
           }))) {}

  // Runs the function inside a window update and hands back its result. The plain auto return type
  // drops references, so callers get a copy and not a view into the host.
  template <class F> auto with(F f) {
    return w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      return f(h, window, cx.app());
    });
  }
  // Pass true for the outer dialog and false for the inner; panel() below takes its flag the same
  // way.
  bool open(bool outer) {
    return with([&](Host& h, ui::Window&, ui::App&) {
      return (outer ? h.outer : h.inner)->is_open();
    });
  }
  // Focus is put on the opener first, so the dialog has a known place to give it back to. The 200
  // ms then take the fade to its end, so colours and bounds read afterwards are settled.
  void open_outer_from_opener() {
    w.simulate_keystrokes("tab"); // the opener
    with([](Host& h, ui::Window& win, ui::App& cx) {
      h.outer->on_open(win, cx);
      return 0;
    });
    app.advance_clock(std::chrono::milliseconds(200));
  }
  // Needs the outer dialog open, since the button lies inside it. A real click is used instead of
  // calling the state, so focus is on that button when the inner dialog opens.
  void open_inner() {
    w.simulate_click(w.bounds_of("open-inner").center());
    app.advance_clock(std::chrono::milliseconds(200));
  }
  // Only for an open dialog that has been drawn: the layer id, the layer found by it and its
  // reported bounds are all dereferenced without a check.
  ui::Bounds panel(bool outer) {
    return with([&](Host& h, ui::Window& win, ui::App& cx) {
      const LayerId id = *(outer ? h.outer : h.inner)->layer_id();
      return *ModalStack::for_window(win, cx).find(id)->bounds;
    });
  }
  // Takes a pointer to a member, so one helper serves every handle of the host, as in
  // focused(&Host::field).
  bool focused(ui::FocusHandle Host::*handle) {
    return with([&](Host& h, ui::Window& win, ui::App&) { return (h.*handle).is_focused(win); });
  }

  // Declared before the window because members are built in this order: the window is opened from
  // the app, and is destroyed before it.
  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

TEST_F(DialogTest, TheDialogAboveAPaintsAboveAndAPressOutsideClosesOnlyTheTop) {
  open_outer_from_opener();
  open_inner();
  // The first open dialog gets 100 and the one above it 110, so the child's higher number puts it
  // on top.
  EXPECT_EQ(with([](Host& h, ui::Window&, ui::App&) { return h.outer->layer(); }), 100);
  EXPECT_EQ(with([](Host& h, ui::Window&, ui::App&) { return h.inner->layer(); }), 110);
  // The inner panel covers the outer one's content.
  const ui::Quad* top = ui::test::quad_at(w.scene(), w.bounds_of("inner-mark").center());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->background, ui::Fill(kInnerMark));

  // A press inside the outer panel but outside the inner one reaches only the inner
  // backdrop.
  const ui::Bounds outer = panel(true);
  // Both bounds are read before the press, because a closed dialog has no layer left to ask.
  const ui::Bounds inner = panel(false);
  // Makes sure the next press means what it should: a point 2 px below the outer panel's top lies
  // above the inner panel only if the outer one starts higher up.
  ASSERT_LT(outer.top(), inner.top());
  w.simulate_click({outer.center().x, outer.top() + 2});
  EXPECT_FALSE(open(false));
  EXPECT_TRUE(open(true));
  // A press inside the panel of the last one open does nothing; outside it closes.
  w.simulate_click(panel(true).center());
  EXPECT_TRUE(open(true));
  // The bottom left corner of the 800 by 600 window, well away from the centred panels.
  w.simulate_click({5, 590});
  EXPECT_FALSE(open(true));
}

// Focus moves from the opener to the outer dialog and from its button to the inner one. Each
// Escape must undo exactly one of these steps, so the button is checked before the opener.
TEST_F(DialogTest, EscapeClosesTheTopAndFocusGoesBackAlongTheChain) {
  open_outer_from_opener();
  EXPECT_FALSE(focused(&Host::opener));
  open_inner();
  w.simulate_keystrokes("escape");
  EXPECT_FALSE(open(false));
  EXPECT_TRUE(open(true));
  EXPECT_TRUE(focused(&Host::button)); // where it was when the inner one opened
  w.simulate_keystrokes("escape");
  EXPECT_FALSE(open(true));
  EXPECT_TRUE(focused(&Host::opener));
}

// The close hook hears every road by which the dialog closes itself, while it is still
// open, and not the owner's own closing; a hook that closes the dialog itself is fine.
TEST_F(DialogTest, TheCloseHookRunsWhenTheDialogClosesItself) {
  // Returns a copy of the list, so each check sees the calls made up to that moment.
  auto hooks = [&] {
    return with([](Host& h, ui::Window&, ui::App&) { return *h.hooks; });
  };
  open_outer_from_opener();
  open_inner();
  w.simulate_keystrokes("escape");
  EXPECT_EQ(hooks(), std::vector<std::string>{"inner"});
  EXPECT_FALSE(open(false));

  open_inner();
  w.simulate_click({5, 590}); // outside both: closes only the top one
  EXPECT_EQ(hooks(), (std::vector<std::string>{"inner", "inner"}));
  w.simulate_click({5, 590});
  EXPECT_EQ(hooks(), (std::vector<std::string>{"inner", "inner", "outer"}));
  EXPECT_FALSE(open(true));

  open_outer_from_opener();
  open_inner();
  // The outer hook stays silent because its owner did the closing, but the inner dialog is closed
  // as a consequence and its hook does run. So the list grows by one "inner" and by no second
  // "outer".
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.outer->on_close(win, cx); // the owner's closing; the child goes with it
    return 0;
  });
  EXPECT_EQ(hooks(), (std::vector<std::string>{"inner", "inner", "outer", "inner"}));
  EXPECT_FALSE(open(false));
  EXPECT_FALSE(open(true));
}

TEST_F(DialogTest, EscapeDoesNothingWhenTurnedOff) {
  // Set before the dialog opens, so the render that shows it already carries the flag.
  with([](Host& h, ui::Window&, ui::App&) {
    h.outer_escape = false;
    return 0;
  });
  open_outer_from_opener();
  w.simulate_keystrokes("escape");
  EXPECT_TRUE(open(true));
}

TEST_F(DialogTest, TabStaysInsideTheDialog) {
  open_outer_from_opener();
  // Two stops are reachable, the field and the button, since the inner dialog is closed. Five
  // presses therefore pass the end of the dialog at least twice, where focus would otherwise slip
  // out to the opener.
  for (int i = 0; i < 5; ++i) {
    w.simulate_keystrokes("tab");
    EXPECT_FALSE(focused(&Host::opener)) << i;
    EXPECT_TRUE(focused(&Host::field) || focused(&Host::button)) << i;
  }
  w.simulate_keystrokes("shift-tab");
  EXPECT_TRUE(focused(&Host::field) || focused(&Host::button));
}

TEST_F(DialogTest, ClosingTheParentClosesTheChild) {
  open_outer_from_opener();
  open_inner();
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.outer->on_close(win, cx);
    return 0;
  });
  // The child is checked before the clock moves, so its closing must not depend on an animation
  // running out.
  EXPECT_FALSE(open(false));
  EXPECT_FALSE(open(true));
  app.advance_clock(std::chrono::milliseconds(200));
  // Focus skips the inner dialog's return place, the button, because that went away with the outer
  // dialog.
  EXPECT_TRUE(focused(&Host::opener));
  EXPECT_EQ(with([](Host&, ui::Window& win, ui::App& cx) {
              return ModalStack::for_window(win, cx).layers.size();
            }),
            0u);
}

TEST_F(DialogTest, OpenedTogetherBeforeAnyRenderTheChildStillHasItsParent) {
  w.simulate_keystrokes("tab");
  // Both open within one update, so no render comes between them to show the inner dialog inside
  // an open outer one. That the outer's closing still takes the inner along shows the parent was
  // known without it.
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.outer->on_open(win, cx);
    h.inner->on_open(win, cx);
    return 0;
  });
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.outer->on_close(win, cx);
    return 0;
  });
  EXPECT_FALSE(open(false));
}

TEST_F(DialogTest, AFirstAppearanceFadesIn) {
  with([](Host& h, ui::Window& win, ui::App& cx) {
    h.outer->on_open(win, cx);
    return 0;
  });
  // 40 ms is part of the way through the fade, so the alpha must have left 0 and not yet reached
  // 1; 200 ms later the mark has its full colour.
  app.advance_clock(std::chrono::milliseconds(40));
  const ui::Quad* early = ui::test::quad_at(w.scene(), w.bounds_of("outer-mark").center());
  ASSERT_NE(early, nullptr);
  const ui::Hsla shown = std::get<ui::Hsla>(early->background.value);
  EXPECT_GT(shown.a, 0.0f);
  EXPECT_LT(shown.a, 1.0f);
  app.advance_clock(std::chrono::milliseconds(200));
  EXPECT_EQ(ui::test::quad_at(w.scene(), w.bounds_of("outer-mark").center())->background,
            ui::Fill(kOuterMark));
}

TEST_F(DialogTest, ADialogFirstDrawnOpenFadesInToo) {
  open_outer_from_opener();
  // The click is made directly because open_inner() would also move the clock 200 ms and pass over
  // the fade under test.
  w.simulate_click(w.bounds_of("open-inner").center()); // its first render is an open one
  app.advance_clock(std::chrono::milliseconds(40));
  const ui::Quad* early = ui::test::quad_at(w.scene(), w.bounds_of("inner-mark").center());
  ASSERT_NE(early, nullptr);
  EXPECT_LT(std::get<ui::Hsla>(early->background.value).a, 1.0f);
}

// The footer's buttons sit at the end of their row, which spans the panel like the body,
// in a plain dialog and in a sectioned one, with or without a width of its own.
// The trap keeps the keyboard inside an open dialog: kit buttons stand before and after it,
// and Tab, pressed more times than the dialog has controls, goes round its own three in
// order, Shift+Tab round them backwards, and Enter never clicks one behind it.
TEST(DialogFocusTrap, TabAndShiftTabGoRoundTheDialogsControlsOnly) {
  // The ids of the clicked buttons in order; it is shared between the page, its click handlers and
  // the test.
  struct Clicks {
    std::vector<std::string> seen;
  };
  struct Page {
    // Has to stay the first member, since the test builds the page as Page{state} and leaves the
    // click list to its default.
    std::shared_ptr<DialogState> state;
    std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
    // The handler keeps the bare pointer, so the id must outlive the button; the callers pass
    // string literals.
    button::Button button(const char* id) {
      return std::move(
          button::Button(ui::ElementId(id), ui::SharedString(id))
              .on_click([clicks = clicks, id](const ui::ClickEvent&, ui::Window&, ui::App&) {
                clicks->seen.push_back(id);
              }));
    }
    ui::Div render(ui::Window&, ui::Context<Page>&) {
      return std::move(ui::div()
                           .size_full()
                           .flex_col()
                           .child(button("before"))
                           .child(Dialog("trap", state)
                                      .title("Trap")
                                      .child(button("body"))
                                      .action(button("cancel"))
                                      .action(button("ok")))
                           .child(button("after")));
    }
  };
  ui::test::TestApp app;
  kelvane::init(app.cx());
  auto w = app.open_window<Page>({800, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Page>([&](ui::Context<Page>&) { return Page{DialogState::create(cx)}; });
  });
  w.draw();
  // Holding the shared list lets the test read and clear it without a window update each time.
  const std::shared_ptr<Clicks> clicks =
      w.update([](Page& p, ui::Window&, ui::Context<Page>&) { return p.clicks; });
  // Behind the closed dialog both outer buttons are reached.
  w.simulate_keystrokes("tab enter tab enter");
  ASSERT_EQ(clicks->seen, (std::vector<std::string>{"before", "after"}));
  clicks->seen.clear();

  w.update([](Page& p, ui::Window& window, ui::Context<Page>& cx) {
    p.state->on_open(window, cx.app());
  });
  app.advance_clock(std::chrono::milliseconds(300));
  w.draw();
  // Seven presses over three controls are two full rounds and one more, so the list ends on "body"
  // again. Enter after each Tab records which control had focus.
  for (int i = 0; i < 7; ++i) {
    w.simulate_keystrokes("tab enter");
    w.draw();
  }
  EXPECT_EQ(clicks->seen,
            (std::vector<std::string>{"body", "cancel", "ok", "body", "cancel", "ok", "body"}));
  clicks->seen.clear();
  // Focus was left on "body", the first control, so the first Shift+Tab has to wrap round to "ok".
  // Four presses make one round and one step more.
  for (int i = 0; i < 4; ++i) {
    w.simulate_keystrokes("shift-tab enter");
    w.draw();
  }
  EXPECT_EQ(clicks->seen, (std::vector<std::string>{"ok", "cancel", "body", "ok"}));
}

TEST(DialogFooter, ButtonsSitAtTheEndOfTheRow) {
  // The test fills this by position, so the order of state, sectioned and width matters.
  struct Footer {
    std::shared_ptr<DialogState> state;
    bool sectioned = false;
    std::optional<float> width;
    ui::Div render(ui::Window&, ui::Context<Footer>&) {
      Dialog dialog = Dialog("footer", state)
                          .title("Footer")
                          .sectioned(sectioned)
                          .child(ui::div().id("footer-body").w_full().h(ui::px(20)))
                          .action(ui::div().id("footer-first").w(ui::px(60)).h(ui::px(30)))
                          .action(ui::div().id("footer-second").w(ui::px(80)).h(ui::px(30)));
      // The width is set only when the case has one, so the other cases exercise the dialog's own
      // default. Just one branch runs, so the dialog is moved from once.
      return std::move(ui::div().size_full().child(width ? std::move(dialog).width(*width)
                                                         : std::move(dialog)));
    }
  };
  struct Case {
    bool sectioned;
    std::optional<float> width;
  };
  // Every pairing of sectioned or not with a given width or none, each in a new app so that no
  // open dialog carries over.
  for (const Case& c : {Case{false, std::nullopt}, Case{false, 500.0f}, Case{true, std::nullopt},
                        Case{true, 500.0f}}) {
    SCOPED_TRACE(::testing::Message() << "sectioned " << c.sectioned << ", width "
                                      << c.width.value_or(0));
    ui::test::TestApp app;
    kelvane::init(app.cx());
    auto w = app.open_window<Footer>({800, 600}, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Footer>([&](ui::Context<Footer>&) {
        return Footer{DialogState::create(cx), c.sectioned, c.width};
      });
    });
    w.update([](Footer& f, ui::Window& window, ui::Context<Footer>& cx) {
      f.state->on_open(window, cx.app());
    });
    app.advance_clock(std::chrono::milliseconds(300));
    w.draw();
    const ui::Bounds body = w.bounds_of("footer-body");
    const ui::Bounds first = w.bounds_of("footer-first");
    const ui::Bounds second = w.bounds_of("footer-second");
    // With a width of 500 the body may lose less than 100 px to the panel's insets, which shows
    // that the given width reached the content.
    if (c.width) EXPECT_GT(body.size.width, 400.0f);
    EXPECT_NEAR(second.right(), body.right(), 0.5f);
    // Actions keep their order with 8 px between them. If the body ends at x = 600, the 80 px
    // second one starts at 520 and the 60 px first one ends at 512.
    EXPECT_NEAR(first.right() + 8, second.left(), 0.5f);
  }
}

TEST(DialogSizes, CapsAgainstTheWindow) {
  struct Case {
    ui::Size viewport;
    std::optional<float> width, ratio;
    bool sheet;
    DialogSizes expected;
  };
  // The height and width caps leave 32 px of the window free. At 500 by 400 the width stays 512
  // but its cap is 468, and the height cap is 368. For 900 wide, a ratio of 0.75 gives 675, cut to
  // 700 - 32 = 668, while 0.5 gives 450, which fits. A sheet without a width gets 360.
  const Case cases[] = {
      {{500, 400}, std::nullopt, std::nullopt, false, {512, 468, 368}},
      {{1000, 700}, 900.0f, 0.75f, false, {900, 900, 668}},
      {{1000, 700}, 900.0f, 0.5f, false, {900, 900, 450}},
      {{1000, 700}, std::nullopt, std::nullopt, true, {360, 360, 668}},
  };
  for (const Case& c : cases) {
    const DialogSizes s = dialog_sizes(c.viewport, c.width, c.ratio, c.sheet);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.max_width, c.expected.max_width);
    EXPECT_EQ(s.max_height, c.expected.max_height);
  }
}

} // namespace
} // namespace kelvane::overlay::dialog
