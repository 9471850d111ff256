// kelvane/menu/panel.hpp: one menu drawn as a floating, scrollable list.
//
// Rows with an icon, a label, shortcut hints and a submenu chevron; section labels and
// separators; a highlight that follows the keys and the pointer. Every row with a
// submenu is the anchor of a layer that shows the submenu's panel beside it. The panel
// is rebuilt every frame from the description and its MenuState; it keeps nothing.
#pragma once

#include <memory>

#include <kelvane/menu/menu.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/state_records.hpp>
#include <ui/element.hpp>

namespace kelvane::menu {

struct PanelProps {
  overlay::popover::PopoverHandle own_popover;
  overlay::popover::PopoverHandle root_popover; // the same as own_popover for the top-level panel
  bool is_submenu = false;
  bool translucent = false;
  bool interactive = true; // rows take the pointer
};

// Called by the content builder of the popover that shows the panel.
ui::AnyElement render_menu_panel(std::shared_ptr<Menu> menu, ui::Entity<MenuState> state,
                                 PanelProps props, ui::Window& window, ui::App& app);

// The panel's colours, from the installed theme.
struct PanelColors {
  ui::Hsla text, secondary, danger, highlight, rule, background;
};
PanelColors panel_colors(bool translucent, ui::App& app);

} // namespace kelvane::menu
