// The select through real dispatch: clicks, keys and typing go through the test window;
// the owner stores each new selection, as the application's owners do, and the panel's
// rows are read back from the recorded scene.
#include <kelvane/select/select.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::select {
namespace {

using namespace std::chrono_literals;

constexpr float kRow = 32;

struct Host {
  std::vector<SelectOption> options;
  std::optional<std::size_t> selected;
  std::vector<std::size_t> changes;
  bool disabled = false;
  bool in_dialog = false;
  std::shared_ptr<overlay::dialog::DialogState> outer;
  std::shared_ptr<overlay::dialog::DialogState> dialog;
  ui::FocusHandle elsewhere = ui::FocusHandle().tab_stop(true);

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    Select select = Select("font")
                        .label("Font")
                        .placeholder("Choose a font")
                        .options(options)
                        .selected(selected)
                        .disabled(disabled)
                        .on_change([weak = cx.weak_entity()](std::size_t i, ui::Window&, ui::App& app) {
                          (void)weak.update(app, [&](Host& h, ui::Context<Host>& hcx) {
                            h.changes.push_back(i);
                            h.selected = i;
                            hcx.notify();
                          });
                        });
    ui::Div page = ui::div();
    page.size_full().flex_col().p(ui::px(20)).gap(ui::px(20));
    page.child(ui::div().id("elsewhere").size(ui::px(20)).track_focus(elsewhere));
    if (in_dialog) {
      // The select sits in a dialog opened over another one, at the second layer.
      overlay::dialog::Dialog inner =
          overlay::dialog::Dialog("settings", dialog)
              .title("Settings")
              .child(ui::div().w(ui::px(240)).child(std::move(select)))
              .child(ui::div().id("filler").h(ui::px(200)).w(ui::px(240)));
      page.child(overlay::dialog::Dialog("library", outer)
                     .title("Library")
                     .child(ui::div().id("outer-filler").h(ui::px(400)).w(ui::px(400)))
                     .child(std::move(inner)));
    } else {
      page.child(ui::div().w(ui::px(240)).child(std::move(select)));
    }
    return page;
  }
};

std::vector<SelectOption> fruit() {
  return {{"Apple"}, {"Banana"}, {"Blueberry"}, {"Cherry", true}, {"Date"}};
}

class SelectTest : public ::testing::Test {
 protected:
  void open(std::vector<SelectOption> options, std::optional<std::size_t> selected,
            bool in_dialog = false, ui::Size size = {600, 600}) {
    kelvane::init(app.cx());
    window.emplace(app.open_window<Host>(size, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([&](ui::Context<Host>&) {
        Host h;
        h.options = std::move(options);
        h.selected = selected;
        h.in_dialog = in_dialog;
        h.outer = overlay::dialog::DialogState::create(cx);
        h.dialog = overlay::dialog::DialogState::create(cx);
        return h;
      });
    }));
    window->draw();
  }
  template <class F> auto with(F f) {
    return window->update([&](Host& h, ui::Window& w, ui::Context<Host>& cx) { return f(h, w, cx); });
  }
  std::vector<std::size_t> changes() {
    return with([](Host& h, ui::Window&, ui::Context<Host>&) { return std::exchange(h.changes, {}); });
  }
  bool panel_open() { return window->window().debug_bounds("list").has_value(); }
  // Panels fade over 150 ms; the clock moves only when the test moves it.
  void settle() {
    app.advance_clock(200ms);
    window->draw();
  }
  ui::Point row_center(std::size_t i) {
    const ui::Bounds list = window->bounds_of("list");
    return {list.center().x, list.top() + 1 + 4 + (static_cast<float>(i) + 0.5f) * kRow};
  }
  std::optional<ui::Hsla> row_background(std::size_t i) {
    const ui::Quad* quad = ui::test::quad_at(window->scene(), row_center(i));
    if (!quad) return std::nullopt;
    if (const ui::Hsla* c = std::get_if<ui::Hsla>(&quad->background.value)) return *c;
    return std::nullopt;
  }
  const theme::ThemeColors& colors() { return theme::Theme::global(app.cx()).colors; }
  bool highlighted(std::size_t i) { return row_background(i) == theme::at_alpha(colors().primary, 0.1f); }
  bool trigger_focused() {
    // The trigger holds the focus when the window's focus is inside the trigger's element
    // and not on the list.
    return with([](Host&, ui::Window& w, ui::Context<Host>&) {
             return w.focused().has_value();
           }) &&
           !list_focused_now() && !with([](Host& h, ui::Window& w, ui::Context<Host>&) {
             return h.elsewhere.is_focused(w);
           });
  }
  bool list_focused_now() {
    // The list's element is in the focus path when a list key works: home moves the
    // highlight. Read it from the key context stack instead, which has no side effect.
    return with([](Host&, ui::Window& w, ui::Context<Host>&) {
      for (const ui::KeyContext& c : w.key_context_stack())
        if (c.name() == "KelvaneSelectList") return true;
      return false;
    });
  }
  void click_trigger() {
    window->simulate_click(window->bounds_of("font.trigger").center());
    settle();
  }

  ui::test::TestApp app;
  std::optional<ui::test::TestWindow<Host>> window;
};

TEST_F(SelectTest, ClickOpensWithTheSelectionHighlightedAndKeepsFocusOnTheNewList) {
  open(fruit(), 1);
  EXPECT_THAT(window->scene(), ui::test::HasText("Banana"));
  window->simulate_click(window->bounds_of("font.trigger").center());
  // The list did not exist in the frame that opened it; its focus holds through that frame
  // and the ones after, so the panel stays open.
  window->draw();
  settle();
  settle();
  ASSERT_TRUE(panel_open());
  EXPECT_TRUE(list_focused_now());
  EXPECT_EQ(row_background(1), colors().primary); // the selection
  window->simulate_keystrokes("down");
  EXPECT_TRUE(highlighted(2));
  EXPECT_TRUE(changes().empty()); // the highlight is only a candidate

  window->simulate_click(row_center(4));
  settle();
  EXPECT_EQ(changes(), (std::vector<std::size_t>{4}));
  EXPECT_FALSE(panel_open());
  EXPECT_FALSE(list_focused_now());
  EXPECT_TRUE(trigger_focused());
  EXPECT_THAT(window->scene(), ui::test::HasText("Date"));
}

TEST_F(SelectTest, ChoosingTheSelectedOptionOnlyCloses) {
  open(fruit(), 0);
  click_trigger();
  window->simulate_click(row_center(0));
  settle();
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(trigger_focused());
}

TEST_F(SelectTest, KeysMoveTheHighlightSkippingDisabledAndWrapping) {
  open(fruit(), 2);
  window->simulate_keystrokes("tab tab"); // the marker, then the trigger
  ASSERT_TRUE(trigger_focused());
  window->simulate_keystrokes("down");
  settle();
  ASSERT_TRUE(panel_open());
  EXPECT_EQ(row_background(2), colors().primary);
  window->simulate_keystrokes("down"); // Cherry is disabled
  EXPECT_TRUE(highlighted(4));
  window->simulate_keystrokes("down"); // wraps to the first
  EXPECT_TRUE(highlighted(0));
  window->simulate_keystrokes("up");
  EXPECT_TRUE(highlighted(4));
  window->simulate_keystrokes("home");
  EXPECT_TRUE(highlighted(0));
  window->simulate_keystrokes("end");
  EXPECT_TRUE(highlighted(4));
  window->simulate_keystrokes("enter");
  settle();
  EXPECT_EQ(changes(), (std::vector<std::size_t>{4}));
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(trigger_focused());
  // Escape closes without choosing and leaves the focus on the trigger.
  window->simulate_keystrokes("space");
  settle();
  ASSERT_TRUE(panel_open());
  window->simulate_keystrokes("up escape");
  settle();
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(trigger_focused());
}

TEST_F(SelectTest, OpeningOnADisabledSelectionHighlightsTheFirstEnabledOption) {
  open({{"A", true}, {"B"}, {"C", true}, {"D"}}, 2);
  click_trigger();
  EXPECT_TRUE(highlighted(1));
}

TEST_F(SelectTest, WithEveryOptionDisabledNothingIsHighlightedOrMoved) {
  open({{"A", true}, {"B", true}}, std::nullopt);
  click_trigger();
  ASSERT_TRUE(panel_open());
  window->simulate_keystrokes("down home end");
  EXPECT_FALSE(highlighted(0));
  EXPECT_FALSE(highlighted(1));
  window->simulate_keystrokes("enter");
  settle();
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, TypeAheadOnAClosedSelectChangesTheSelectionWithoutOpening) {
  open({{"Apple"}, {"Banana"}, {"Blueberry"}}, 0);
  window->simulate_keystrokes("tab tab");
  window->simulate_keystrokes("b");
  app.advance_clock(100ms);
  window->simulate_keystrokes("b");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(panel_open());
  // A pause of 500 ms starts a new query; "b" then "l" refines it.
  app.advance_clock(500ms);
  window->simulate_keystrokes("a");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0}));
  app.advance_clock(500ms);
  window->simulate_keystrokes("b");
  app.advance_clock(499ms);
  window->simulate_keystrokes("l");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{1, 2}));
  // 499 ms keeps the query: "bla" matches nothing and nothing changes.
  app.advance_clock(499ms);
  window->simulate_keystrokes("a");
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, TypeAheadOnAnOpenSelectMovesOnlyTheHighlight) {
  open({{"Apple"}, {"Banana"}, {"Blueberry"}}, 0);
  click_trigger();
  window->simulate_keystrokes("b");
  EXPECT_TRUE(highlighted(1));
  window->simulate_keystrokes("b");
  EXPECT_TRUE(highlighted(2));
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, PressOutsideClosesAndPressOnTheTriggerTogglesOnce) {
  open(fruit(), 0);
  click_trigger();
  ASSERT_TRUE(panel_open());
  window->simulate_click({590, 590});
  settle();
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(trigger_focused());
  click_trigger();
  ASSERT_TRUE(panel_open());
  click_trigger();
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(trigger_focused());
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, FocusLeavingClosesAtTheNextRender) {
  open(fruit(), 0);
  click_trigger();
  ASSERT_TRUE(panel_open());
  with([](Host& h, ui::Window& w, ui::Context<Host>& cx) {
    h.elsewhere.focus(w);
    cx.notify();
  });
  settle();
  EXPECT_FALSE(panel_open());
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, DisabledSelectIgnoresClicksAndTyping) {
  open(fruit(), 0);
  with([](Host& h, ui::Window&, ui::Context<Host>& cx) {
    h.disabled = true;
    cx.notify();
  });
  window->draw();
  click_trigger();
  EXPECT_FALSE(panel_open());
  window->simulate_keystrokes("tab tab b");
  EXPECT_TRUE(changes().empty());
}

TEST_F(SelectTest, ListHeightAndPanelWidth) {
  std::vector<SelectOption> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({ui::SharedString("Option " + std::to_string(i))});
  open(ten, std::nullopt);
  click_trigger();
  EXPECT_FLOAT_EQ(window->bounds_of("scroll").size.height, 232);
  // Never narrower than the trigger.
  EXPECT_GE(window->bounds_of("list").size.width, window->bounds_of("font.trigger").size.width);
}

TEST_F(SelectTest, ALongLabelMakesThePanelAsWideAsTheWindowLessItsMargins) {
  open({{"A"}, {ui::SharedString(std::string(200, 'w'))}, {"C"}}, 0, false, {500, 400});
  click_trigger();
  EXPECT_FLOAT_EQ(window->bounds_of("list").size.width, 500 - 16);
  EXPECT_FLOAT_EQ(window->bounds_of("scroll").size.height, 3 * kRow);
}

TEST_F(SelectTest, InsideADialogOverADialogTheListPaintsAboveBoth) {
  open(fruit(), 1, true);
  with([](Host& h, ui::Window& w, ui::Context<Host>& cx) {
    h.outer->on_open(w, cx.app());
    return 0;
  });
  settle();
  with([](Host& h, ui::Window& w, ui::Context<Host>& cx) {
    h.dialog->on_open(w, cx.app());
    return 0;
  });
  settle();
  ASSERT_EQ(with([](Host& h, ui::Window&, ui::Context<Host>&) { return h.dialog->layer(); }), 110);
  click_trigger();
  ASSERT_TRUE(panel_open());
  // The selected row lies over the inner dialog's filler; the row is what shows there.
  ASSERT_TRUE(window->bounds_of("filler").contains(row_center(1)));
  EXPECT_EQ(row_background(1), colors().primary);
  // And a click there chooses the row; neither dialog takes it as a press outside.
  window->simulate_click(row_center(2));
  settle();
  EXPECT_EQ(changes(), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(with([](Host& h, ui::Window&, ui::Context<Host>&) {
    return h.dialog->is_open() && h.outer->is_open();
  }));
}

TEST(TypeAheadMatch, SearchRule) {
  const std::vector<SelectOption> options = {
      {"Apple"}, {"  banana"}, {"Blueberry"}, {"Bơ", true}, {"ÉCLAIR"}, {"éclat"}};
  struct Case {
    std::string query;
    std::optional<std::size_t> current, match;
  };
  const Case cases[] = {
      {"b", std::nullopt, 1},
      {"b", 1, 2},       // one letter: from just after the current option
      {"bbb", 2, 1},     // one letter repeated: the same, wrapping
      {"bl", 2, 2},      // a longer prefix keeps the current option
      {"BA", 2, 1},
      {"bơ", 0, std::nullopt}, // disabled
      {"é", std::nullopt, 4},
      {"éclai", 5, 4},   // lower-cased beyond ASCII
      {"  ", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"z", 0, std::nullopt},
      {"\xC3", 0, std::nullopt}, // a cut-short sequence is no letter of any label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(type_ahead_match(options, c.query, c.current), c.match);
  }
  EXPECT_EQ(type_ahead_match({}, "a", std::nullopt), std::nullopt);
  // A label with a malformed byte is read up to its end and no further.
  const std::vector<SelectOption> broken = {{ui::SharedString(std::string("ab\xE2\x82"))}};
  EXPECT_EQ(type_ahead_match(broken, "ab", std::nullopt), 0u);
}

} // namespace
} // namespace kelvane::select
