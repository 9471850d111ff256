/*
 * Drives a context menu through simulated mouse, keyboard and clock input in a test window, and
 * checks what it shows and reports. The host's builder fills a fresh menu on each request, and the
 * callbacks on its entries append to a log that the host, builder and fixture share, so a test can
 * compare the order of opening, closing and activation. The fixture reads panel bounds, highlight,
 * focus and modal layers back through the window. Time moves only when a test advances the clock,
 * so hover delays, fades and type-ahead pauses are exact.
 */
#include <kelvane/menu/context_menu.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <kelvane/overlay/popover.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace test_actions {
// The "Rename" entry carries this action instead of a callback; the handler on the row logs it,
// which shows where a menu entry's action arrives.
UI_ACTION(Rename, "menu_test::Rename");
} // namespace test_actions

namespace kelvane::menu {
namespace {

using Log = std::shared_ptr<std::vector<std::string>>;
using namespace std::chrono_literals;
// A fade runs its length and a frame more.
constexpr ui::Duration kSettle = overlay::popover::kFade + 50ms;

enum class Content : std::uint8_t { Full, OnlySeparator, AllDisabled };

// Label, Open, separator, Recent ▸ (Alpha, Beta), Save (disabled), Rename (danger, an
// action), Select all.
Menu fill(Menu menu, Content content, const Log& log) {
  // Captures the shared pointer by value, so the callback can outlive this call and still write to
  // the log the tests read.
  auto note = [log](std::string text) {
    return std::make_shared<ui::Fn<void(bool, ui::Window&, ui::App&)>>(
        [log, text](bool open, ui::Window&, ui::App&) { log->push_back(text + (open ? ":open" : ":closed")); });
  };
  // Set before the early returns, so the menus without usable entries would also log an opening.
  menu.on_open_change = note("menu");
  // The result of add is a reference, so without the move the return would copy the menu.
  if (content == Content::OnlySeparator) return std::move(menu.add(MenuItem::separator()));
  if (content == Content::AllDisabled) {
    menu.add(MenuItem::item("open", "Open").disabled());
    return menu;
  }
  // The id is also the prefix of the debug name "recent-menu.panel" that the fixture looks up.
  auto recent = Menu::make("recent-menu");
  recent->on_open_change = note("recent");
  recent->add(MenuItem::item("alpha", "Alpha").on_select([log](ui::Window&, ui::App&) { log->push_back("alpha"); }))
      .add(MenuItem::item("beta", "Beta"));
  menu.add(MenuItem::label("File"))
      .add(MenuItem::item("open", "Open").on_select([log](ui::Window&, ui::App&) { log->push_back("open"); }))
      .add(MenuItem::separator())
      .add(MenuItem::item("recent", "Recent").submenu(recent))
      .add(MenuItem::item("save", "Save").disabled())
      .add(MenuItem::item("rename", "Rename").danger().action(test_actions::Rename{}))
      .add(MenuItem::item("select", "Select all"));
  return menu;
}

// Positions count every entry, also those that can't be highlighted: label 0, Open 1, separator 2,
// Recent 3, Save 4, Rename 5, Select all 6. Adding or moving an entry in fill means changing
// these.
constexpr std::size_t kOpen = 1, kRecent = 3, kRename = 5, kSelect = 6;

// A window with one row (at 40, 40, 300 × 40) that has a context menu and takes the
// menu key; the row counts its own secondary presses and logs the action a menu entry
// dispatches to it.
struct Host {
  ContextState::Slot slot = make_context_slot();
  MenuBuilder builder;
  ui::FocusHandle row_focus = ui::FocusHandle().tab_stop(true);
  Log log = std::make_shared<std::vector<std::string>>();
  // Shared with the builder, which reads it at each build, so a test can change the content after
  // the window exists, even while a menu is open.
  std::shared_ptr<Content> content = std::make_shared<Content>(Content::Full);
  int row_presses = 0;

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    return std::move(
        ui::div().size_full().relative().child(
            ui::div()
                .id("row")
                .absolute()
                .left(ui::px(40))
                .top(ui::px(40))
                .w(ui::px(300))
                .h(ui::px(40))
                .track_focus(row_focus)
                .on_mouse_down(ui::MouseButton::Right,
                               [weak = cx.weak_entity()](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                 (void)weak.update(app, [](Host& h, ui::Context<Host>&) { ++h.row_presses; });
                               })
                .on_action<test_actions::Rename>([log = log](const test_actions::Rename&, ui::Window&, ui::App&) {
                  log->push_back("rename");
                })
                .on_action<actions::kelvane_menu::OpenContextMenu>(menu_key_handler(slot, builder))
                .child(ContextMenuHost(slot, builder))));
  }
};

class ContextMenuTest : public ::testing::Test {
 protected:
  // The comma expression runs init before the window opens, within the initializer of w. It uses
  // app, so app must stay declared before w.
  ContextMenuTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Host>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Host>([](ui::Context<Host>&) {
               Host h;
               // Captures the two shared pointers and not the host, because h is a local that is
               // returned from here; a reference to it would dangle.
               h.builder = make_menu_builder([log = h.log, content = h.content](Menu m, ui::Window&, ui::App&) {
                 return fill(std::move(m), *content, log);
               });
               return h;
             });
           }))) {}

  template <class F> auto with(F f) {
    // The auto return type drops references, so callers get a value that stays valid after the
    // update ends.
    return w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) { return f(h, window, cx.app()); });
  }
  ContextState context() {
    return with([](Host& h, ui::Window&, ui::App& cx) { return ContextState(h.slot->value().read(cx)); });
  }
  // Copies just the three fields the tests compare; everything else in the result keeps its
  // default. The snapshot doesn't follow later input, so call it again after each step.
  MenuState menu_state() {
    return with([](Host& h, ui::Window&, ui::App& cx) {
      const MenuState& s = h.slot->value().read(cx).menu.read(cx);
      MenuState copy;
      copy.highlighted = s.highlighted;
      copy.open_submenu = s.open_submenu;
      copy.focus = s.focus;
      return copy;
    });
  }
  // Empty when no such panel is drawn. A closing panel still has bounds while it fades, so use
  // panel_gone to test for closing.
  std::optional<ui::Bounds> panel() { return w.window().debug_bounds("context-menu.panel"); }
  std::optional<ui::Bounds> submenu() { return w.window().debug_bounds("recent-menu.panel"); }
  // Closed panels fade out before they go.
  bool panel_gone() {
    // Asking moves the clock by kSettle, which also runs down any pending hover or type-ahead
    // time. Call it after checks that depend on exact timing.
    app.advance_clock(kSettle);
    return !panel().has_value();
  }
  bool submenu_gone() {
    app.advance_clock(kSettle);
    return !submenu().has_value();
  }
  bool focused(const ui::FocusHandle& handle) {
    return with([&](Host&, ui::Window& window, ui::App&) { return window.focused() == handle; });
  }
  void right_click(ui::Point at) {
    w.simulate_mouse_down(at, ui::MouseButton::Right);
    w.simulate_mouse_up(at, ui::MouseButton::Right);
  }
  void open_by_key() {
    // The key handler sits on the row, so the row needs the focus before the key is sent. It is
    // also where focus returns when the menu closes.
    with([](Host& h, ui::Window& window, ui::App&) { window.focus(h.row_focus); });
    w.simulate_keystrokes("shift-f10");
  }
  std::vector<std::string> log() {
    return with([](Host& h, ui::Window&, ui::App&) { return *h.log; });
  }
  // Counts open modal layers: one for the menu and one more for an open submenu. A closed menu
  // leaves this count at once, while its panel may still be fading.
  std::size_t layers() {
    return with([](Host&, ui::Window& window, ui::App& cx) {
      return overlay::dialog::ModalStack::for_window(window, cx).layers.size();
    });
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

TEST_F(ContextMenuTest, SecondaryPressOpensAtThePointerWithoutHighlightAndTheRowStillGetsIt) {
  right_click({100, 50});
  ASSERT_TRUE(panel().has_value());
  EXPECT_EQ(panel()->origin, (ui::Point{100, 50}));
  EXPECT_TRUE(context().open);
  EXPECT_FALSE(menu_state().highlighted);
  EXPECT_TRUE(focused(menu_state().focus));
  EXPECT_EQ(with([](Host& h, ui::Window&, ui::App&) { return h.row_presses; }), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open"}));
  EXPECT_EQ(layers(), 1u);
}

TEST_F(ContextMenuTest, MenuKeyOpensAtTheHostCornerWithTheFirstEntryHighlighted) {
  open_by_key();
  ASSERT_TRUE(panel().has_value());
  // The row's top of 40 plus its height of 40 gives y = 80.
  EXPECT_EQ(panel()->origin, (ui::Point{40, 80})); // bottom-left of the row
  EXPECT_EQ(menu_state().highlighted, kOpen);
  EXPECT_TRUE(focused(menu_state().focus));
}

TEST_F(ContextMenuTest, NavigationKeysSkipLabelsSeparatorsAndDisabledEntriesAndWrap) {
  open_by_key();
  struct Step {
    std::string_view keys;
    std::size_t highlighted;
  };
  // Steps build on each other, starting from Open at 1. Down passes separator 2 to reach 3, then
  // disabled Save to reach 5, then 6, then wraps past the label to 1. Up wraps back to 6, and from
  // there two ups give 5 and 3.
  for (const Step s : {Step{"down", kRecent}, Step{"down", kRename}, Step{"down", kSelect},
                       Step{"down", kOpen}, Step{"up", kSelect}, Step{"home", kOpen},
                       Step{"end", kSelect}, Step{"up up", kRecent}}) {
    w.simulate_keystrokes(s.keys);
    EXPECT_EQ(menu_state().highlighted, s.highlighted) << s.keys;
  }
  EXPECT_FALSE(menu_state().open_submenu); // moving over a submenu row opens nothing
}

TEST_F(ContextMenuTest, EnterClosesTheMenuBeforeTheEntryRunsAndFocusGoesBack) {
  open_by_key();
  w.simulate_keystrokes("enter");
  // "menu:closed" stands before "open", so an entry's callback runs with the menu already closed
  // and may move the focus or open something else.
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "menu:closed", "open"}));
  EXPECT_FALSE(context().open);
  EXPECT_TRUE(panel_gone());
  EXPECT_EQ(layers(), 0u);
  EXPECT_TRUE(focused(with([](Host& h, ui::Window&, ui::App&) { return h.row_focus; })));
}

TEST_F(ContextMenuTest, ClickingAnEntryDispatchesItsActionAfterTheMenuClosed) {
  open_by_key(); // focus returns to the row, which handles the action
  w.simulate_click(w.bounds_of("rename").center());
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "menu:closed", "rename"}));
  EXPECT_TRUE(panel_gone());
}

TEST_F(ContextMenuTest, DisabledEntriesAndLabelsTakeNoClick) {
  right_click({100, 50});
  w.simulate_click(w.bounds_of("save").center());
  // An offset from the panel's corner is used because the label has no id to look up; it has to
  // stay within the first row.
  w.simulate_click(w.bounds_of("context-menu.panel").origin + ui::Point{20, 16}); // the label
  EXPECT_TRUE(context().open);
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open"}));
}

TEST_F(ContextMenuTest, EscapeAndAPressOutsideClose) {
  struct Case {
    std::string_view name;
    std::function<void(ui::test::TestWindow<Host>&)> close;
  };
  const std::vector<Case> cases{
      {"escape", [](ui::test::TestWindow<Host>& t) { t.simulate_keystrokes("escape"); }},
      {"press outside", [](ui::test::TestWindow<Host>& t) { t.simulate_click({700, 500}); }},
      {"tab", [](ui::test::TestWindow<Host>& t) { t.simulate_keystrokes("tab"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the shared vector in place. Giving the host a new one would leave the builder and
    // callbacks writing to the old one.
    with([](Host& h, ui::Window&, ui::App&) { h.log->clear(); });
    right_click({100, 50});
    ASSERT_TRUE(panel().has_value());
    c.close(w);
    EXPECT_TRUE(panel_gone());
    EXPECT_FALSE(context().open);
    EXPECT_EQ(layers(), 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "menu:closed"}));
  }
}

TEST_F(ContextMenuTest, SecondaryPressElsewhereClosesThenOpensAtTheNewPoint) {
  right_click({100, 50});
  right_click({300, 60}); // on the row, beside the panel
  ASSERT_TRUE(panel().has_value());
  EXPECT_EQ(panel()->origin, (ui::Point{300, 60}));
  // The press first counts as one outside the open menu and closes it, then reaches the row and
  // opens a new one, so the log holds a full close between two openings.
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "menu:closed", "menu:open"}));
  EXPECT_EQ(layers(), 1u);
}

TEST_F(ContextMenuTest, ASecondRequestWhileOpenMovesTheMenuAndResetsItsPanel) {
  open_by_key();
  // Moves the highlight to Recent, so that the missing highlight below proves a reset.
  w.simulate_keystrokes("down");
  with([](Host& h, ui::Window& window, ui::App& cx) {
    ContextState::open_menu(h.slot, h.builder, ContextMenuRequest::at_point({300, 200}), window, cx);
  });
  EXPECT_EQ(panel()->origin, (ui::Point{300, 200}));
  EXPECT_FALSE(menu_state().highlighted);
  // A direct request skips the outside press, so the open menu is reused: no "menu:closed" and no
  // second "menu:open".
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open"}));
}

TEST_F(ContextMenuTest, AMenuWithoutItemsNeverOpensAndClosesOneThatWasOpen) {
  with([](Host& h, ui::Window&, ui::App&) { *h.content = Content::OnlySeparator; });
  right_click({100, 50});
  EXPECT_TRUE(panel_gone());
  EXPECT_TRUE(log().empty());

  with([](Host& h, ui::Window&, ui::App&) { *h.content = Content::Full; });
  right_click({100, 50});
  // Changed while the full menu is open; the next press builds again and gets only a separator.
  // The old menu closes and nothing replaces it, so the log ends in "menu:closed".
  with([](Host& h, ui::Window&, ui::App&) { *h.content = Content::OnlySeparator; });
  right_click({300, 60});
  EXPECT_TRUE(panel_gone());
  EXPECT_FALSE(context().open);
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "menu:closed"}));
}

TEST_F(ContextMenuTest, AMenuOfDisabledItemsOpensWithoutHighlight) {
  with([](Host& h, ui::Window&, ui::App&) { *h.content = Content::AllDisabled; });
  open_by_key();
  EXPECT_TRUE(panel().has_value());
  // Opening by key normally highlights the first enabled entry; here there is none, so the
  // highlight stays empty.
  EXPECT_FALSE(menu_state().highlighted);
}

TEST_F(ContextMenuTest, NearTheWindowsEdgesTheMenuOpensLeftOfAndAboveThePointer) {
  struct Case {
    ui::Point at;
    bool left;
    bool above;
  };
  // The window is 800 × 600, so x = 790 leaves 10 to the right and y = 590 leaves 10 below, too
  // little for the panel. Each axis flips on its own, and the last case flips both.
  for (const Case c : {Case{{100, 50}, false, false}, Case{{790, 50}, true, false},
                       Case{{100, 590}, false, true}, Case{{790, 590}, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    with([&](Host& h, ui::Window& window, ui::App& cx) {
      // Requests the menu directly, because most of these points lie outside the row and a press
      // there would open nothing.
      ContextState::open_menu(h.slot, h.builder, ContextMenuRequest::at_point(c.at), window, cx);
    });
    ASSERT_TRUE(panel().has_value());
    const ui::Bounds b = *panel();
    // Sizes come from text layout, so edges are compared to the half pixel.
    EXPECT_NEAR(c.left ? b.right() : b.left(), c.at.x, 0.5);
    EXPECT_NEAR(c.above ? b.bottom() : b.top(), c.at.y, 0.5);
    w.simulate_keystrokes("escape");
  }
}

TEST_F(ContextMenuTest, HoverOpensASubmenuAfterTheDelayAndAPlainRowClosesItAtOnce) {
  right_click({100, 50});
  const ui::Point recent = w.bounds_of("recent").center();
  w.simulate_mouse_move(recent);
  EXPECT_EQ(menu_state().highlighted, kRecent);
  // The delay is 150 ms: nothing shows at 149, and the later hover opens at exactly 150.
  app.advance_clock(149ms);
  EXPECT_FALSE(submenu().has_value());
  // Moving on within the delay opens nothing.
  w.simulate_mouse_move(w.bounds_of("open").center());
  // Together with the 149 ms before, this is well past the delay, so a timer left running from the
  // first hover would have opened the submenu.
  app.advance_clock(200ms);
  EXPECT_TRUE(submenu_gone());

  w.simulate_mouse_move(recent);
  app.advance_clock(150ms);
  ASSERT_TRUE(submenu().has_value());
  EXPECT_EQ(menu_state().open_submenu, kRecent);
  // Beside the row, to its right, with the focus still in the parent panel.
  EXPECT_NEAR(submenu()->left(), w.bounds_of("recent.submenu.trigger").right(), 0.5);
  EXPECT_NEAR(submenu()->top(), w.bounds_of("recent.submenu.trigger").top(), 0.5);
  EXPECT_TRUE(focused(menu_state().focus));
  EXPECT_EQ(layers(), 2u);

  w.simulate_mouse_move(w.bounds_of("open").center());
  // Checked before the clock moves: leaving for a plain row closes the submenu without a delay,
  // and only its fade takes time.
  EXPECT_FALSE(menu_state().open_submenu);
  EXPECT_EQ(layers(), 1u);
  EXPECT_TRUE(submenu_gone());
  EXPECT_EQ(log(), (std::vector<std::string>{"menu:open", "recent:open", "recent:closed"}));
}

TEST_F(ContextMenuTest, ClickInASubmenuClosesTheWholeMenuAndRunsTheEntry) {
  right_click({100, 50});
  w.simulate_mouse_move(w.bounds_of("recent").center());
  app.advance_clock(150ms);
  w.simulate_mouse_move(w.bounds_of("alpha").center());
  w.simulate_click(w.bounds_of("alpha").center());
  EXPECT_TRUE(panel_gone());
  EXPECT_TRUE(submenu_gone());
  EXPECT_EQ(layers(), 0u);
  const std::vector<std::string> l = log();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), "alpha");
  // Checks that the closing was logged and that "alpha" came last, without fixing the order in
  // which the two panels report closing.
  EXPECT_NE(std::find(l.begin(), l.end(), "menu:closed"), l.end());
}

TEST_F(ContextMenuTest, RightOpensASubmenuWithFocusAndLeftClosesOnlyIt) {
  open_by_key();
  // Down goes from Open to Recent, and right opens its submenu without waiting for the hover
  // delay.
  w.simulate_keystrokes("down right");
  ASSERT_TRUE(submenu().has_value());
  // The focus is in the submenu: down moves there, not in the parent.
  w.simulate_keystrokes("down");
  EXPECT_EQ(menu_state().highlighted, kRecent); // the parent's highlight stays
  w.simulate_keystrokes("left");
  EXPECT_TRUE(submenu_gone());
  EXPECT_TRUE(panel().has_value());
  EXPECT_TRUE(focused(menu_state().focus));
  EXPECT_EQ(layers(), 1u);
  // Left in the top-level panel does nothing.
  w.simulate_keystrokes("left");
  EXPECT_TRUE(panel().has_value());

  // Recent is still highlighted in the parent, so right opens the submenu again; tab from inside
  // it closes both panels.
  w.simulate_keystrokes("right tab");
  EXPECT_TRUE(panel_gone());
  EXPECT_TRUE(submenu_gone());
  EXPECT_EQ(layers(), 0u);
}

TEST_F(ContextMenuTest, EnterInASubmenuActivatesItsHighlightedEntry) {
  open_by_key();
  // No down is needed inside the submenu: opening it with right already highlights Alpha.
  w.simulate_keystrokes("down right enter");
  const std::vector<std::string> l = log();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), "alpha");
  EXPECT_TRUE(panel_gone());
}

TEST_F(ContextMenuTest, AReopenedSubmenuStartsAfresh) {
  open_by_key();
  // Right highlights Alpha, down moves to Beta, left closes and right opens again. Beta has no
  // callback, so a highlight kept from the first visit would leave "alpha" out of the log.
  w.simulate_keystrokes("down right down left right enter"); // Beta was highlighted once
  const std::vector<std::string> l = log();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), "alpha");
}

TEST_F(ContextMenuTest, RightOnASubmenuOpenedByHoverMovesTheFocusIntoIt) {
  right_click({100, 50});
  w.simulate_mouse_move(w.bounds_of("recent").center());
  // Has to cover the 150 ms hover delay as well as the fade; the assertion below stops the test if
  // it doesn't.
  app.advance_clock(kSettle);
  ASSERT_TRUE(submenu().has_value());
  EXPECT_TRUE(focused(menu_state().focus)); // hover leaves the focus in the parent
  w.simulate_keystrokes("right");
  EXPECT_EQ(layers(), 2u); // the same submenu, not closed and opened again
  EXPECT_FALSE(focused(menu_state().focus));
  w.simulate_keystrokes("enter"); // its first entry is highlighted
  const std::vector<std::string> l = log();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), "alpha");
  // A single opening in the log shows that right only moved the focus into the submenu that hover
  // had opened.
  EXPECT_EQ(std::count(l.begin(), l.end(), "recent:open"), 1);
}

TEST_F(ContextMenuTest, TypeAheadFollowsTheInjectedClock) {
  open_by_key(); // on Open
  struct Step {
    std::string_view key;
    ui::Duration wait;
    std::size_t highlighted;
  };
  // Save is disabled, so s lands on Select all; a pause of 500 ms or more starts over.
  for (const Step s : {Step{"s", 0ms, kSelect}, Step{"o", 600ms, kOpen}, Step{"r", 600ms, kRecent},
                       Step{"e", 300ms, kRecent}, Step{"n", 499ms, kRename},
                       Step{"r", 500ms, kRecent}}) {
    // The pause counts from the previous key, not from the first: "r", "e" after 300 ms and "n"
    // after 499 ms still join to "ren" and reach Rename, though 799 ms have passed. At exactly 500
    // ms the next "r" starts over and lands on Recent.
    app.advance_clock(s.wait);
    w.simulate_keystrokes(s.key);
    EXPECT_EQ(menu_state().highlighted, s.highlighted) << s.key;
  }
  // Chords are not typed.
  w.simulate_keystrokes("ctrl-s");
  // A plain "s" would have moved the highlight to Select all.
  EXPECT_EQ(menu_state().highlighted, kRecent);
}

} // namespace
} // namespace kelvane::menu
