/*
 * Checks which key bindings the kit installs and whether real keystrokes lead to the expected
 * actions. Two tests read the app's keymap as text, one line per binding, and compare its content,
 * order and growth after repeated installs. The others open a window on a focused Probe, which
 * records the kit actions it receives, or listen on the app itself. In each test the bindings go
 * in first, then the window opens and takes the focus, then keys are simulated.
 */
#include <kelvane/keymap.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/actions.hpp>
#include <kelvane/init.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

namespace a = actions;

// Gives "keystroke action context", such as "up virtual_list::SelectPrev VirtualList". A binding
// without a context ends after the action name, with no trailing space, as "shift-f10
// kelvane_menu::OpenContextMenu" does.
std::string describe(const ui::KeyBinding& b) {
  return b.keystroke().to_string() + " " + std::string(b.action().name()) +
         (b.context() ? " " + b.context()->to_string() : "");
}

// The kit's bindings in keymap order, after the framework's own.
std::vector<std::string> kit_bindings(const ui::App& app) {
  std::vector<std::string> out;
  for (const ui::KeyBinding& b : app.keymap().bindings()) {
    // Actions named under ui:: are left out even where the kit bound them, which is why the no-op
    // bindings of the popover content are counted separately.
    if (b.action().name().starts_with("ui::")) continue;
    out.push_back(describe(b));
  }
  return out;
}

// The second install and the later radio and menu inits must add nothing: a group installed twice
// would show up as repeated lines.
TEST(KitKeymap, StartInstallsTheGroupsInOrderOnce) {
  ui::test::TestApp app;
  install_key_bindings(app.cx());
  install_key_bindings(app.cx());
  radio::init(app.cx());
  menu::init(app.cx());
  // The comparison is exact, so a binding added, dropped or moved in the kit needs the same edit
  // here. The same key may stand in several groups, as "enter" does for the list, the popover
  // trigger and the menu; the context tells them apart.
  const std::vector<std::string> expected = {
      "down kelvane_radio::SelectNext KelvaneRadioGroup",
      "right kelvane_radio::SelectNext KelvaneRadioGroup",
      "up kelvane_radio::SelectPrev KelvaneRadioGroup",
      "left kelvane_radio::SelectPrev KelvaneRadioGroup",
      "home kelvane_radio::SelectFirst KelvaneRadioGroup",
      "end kelvane_radio::SelectLast KelvaneRadioGroup",
      "left color_picker::StepLeft ColorPickerSlider",
      "right color_picker::StepRight ColorPickerSlider",
      "up color_picker::StepUp ColorPickerSlider",
      "down color_picker::StepDown ColorPickerSlider",
      "shift-left color_picker::StepLeftLarge ColorPickerSlider",
      "shift-right color_picker::StepRightLarge ColorPickerSlider",
      "shift-up color_picker::StepUpLarge ColorPickerSlider",
      "shift-down color_picker::StepDownLarge ColorPickerSlider",
      "up virtual_list::SelectPrev VirtualList",
      "down virtual_list::SelectNext VirtualList",
      "pageup virtual_list::SelectPageUp VirtualList",
      "pagedown virtual_list::SelectPageDown VirtualList",
      "home virtual_list::SelectFirst VirtualList",
      "end virtual_list::SelectLast VirtualList",
      "enter virtual_list::Activate VirtualList",
      "enter kelvane_popover::Toggle KelvanePopoverTrigger",
      "space kelvane_popover::Toggle KelvanePopoverTrigger",
      "escape kelvane_popover::Dismiss KelvanePopoverContent",
      "escape kelvane_dialog::Cancel KelvaneDialog",
      "up kelvane_menu::SelectPrev KelvaneMenu",
      "down kelvane_menu::SelectNext KelvaneMenu",
      "home kelvane_menu::SelectFirst KelvaneMenu",
      "end kelvane_menu::SelectLast KelvaneMenu",
      "enter kelvane_menu::Confirm KelvaneMenu",
      "space kelvane_menu::Confirm KelvaneMenu",
      "right kelvane_menu::OpenSubmenu KelvaneMenu",
      "left kelvane_menu::CloseSubmenu KelvaneMenu",
      "tab kelvane_menu::CloseAll KelvaneMenu",
      "shift-tab kelvane_menu::CloseAll KelvaneMenu",
      "shift-f10 kelvane_menu::OpenContextMenu",
      "home kelvane_select::SelectFirst KelvaneSelectList",
      "end kelvane_select::SelectLast KelvaneSelectList",
      "left kelvane_tabs::TabPrev KelvaneTabs",
      "right kelvane_tabs::TabNext KelvaneTabs",
      "home kelvane_tabs::TabFirst KelvaneTabs",
      "end kelvane_tabs::TabLast KelvaneTabs",
      "up kelvane_tabs::TabPrev KelvaneTabsVertical",
      "down kelvane_tabs::TabNext KelvaneTabsVertical",
      "home kelvane_tabs::TabFirst KelvaneTabsVertical",
      "end kelvane_tabs::TabLast KelvaneTabsVertical",
  };
  EXPECT_EQ(kit_bindings(app.cx()), expected);

  // The popover content's enter and space go to the framework's no-op action.
  int no_ops = 0;
  // No-op bindings without a context are not counted. The two expected are one for enter and one
  // for space.
  for (const ui::KeyBinding& b : app.cx().keymap().bindings())
    if (b.action() == ui::AnyAction(ui::NoAction{}) && b.context()) ++no_ops;
  EXPECT_EQ(no_ops, 2);
}

TEST(KitKeymap, GridAndSliderGroupsComeOnlyWithTheirComponents) {
  ui::test::TestApp app;
  install_key_bindings(app.cx());
  for (const std::string& b : kit_bindings(app.cx())) {
    EXPECT_EQ(b.find("VirtualGrid"), std::string::npos) << b;
    // The leading space matters: "ColorPickerSlider" also contains "Slider" and is installed from
    // the start, but there the word follows "Picker" and not a space.
    EXPECT_EQ(b.find(" Slider"), std::string::npos) << b;
  }
  const std::size_t before = kit_bindings(app.cx()).size();
  virtual_grid::init(app.cx());
  slider::ensure_key_bindings(app.cx());
  virtual_grid::init(app.cx());
  slider::ensure_key_bindings(app.cx());
  // Both groups are requested twice, yet the keymap grows by 17 lines and not 34.
  EXPECT_EQ(kit_bindings(app.cx()).size(), before + 9 + 8);
}

// A focusable box under a key context, counting the kit actions that reach it.
struct Probe {
  // Used as the key context of the box; the value "KelvanePopoverContent" also makes render() wrap
  // the box in a trigger.
  std::string context;
  ui::FocusHandle focus;
  // Action names in the order they arrived, repeats included.
  std::vector<std::string> seen;

  // Registers a handler on `box` that appends the name of A to `seen`. It holds the probe weakly,
  // so the element's handler does not keep the entity alive. An action without a count<> call in
  // render() leaves no trace in `seen`, so a new case may need one there.
  template <class A> void count(ui::Div& box, ui::Context<Probe>& cx) {
    box.on_action<A>([weak = cx.weak_entity()](const A&, ui::Window&, ui::App& app) {
      (void)weak.update(app, [](Probe& p, ui::Context<Probe>&) {
        p.seen.emplace_back(A::kActionName);
      });
    });
  }

  ui::Div render(ui::Window&, ui::Context<Probe>& cx) {
    ui::Div box = ui::div();
    box.id("probe").size(ui::px(40)).key_context(context).track_focus(focus);
    count<a::kelvane_radio::SelectNext>(box, cx);
    count<a::kelvane_radio::SelectPrev>(box, cx);
    count<a::kelvane_tabs::TabPrev>(box, cx);
    count<a::kelvane_tabs::TabNext>(box, cx);
    count<a::kelvane_popover::Toggle>(box, cx);
    count<a::slider::ToMax>(box, cx);
    count<a::virtual_list::SelectNext>(box, cx);
    count<a::kelvane_menu::CloseAll>(box, cx);
    count<a::kelvane_menu::Confirm>(box, cx);
    ui::Div root = ui::div();
    root.size_full();
    if (context == "KelvanePopoverContent") {
      // Open popover content inside its trigger.
      root.id("trigger").key_context("KelvanePopoverTrigger");
      // The trigger counts Toggle too, so an enter that slipped past the content would be seen on
      // either element.
      count<a::kelvane_popover::Toggle>(root, cx);
    }
    return std::move(root.child(std::move(box)));
  }
};

// Returns the actions a probe under `context` saw for the space-separated `keystrokes`. Each call
// builds its own app, so a slider group installed for one case cannot affect another.
std::vector<std::string> keys_reach(std::string context, std::string keystrokes,
                                    bool with_slider_group = false) {
  ui::test::TestApp app;
  install_key_bindings(app.cx());
  if (with_slider_group) slider::ensure_key_bindings(app.cx());
  auto window = app.open_window<Probe>({200, 200}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Probe>([&](ui::Context<Probe>&) { return Probe{context, {}, {}}; });
  });
  window.update([](Probe& p, ui::Window& w, ui::Context<Probe>&) { p.focus.focus(w); });
  window.draw();
  window.simulate_keystrokes(keystrokes);
  return window.update([](Probe& p, ui::Window&, ui::Context<Probe>&) { return p.seen; });
}

TEST(KitKeymap, KeystrokesReachKitActionsThroughTheFrameworksDispatch) {
  using Seen = std::vector<std::string>;
  struct Case {
    const char* context;
    const char* keys;
    Seen expected;
  };
  // Keys with no binding in the context add nothing: under "KelvaneTabs", "up down left" yields a
  // single TabPrev, from left, while the vertical tabs answer to up and ignore left and right.
  const Case cases[] = {
      {"KelvaneRadioGroup", "right down left up",
       {"kelvane_radio::SelectNext", "kelvane_radio::SelectNext", "kelvane_radio::SelectPrev",
        "kelvane_radio::SelectPrev"}},
      {"KelvaneTabs", "up down left", {"kelvane_tabs::TabPrev"}},
      {"KelvaneTabsVertical", "left right up", {"kelvane_tabs::TabPrev"}},
      {"VirtualList", "left right down", {"virtual_list::SelectNext"}},
      {"KelvaneMenu", "tab shift-tab enter space",
       {"kelvane_menu::CloseAll", "kelvane_menu::CloseAll", "kelvane_menu::Confirm",
        "kelvane_menu::Confirm"}},
      // Inside open content, enter and space are swallowed instead of toggling the
      // trigger around it.
      {"KelvanePopoverContent", "enter space", {}},
      {"KelvanePopoverTrigger", "enter", {"kelvane_popover::Toggle"}},
      {"Slider", "end", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.context) + ": " + c.keys);
    EXPECT_EQ(keys_reach(c.context, c.keys), c.expected);
  }
  // The same key under the same context now arrives, so the empty result in the table comes from
  // the absent group and not from a probe that fails to listen.
  EXPECT_EQ(keys_reach("Slider", "end", true), Seen{"slider::ToMax"});
}

TEST(KitKeymap, ShiftF10OpensTheContextMenuWithTheFocusAnywhere) {
  ui::test::TestApp app;
  install_key_bindings(app.cx());
  int opened = 0;
  // The handler sits on the app and not on an element, and the probe does not count this action.
  app.cx().on_action<a::kelvane_menu::OpenContextMenu>(
      [&](const a::kelvane_menu::OpenContextMenu&, ui::App&) { ++opened; });
  auto window = app.open_window<Probe>({200, 200}, [&](ui::Window&, ui::App& cx) {
    // No kit binding names this context, so shift-f10 can match only because its binding has no
    // context.
    return cx.new_entity<Probe>([](ui::Context<Probe>&) { return Probe{"Unrelated", {}, {}}; });
  });
  window.update([](Probe& p, ui::Window& w, ui::Context<Probe>&) { p.focus.focus(w); });
  window.simulate_keystrokes("shift-f10");
  EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace kelvane
