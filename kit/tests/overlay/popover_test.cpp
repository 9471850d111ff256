// Popovers through the window's real pointer and key dispatch.
#include <kelvane/overlay/popover.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay::popover {
namespace {

using namespace std::chrono_literals;

// An outer popover whose panel holds a focusable field and an inner popover; a field on
// the page; and a dialog holding one more popover.
struct Host {
  // The three handles are tab stops, so Tab reaches them in the order they are laid out: the page
  // field, then the trigger.
  ui::FocusHandle page_field = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle trigger_focus = ui::FocusHandle().tab_stop(true);
  ui::FocusHandle panel_field = ui::FocusHandle().tab_stop(true);
  std::shared_ptr<dialog::DialogState> dialog;
  std::vector<std::string> changes; // "outer:1", "inner:0", ...
  // While unset, the popover keeps its own open state; a value forces it open or closed at the
  // next render.
  std::optional<bool> controlled;
  // This flag and the two below are read in render, so a change takes effect only once the view is
  // notified.
  bool disabled = false;
  bool escape = true;
  bool outside = true;

  // The colours let a test tell which box is painted at a point. The setters return a reference to
  // the temporary, so the result is moved out before that temporary ends.
  static ui::Div box(const char* id, ui::Hsla colour, float size) {
    return std::move(ui::div().id(id).size(ui::px(size)).bg(colour));
  }

  // Gives each popover a callback that logs its name with 1 for open and 0 for closed. It holds
  // the host weakly, so a late call after the host is gone is dropped. The name is kept as a bare
  // pointer, so callers must pass a string that outlives the popover, such as a literal.
  Popover popover(const char* name, ui::Div trigger, ContentFn content, ui::Context<Host>& cx) {
    return Popover(name, std::move(trigger))
        .content(std::move(content))
        .on_open_change([weak = cx.weak_entity(), name](bool open, ui::Window&, ui::App& app) {
          (void)weak.update(app, [&](Host& h, ui::Context<Host>&) {
            h.changes.push_back(std::string(name) + (open ? ":1" : ":0"));
          });
        });
  }

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    // Built before the outer popover, whose content function takes it over.
    Popover inner = popover("inner", box("inner-trigger", ui::rgb(0x20A040), 30),
                            [](PopoverHandle, ui::Window&, ui::App&) {
                              return ui::into_any_element(box("inner-panel", ui::rgb(0xA02040), 60));
                            },
                            cx);
    // The content function moves the inner popover out of the shared pointer, so one closure can
    // supply it only once. Each render makes a new pair.
    Popover outer =
        popover("outer", std::move(box("trigger", ui::rgb(0x2040C0), 40).track_focus(trigger_focus)),
                [this, inner = std::make_shared<Popover>(std::move(inner))](
                    PopoverHandle, ui::Window&, ui::App&) mutable {
                  return ui::into_any_element(
                      ui::div()
                          .id("outer-panel")
                          .w(ui::px(160))
                          .h(ui::px(100))
                          .flex_row()
                          .child(ui::div().id("panel-field").size(ui::px(30)).track_focus(panel_field))
                          .child(std::move(*inner)));
                },
                cx)
            .dismiss_on_escape(escape)
            .dismiss_on_outside_press(outside)
            .disabled(disabled);
    // Calling open() only when a value is set is what leaves the popover in charge of itself
    // otherwise.
    if (controlled) outer = std::move(outer).open(*controlled);
    Popover in_dialog = popover("in-dialog", box("dialog-trigger", ui::rgb(0x808080), 30),
                                [](PopoverHandle, ui::Window&, ui::App&) {
                                  return ui::into_any_element(box("dialog-panel", ui::rgb(0x404040), 40));
                                },
                                cx);
    // The padding and gap put the field at y 100 and the trigger at y 150, which leaves the far
    // corner of the window free for presses outside.
    return std::move(
        ui::div()
            .size_full()
            .flex_col()
            .gap(ui::px(20))
            .p(ui::px(100))
            .child(ui::div().id("page-field").size(ui::px(30)).track_focus(page_field))
            .child(std::move(outer))
            .child(dialog::Dialog("dialog", dialog).child(std::move(in_dialog))));
  }
};

class PopoverTest : public ::testing::Test {
 protected:
  // The library is initialised before the window opens, and the dialog state is created with the
  // app before the first render needs it.
  PopoverTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Host>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Host>([&](ui::Context<Host>&) {
               Host h;
               h.dialog = dialog::DialogState::create(cx);
               return h;
             });
           }))) {}

  // Notifies after every call, even a plain read, so that changed flags reach the next render. The
  // callback's result is stored first, so it must return something; callbacks with nothing to
  // report return 0.
  template <class F> auto with(F f) {
    return w.update([&](Host& h, ui::Window& win, ui::Context<Host>& cx) {
      auto r = f(h, win, cx.app());
      cx.notify();
      return r;
    });
  }
  // Draws first, so the answer describes the current state. A missing element gives false, which
  // makes it usable for panels that should be gone.
  bool drawn(const char* id) {
    w.draw();
    return w.window().debug_bounds(id).has_value();
  }
  // Takes a pointer to member, so the caller names the handle and the lookup happens inside the
  // update.
  bool focused(ui::FocusHandle Host::*handle) {
    return with([&](Host& h, ui::Window& win, ui::App&) { return (h.*handle).is_focused(win); });
  }
  std::vector<std::string> changes() {
    return with([](Host& h, ui::Window&, ui::App&) { return h.changes; });
  }
  // Long enough for a fade to end, after which a closed panel is no longer drawn.
  void settle() { app.advance_clock(200ms); }
  // Looks the element up at the time of the click, so it must be on screen already.
  void click(const char* id) {
    w.simulate_click(w.bounds_of(id).center());
    settle();
  }
  // Counts the open layers of this window, dialogs and popovers alike.
  std::size_t layers() {
    return with([](Host&, ui::Window& win, ui::App& cx) {
      return dialog::ModalStack::for_window(win, cx).layers.size();
    });
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

// With outside presses enabled, a press on the trigger of an open popover could count both as
// outside and as a toggle. The log must show a single closing either way, and the panel must not
// open again.
TEST_F(PopoverTest, ThePressOnTheTriggerOpensAndTheNextClosesOnce) {
  for (const bool outside : {true, false}) {
    with([&](Host& h, ui::Window&, ui::App&) {
      h.outside = outside;
      // Clears the log so that each pass can be compared with the same two entries.
      h.changes.clear();
      return 0;
    });
    click("trigger");
    EXPECT_TRUE(drawn("outer-panel"));
    EXPECT_EQ(layers(), 1u);
    // The panel sits below the trigger, 8 px away, centred on it.
    const ui::Bounds trigger = w.bounds_of("trigger");
    const ui::Bounds panel = w.bounds_of("outer-panel");
    // The panel is 160 px wide and the trigger 40, so centring puts the panel's left edge 60 px
    // left of the trigger's.
    EXPECT_NEAR(panel.center().x, trigger.center().x, 0.5f);
    EXPECT_GE(panel.top(), trigger.bottom() + 8 - 0.5f);
    click("trigger");
    EXPECT_FALSE(drawn("outer-panel")) << "outside press " << outside;
    EXPECT_EQ(layers(), 0u);
    EXPECT_EQ(changes(), (std::vector<std::string>{"outer:1", "outer:0"})) << outside;
  }
}

// Walks through the keyboard route: open from the trigger, stay open for keys used inside the
// panel, and give focus back on closing.
TEST_F(PopoverTest, EscapeClosesAndFocusGoesBackWhereItWas) {
  w.simulate_keystrokes("tab tab"); // the page field, then the trigger
  ASSERT_TRUE(focused(&Host::trigger_focus));
  w.simulate_keystrokes("enter");
  settle();
  EXPECT_TRUE(drawn("outer-panel"));
  EXPECT_FALSE(focused(&Host::trigger_focus)); // focus moved into the panel
  // Enter and space inside the panel toggle nothing.
  with([](Host& h, ui::Window& win, ui::App&) {
    // Puts focus on a known element in the panel, so the following keys do not reach the trigger.
    h.panel_field.focus(win);
    return 0;
  });
  w.simulate_keystrokes("enter space");
  settle();
  EXPECT_TRUE(drawn("outer-panel"));
  w.simulate_keystrokes("escape");
  settle();
  EXPECT_FALSE(drawn("outer-panel"));
  // The trigger had focus before the opening, so it gets it back.
  EXPECT_TRUE(focused(&Host::trigger_focus));
  // Space on the trigger toggles too; with Escape off, Escape leaves it open.
  with([](Host& h, ui::Window&, ui::App&) {
    h.escape = false;
    return 0;
  });
  w.simulate_keystrokes("space");
  settle();
  w.simulate_keystrokes("escape");
  settle();
  EXPECT_TRUE(drawn("outer-panel"));
}

TEST_F(PopoverTest, APressOutsideClosesButNotOneInsideAndFocusElsewhereStays) {
  click("trigger");
  // The press lands inside the panel and must not count as an outside press.
  w.simulate_click(w.bounds_of("outer-panel").center());
  settle();
  EXPECT_TRUE(drawn("outer-panel"));
  // Focus moved on to the page before the closing: it stays there.
  with([](Host& h, ui::Window& win, ui::App&) {
    h.page_field.focus(win);
    return 0;
  });
  // This point is clear of the trigger, the panel and the field.
  w.simulate_click({700, 500});
  settle();
  EXPECT_FALSE(drawn("outer-panel"));
  // Focus had already left the panel, so the closing must not pull it back to where it was before
  // the opening.
  EXPECT_TRUE(focused(&Host::page_field));
}

// The inner popover's layer has the outer one's layer as its parent, and that link decides what
// closes together.
TEST_F(PopoverTest, APopoverOpenedInsideClosesWithItsParent) {
  click("trigger");
  click("inner-trigger");
  ASSERT_TRUE(drawn("inner-panel"));
  ASSERT_EQ(layers(), 2u);
  EXPECT_EQ(with([](Host&, ui::Window& win, ui::App& cx) {
              // Layers are listed in opening order, so 0 is the outer popover and 1 the inner.
              const auto& record = dialog::ModalStack::for_window(win, cx);
              return record.layers[1].parent == record.layers[0].id;
            }),
            true);
  // A press inside the inner panel closes neither; inside the outer panel only the inner.
  w.simulate_click(w.bounds_of("inner-panel").center());
  settle();
  EXPECT_TRUE(drawn("inner-panel"));
  // The field lies in the outer panel but outside the inner one, so only the inner closes.
  w.simulate_click(w.bounds_of("panel-field").center());
  settle();
  EXPECT_FALSE(drawn("inner-panel"));
  EXPECT_TRUE(drawn("outer-panel"));
  // Closing the outer one closes the inner one through its layer.
  click("inner-trigger");
  ASSERT_TRUE(drawn("inner-panel"));
  w.simulate_keystrokes("escape"); // focus is in the inner panel: the inner closes
  settle();
  EXPECT_FALSE(drawn("inner-panel"));
  click("inner-trigger");
  with([](Host& h, ui::Window&, ui::App&) {
    // Forces the outer popover shut through its flag while the inner one is still open, so the
    // inner can only close through its parent.
    h.controlled = false;
    return 0;
  });
  settle();
  EXPECT_FALSE(drawn("outer-panel"));
  EXPECT_FALSE(drawn("inner-panel"));
  EXPECT_EQ(layers(), 0u);
  const std::vector<std::string> c = changes();
  EXPECT_EQ(c.back(), "inner:0"); // told through the stack's dismissal
  EXPECT_EQ(std::count(c.begin(), c.end(), "outer:0"), 0); // closed by its flag: not told
}

// An opening that comes from the flag is not reported, because the owner set it.
TEST_F(PopoverTest, AControlledOneFollowsItsFlagAndADisabledOneClosesAndIgnoresPresses) {
  with([](Host& h, ui::Window&, ui::App&) {
    h.controlled = true;
    return 0;
  });
  settle();
  EXPECT_TRUE(drawn("outer-panel"));
  EXPECT_TRUE(changes().empty());
  with([](Host& h, ui::Window&, ui::App&) {
    // Dropping the flag leaves the popover open in its own state. Disabling it then closes it, and
    // this closing is reported, as the log of one "outer:0" shows.
    h.controlled.reset();
    h.disabled = true;
    return 0;
  });
  settle();
  EXPECT_FALSE(drawn("outer-panel"));
  EXPECT_EQ(changes(), (std::vector<std::string>{"outer:0"}));
  // A disabled popover must ignore the press, so the panel stays away.
  click("trigger");
  EXPECT_FALSE(drawn("outer-panel"));
}

TEST_F(PopoverTest, OneOpenedOverADialogPaintsAboveIt) {
  // Copies the shared pointer out, so the dialog can be opened outside the view's update.
  std::shared_ptr<dialog::DialogState> opened =
      with([](Host& h, ui::Window&, ui::App&) { return h.dialog; });
  opened->on_open(w.window(), app.cx());
  settle();
  click("dialog-trigger");
  ASSERT_TRUE(drawn("dialog-panel"));
  const int order = with([](Host&, ui::Window& win, ui::App& cx) {
    const auto& record = dialog::ModalStack::for_window(win, cx);
    return record.layers.size();
  });
  // The dialog and the popover each hold a layer.
  EXPECT_EQ(order, 2);
  // The topmost quad at the panel's centre must have the panel's own colour; another fill there
  // would mean the dialog covers it.
  const ui::Quad* top = ui::test::quad_at(w.scene(), w.bounds_of("dialog-panel").center());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->background, ui::Fill(ui::rgb(0x404040)));
  // Closing the dialog closes the popover opened from it.
  w.simulate_keystrokes("escape"); // the popover first
  settle();
  EXPECT_FALSE(drawn("dialog-panel"));
  // Opens the popover again so that the dialog can be closed underneath it.
  click("dialog-trigger");
  ASSERT_EQ(layers(), 2u);
  // Outside the view's update: the popover's owner hears of the closing at once.
  std::shared_ptr<dialog::DialogState> d =
      with([](Host& h, ui::Window&, ui::App&) { return h.dialog; });
  d->on_close(w.window(), app.cx());
  settle();
  // A single call on the dialog takes the stack from two layers to none.
  EXPECT_EQ(layers(), 0u);
}

TEST_F(PopoverTest, WhileFadingOutThePanelNeitherBlocksNorListens) {
  click("trigger");
  // Taken while the panel is fully open, as the press comes after the closing has begun.
  const ui::Point inside = w.bounds_of("outer-panel").center();
  w.simulate_keystrokes("escape");
  app.advance_clock(20ms); // still fading
  // Makes sure the panel is still visible; otherwise the press below would test nothing.
  ASSERT_TRUE(drawn("outer-panel"));
  // A press where the panel fades reaches what lies beneath: the page.
  const std::size_t before = changes().size();
  w.simulate_click(inside);
  // The press adds no entry, so the fading panel neither reports a second closing nor reacts as if
  // it were open.
  EXPECT_EQ(changes().size(), before);
  // The layer goes when the closing starts, not when the fade ends.
  EXPECT_EQ(layers(), 0u);
}

} // namespace
} // namespace kelvane::overlay::popover
