// kelvane/menu/panel.hpp: one menu drawn as a floating, scrollable list.
//
// Rows with an icon, a label, shortcut hints and a submenu chevron; section labels and
// separators; a highlight that follows the keys and the pointer. Every row with a
// submenu is the anchor of a layer that shows the submenu's panel beside it. The panel
// is rebuilt every frame from the description and its MenuState; it keeps nothing.
#pragma once

#include <memory>

#include <kelvane/menu/menu.hpp>
#include <kelvane/menu/menu_layer.hpp>
#include <kelvane/state_records.hpp>
#include <ui/element.hpp>

namespace kelvane::menu {

struct PanelProps {
  ui::WeakEntity<MenuLayer> own_layer;
  ui::WeakEntity<MenuLayer> root_layer; // the same as own_layer for the top-level panel
  bool is_submenu = false;
  bool translucent = false;
  bool interactive = true; // rows take the pointer
};

// Call while the enclosing layer lays out (from a layer's content), so the submenus'
// layers learn their parent.
ui::AnyElement render_menu_panel(std::shared_ptr<Menu> menu, ui::Entity<MenuState> state,
                                 PanelProps props, ui::Window& window, ui::App& app);

// The panel's colours, from the installed theme.
struct PanelColors {
  ui::Hsla text, secondary, danger, highlight, rule, background;
};
PanelColors panel_colors(bool translucent, ui::App& app);

} // namespace kelvane::menu
