// kelvane/state_records.hpp: the keyed state of the kit's tabs, scroll areas, menus
// and selects, with the values each starts with (see
// kelvane/keyed_state.hpp for how they are kept). The components give the fields their
// roles; what is fixed here is only what a fresh state holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <ui/fn.hpp>
#include <ui/geometry.hpp>
#include <ui/task.hpp>

namespace kelvane::tabs {

// The recorded bounds of the tab strip's items.
struct Layout {
  std::vector<ui::Bounds> tabs;
  ui::Bounds strip; // the whole strip, as last laid out
  std::uint64_t first_word = 0;
  std::uint64_t second_word = 0;
};
ui::Entity<Layout> use_layout(const ui::ElementId& key, ui::Window& window, ui::App& app);

} // namespace kelvane::tabs

namespace kelvane::scroll {

struct AreaState {
  ui::ScrollHandle scroll;
  bool hovered = false;
};
ui::Entity<AreaState> use_area_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

} // namespace kelvane::scroll

namespace kelvane::menu {

struct PanelContext;
struct HighlightMove;
struct ContextMenuRequest;
struct Menu;
using MenuBuilder = std::shared_ptr<ui::Fn<Menu(Menu, ui::Window&, ui::App&)>>;

// One per menu panel. The operations live in kelvane/menu/menu_state.hpp.
struct MenuState {
  std::optional<std::size_t> highlighted;
  std::optional<std::size_t> open_submenu;
  std::string type_ahead;
  // When the type-ahead text last grew; none until the first typed letter.
  std::optional<ui::Instant> last_type_ahead_at;
  ui::FocusHandle focus;
  std::optional<ui::Task<void>> hover_task; // the pending submenu opening
  ui::ScrollHandle scroll_handle;
  bool focus_requested = false; // the panel takes focus after its next render
  bool second_flag = false;

  static void move_highlight(const PanelContext& context, const HighlightMove& move,
                             ui::Window& window, ui::App& app);
  static void set_open_submenu(const PanelContext& context, std::optional<std::size_t> target,
                               ui::Window& window, ui::App& app);
  // Opens the submenu of entry `index` (the field `open_submenu` says which one is open).
  static void open_submenu_at(const PanelContext& context, std::size_t index, bool from_keyboard,
                           ui::Window& window, ui::App& app);
  static void activate_item(const PanelContext& context, std::size_t index, bool from_keyboard,
                            ui::Window& window, ui::App& app);
  // Back to rest: no highlight, no open submenu, no type-ahead, no pending opening, rows
  // scrolled to the top.
  static void reset(MenuState& state);
};
// Under the panel's child "menu".
ui::Entity<MenuState> use_menu_state(const ui::ElementId& key, ui::Window& window, ui::App& app);

// One per context-menu host: its menu is an entity of its own, made first.
struct ContextState {
  overlay::AnchorCell host_bounds = std::make_shared<ui::Bounds>(); // written every frame
  ui::Entity<MenuState> menu;
  ui::Point anchor{}; // where the menu was last opened, in window coordinates
  bool open = false;

  using Slot = std::shared_ptr<std::optional<ui::Entity<ContextState>>>;
  // Opens the menu that `builder` fills, or closes an open one when it has no item.
  static void open_menu(const Slot& slot, const MenuBuilder& builder,
                        const ContextMenuRequest& request, ui::Window& window, ui::App& app);
};
// Under the plain name "kelvane-context-menu".
ui::Entity<ContextState> use_context_state(ui::Window& window, ui::App& app);

} // namespace kelvane::menu

namespace kelvane::select {

struct SelectState {
  std::optional<std::size_t> highlighted;
  std::string type_ahead;
  std::optional<ui::Instant> last_type_ahead_at; // none until the first typed letter
  ui::FocusHandle trigger_focus;
  ui::FocusHandle list_focus;
  overlay::AnchorCell anchor_bounds = std::make_shared<ui::Bounds>();
  ui::ScrollHandle scroll;
  bool open = false;
};
// Under the select's child "state".
ui::Entity<SelectState> use_select_state(const ui::ElementId& key, ui::Window& window,
                                         ui::App& app);

} // namespace kelvane::select

// The popover's state is its own class: kelvane/overlay/popover.hpp.

// The tooltip's state is its own struct: kelvane/overlay/tooltip.hpp.
