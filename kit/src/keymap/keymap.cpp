/*
 * Registers the kit's built-in keys, one group for each kind of control. Each group function
 * passes a table of keystrokes, actions and contexts to install_once, which converts the entries
 * and binds them a single time per application. The context strings must equal the names that the
 * controls put on their elements, or the keys do nothing there.
 */
#include <kelvane/keymap.hpp>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include <kelvane/actions.hpp>
#include <ui/keymap.hpp>

namespace kelvane {
namespace {

namespace a = actions;

// Holds views and owns no text, which works because the tables are built from string literals. A
// nullopt context leaves the binding free of any context.
struct Binding {
  std::string_view keystroke;
  ui::AnyAction action;
  std::optional<std::string_view> context;
};

// Adds the group once per application, behind the marker global M.
template <class Marker> void install_once(ui::App& app, std::initializer_list<Binding> group) {
  // The marker's type is the key here, so a second call for the same group ends at once, while
  // other groups are unaffected.
  if (app.has_global<Marker>()) return;
  app.set_global(Marker{});
  std::vector<ui::KeyBinding> bindings;
  bindings.reserve(group.size());
  for (const Binding& b : group) {
    // Parsing can fail on a bad keystroke or context. That would be a mistake in the tables below,
    // so the process stops at start-up and no key goes missing quietly.
    ui::Result<ui::KeyBinding> binding = ui::KeyBinding::make(b.keystroke, b.action, b.context);
    // Every keystroke and context here is a fixed text of the kit.
    if (!binding) {
      std::fprintf(stderr, "kelvane: malformed built-in key binding \"%.*s\": %s\n",
                   static_cast<int>(b.keystroke.size()), b.keystroke.data(),
                   binding.error().full_text().c_str());
      std::abort();
    }
    bindings.push_back(std::move(*binding));
  }
  // Bound in one call, after the whole group has been converted.
  app.bind_keys(std::move(bindings));
}

// Empty types that serve as markers for install_once. Each must belong to one group: if two groups
// shared a marker, the second to be installed would be skipped.
struct ColorPickerKeys {};
struct VirtualGridKeys {};
struct VirtualListKeys {};
struct MenuKeys {};
struct TabsKeys {};
struct RadioKeys {};
struct PopoverKeys {};
struct DialogKeys {};
struct SelectKeys {};
struct SliderKeys {};

} // namespace

namespace color_picker {
// The shift forms have actions of their own, so a handler learns the step size from the action and
// need not look at the modifier keys.
void init(ui::App& app) {
  constexpr std::string_view c = "ColorPickerSlider";
  install_once<ColorPickerKeys>(
      app, {{"left", a::color_picker::StepLeft{}, c},
            {"right", a::color_picker::StepRight{}, c},
            {"up", a::color_picker::StepUp{}, c},
            {"down", a::color_picker::StepDown{}, c},
            {"shift-left", a::color_picker::StepLeftLarge{}, c},
            {"shift-right", a::color_picker::StepRightLarge{}, c},
            {"shift-up", a::color_picker::StepUpLarge{}, c},
            {"shift-down", a::color_picker::StepDownLarge{}, c}});
}
} // namespace color_picker

namespace virtual_grid {
// Arrows move along both axes here, unlike in the list group, which binds just up and down.
void init(ui::App& app) {
  constexpr std::string_view c = "VirtualGrid";
  install_once<VirtualGridKeys>(
      app, {{"left", a::virtual_grid::SelectLeft{}, c},
            {"right", a::virtual_grid::SelectRight{}, c},
            {"up", a::virtual_grid::SelectUp{}, c},
            {"down", a::virtual_grid::SelectDown{}, c},
            {"pageup", a::virtual_grid::SelectPageUp{}, c},
            {"pagedown", a::virtual_grid::SelectPageDown{}, c},
            {"home", a::virtual_grid::SelectFirst{}, c},
            {"end", a::virtual_grid::SelectLast{}, c},
            {"enter", a::virtual_grid::Activate{}, c}});
}
} // namespace virtual_grid

namespace list {
// Uses the VirtualListKeys marker and the "VirtualList" context, although the namespace is called
// list; the context string is what has to agree with the control.
void init(ui::App& app) {
  constexpr std::string_view c = "VirtualList";
  install_once<VirtualListKeys>(
      app, {{"up", a::virtual_list::SelectPrev{}, c},
            {"down", a::virtual_list::SelectNext{}, c},
            {"pageup", a::virtual_list::SelectPageUp{}, c},
            {"pagedown", a::virtual_list::SelectPageDown{}, c},
            {"home", a::virtual_list::SelectFirst{}, c},
            {"end", a::virtual_list::SelectLast{}, c},
            {"enter", a::virtual_list::Activate{}, c}});
}
} // namespace list

namespace menu {
// Enter and space both confirm, and tab closes all menus in either direction. Shift-F10 has no
// context because it opens a menu, so it has to work while the focus is still outside one.
void init(ui::App& app) {
  constexpr std::string_view c = "KelvaneMenu";
  install_once<MenuKeys>(app, {{"up", a::kelvane_menu::SelectPrev{}, c},
                               {"down", a::kelvane_menu::SelectNext{}, c},
                               {"home", a::kelvane_menu::SelectFirst{}, c},
                               {"end", a::kelvane_menu::SelectLast{}, c},
                               {"enter", a::kelvane_menu::Confirm{}, c},
                               {"space", a::kelvane_menu::Confirm{}, c},
                               {"right", a::kelvane_menu::OpenSubmenu{}, c},
                               {"left", a::kelvane_menu::CloseSubmenu{}, c},
                               {"tab", a::kelvane_menu::CloseAll{}, c},
                               {"shift-tab", a::kelvane_menu::CloseAll{}, c},
                               {"shift-f10", a::kelvane_menu::OpenContextMenu{}, std::nullopt}});
}
} // namespace menu

namespace tabs {
// Two contexts let the arrows follow the direction of the tabs: left and right act in a horizontal
// row, up and down in a vertical one. Home and end are listed twice because a binding holds a
// single context.
void init(ui::App& app) {
  constexpr std::string_view h = "KelvaneTabs";
  constexpr std::string_view v = "KelvaneTabsVertical";
  install_once<TabsKeys>(app, {{"left", a::kelvane_tabs::TabPrev{}, h},
                               {"right", a::kelvane_tabs::TabNext{}, h},
                               {"home", a::kelvane_tabs::TabFirst{}, h},
                               {"end", a::kelvane_tabs::TabLast{}, h},
                               {"up", a::kelvane_tabs::TabPrev{}, v},
                               {"down", a::kelvane_tabs::TabNext{}, v},
                               {"home", a::kelvane_tabs::TabFirst{}, v},
                               {"end", a::kelvane_tabs::TabLast{}, v}});
}
} // namespace tabs

namespace radio {
// Down and right both go to the next option, and up and left to the previous one, so the keys work
// whichever way the group is laid out.
void init(ui::App& app) {
  constexpr std::string_view c = "KelvaneRadioGroup";
  install_once<RadioKeys>(app, {{"down", a::kelvane_radio::SelectNext{}, c},
                                {"right", a::kelvane_radio::SelectNext{}, c},
                                {"up", a::kelvane_radio::SelectPrev{}, c},
                                {"left", a::kelvane_radio::SelectPrev{}, c},
                                {"home", a::kelvane_radio::SelectFirst{}, c},
                                {"end", a::kelvane_radio::SelectLast{}, c}});
}
} // namespace radio

namespace overlay::popover {
// Each key that toggles the trigger needs a NoAction partner for the content. A further toggle key
// added without one would act on the trigger from inside the open popover.
void ensure_key_bindings(ui::App& app) {
  constexpr std::string_view trigger = "KelvanePopoverTrigger";
  constexpr std::string_view content = "KelvanePopoverContent";
  // Enter and space do nothing inside open content, instead of toggling through the
  // trigger beneath it.
  install_once<PopoverKeys>(app, {{"enter", a::kelvane_popover::Toggle{}, trigger},
                                  {"space", a::kelvane_popover::Toggle{}, trigger},
                                  {"escape", a::kelvane_popover::Dismiss{}, content},
                                  {"enter", ui::NoAction{}, content},
                                  {"space", ui::NoAction{}, content}});
}
} // namespace overlay::popover

namespace overlay::dialog {
// Escape is tied to the dialog's context, so this binding does not compete with the popover's
// escape outside a dialog.
void ensure_key_bindings(ui::App& app) {
  install_once<DialogKeys>(app, {{"escape", a::kelvane_dialog::Cancel{}, "KelvaneDialog"}});
}
} // namespace overlay::dialog

namespace select {
// This group adds the jumps to the first and last entry and no other keys; arrows and enter are
// not bound here.
void ensure_key_bindings(ui::App& app) {
  constexpr std::string_view c = "KelvaneSelectList";
  install_once<SelectKeys>(app, {{"home", a::kelvane_select::SelectFirst{}, c},
                                 {"end", a::kelvane_select::SelectLast{}, c}});
}
} // namespace select

namespace slider {
// Right and up raise the value, left and down lower it. Page up and page down have separate
// actions for the larger steps, and home and end go to the two limits.
void ensure_key_bindings(ui::App& app) {
  constexpr std::string_view c = "Slider";
  install_once<SliderKeys>(app, {{"right", a::slider::Increase{}, c},
                                 {"up", a::slider::Increase{}, c},
                                 {"left", a::slider::Decrease{}, c},
                                 {"down", a::slider::Decrease{}, c},
                                 {"pageup", a::slider::PageIncrease{}, c},
                                 {"pagedown", a::slider::PageDecrease{}, c},
                                 {"home", a::slider::ToMin{}, c},
                                 {"end", a::slider::ToMax{}, c}});
}
} // namespace slider

} // namespace kelvane
