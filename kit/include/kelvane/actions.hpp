// kelvane/actions.hpp: the kit's keyboard actions, one namespace per component.
//
// Every action is an empty type registered with the framework's action registry during
// static initialisation, under its full name ("slider::ToMax"). A key binding of the
// component's key context (kelvane/keymap.hpp) turns a keystroke into one of these, and
// the handler the component registered on its element performs the step.
#pragma once

#include <ui/action.hpp>

namespace kelvane::actions {

namespace color_picker {
UI_ACTION(StepLeft, "color_picker::StepLeft");
UI_ACTION(StepRight, "color_picker::StepRight");
UI_ACTION(StepUp, "color_picker::StepUp");
UI_ACTION(StepDown, "color_picker::StepDown");
UI_ACTION(StepLeftLarge, "color_picker::StepLeftLarge");
UI_ACTION(StepRightLarge, "color_picker::StepRightLarge");
UI_ACTION(StepUpLarge, "color_picker::StepUpLarge");
UI_ACTION(StepDownLarge, "color_picker::StepDownLarge");
} // namespace color_picker

namespace virtual_grid {
UI_ACTION(SelectLeft, "virtual_grid::SelectLeft");
UI_ACTION(SelectRight, "virtual_grid::SelectRight");
UI_ACTION(SelectUp, "virtual_grid::SelectUp");
UI_ACTION(SelectDown, "virtual_grid::SelectDown");
UI_ACTION(SelectPageUp, "virtual_grid::SelectPageUp");
UI_ACTION(SelectPageDown, "virtual_grid::SelectPageDown");
UI_ACTION(SelectFirst, "virtual_grid::SelectFirst");
UI_ACTION(SelectLast, "virtual_grid::SelectLast");
UI_ACTION(Activate, "virtual_grid::Activate");
} // namespace virtual_grid

namespace virtual_list {
UI_ACTION(SelectPrev, "virtual_list::SelectPrev");
UI_ACTION(SelectNext, "virtual_list::SelectNext");
UI_ACTION(SelectPageUp, "virtual_list::SelectPageUp");
UI_ACTION(SelectPageDown, "virtual_list::SelectPageDown");
UI_ACTION(SelectFirst, "virtual_list::SelectFirst");
UI_ACTION(SelectLast, "virtual_list::SelectLast");
UI_ACTION(Activate, "virtual_list::Activate");
} // namespace virtual_list

namespace kelvane_menu {
UI_ACTION(SelectPrev, "kelvane_menu::SelectPrev");
UI_ACTION(SelectNext, "kelvane_menu::SelectNext");
UI_ACTION(SelectFirst, "kelvane_menu::SelectFirst");
UI_ACTION(SelectLast, "kelvane_menu::SelectLast");
UI_ACTION(Confirm, "kelvane_menu::Confirm");
UI_ACTION(OpenSubmenu, "kelvane_menu::OpenSubmenu");
UI_ACTION(CloseSubmenu, "kelvane_menu::CloseSubmenu");
UI_ACTION(CloseAll, "kelvane_menu::CloseAll");
UI_ACTION(OpenContextMenu, "kelvane_menu::OpenContextMenu");
} // namespace kelvane_menu

namespace kelvane_tabs {
UI_ACTION(TabPrev, "kelvane_tabs::TabPrev");
UI_ACTION(TabNext, "kelvane_tabs::TabNext");
UI_ACTION(TabFirst, "kelvane_tabs::TabFirst");
UI_ACTION(TabLast, "kelvane_tabs::TabLast");
} // namespace kelvane_tabs

namespace kelvane_radio {
UI_ACTION(SelectPrev, "kelvane_radio::SelectPrev");
UI_ACTION(SelectNext, "kelvane_radio::SelectNext");
UI_ACTION(SelectFirst, "kelvane_radio::SelectFirst");
UI_ACTION(SelectLast, "kelvane_radio::SelectLast");
} // namespace kelvane_radio

namespace kelvane_select {
UI_ACTION(SelectFirst, "kelvane_select::SelectFirst");
UI_ACTION(SelectLast, "kelvane_select::SelectLast");
} // namespace kelvane_select

namespace slider {
UI_ACTION(Increase, "slider::Increase");
UI_ACTION(Decrease, "slider::Decrease");
UI_ACTION(PageIncrease, "slider::PageIncrease");
UI_ACTION(PageDecrease, "slider::PageDecrease");
UI_ACTION(ToMin, "slider::ToMin");
UI_ACTION(ToMax, "slider::ToMax");
} // namespace slider

namespace kelvane_dialog {
UI_ACTION(Cancel, "kelvane_dialog::Cancel");
} // namespace kelvane_dialog

namespace kelvane_popover {
UI_ACTION(Toggle, "kelvane_popover::Toggle");
UI_ACTION(Dismiss, "kelvane_popover::Dismiss");
} // namespace kelvane_popover

} // namespace kelvane::actions
