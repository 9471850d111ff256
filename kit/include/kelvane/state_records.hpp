// kelvane/state_records.hpp: the keyed state of the kit's tabs, scroll areas, menus,
// selects, popovers and tooltips, with the values each starts with (see
// kelvane/keyed_state.hpp for how they are kept). The components give the fields their
// roles; what is fixed here is only what a fresh state holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <ui/geometry.hpp>
#include <ui/task.hpp>

namespace kelvane::tabs {

// The recorded bounds of the tab strip's items.
struct Layout {
  std::vector<ui::Bounds> tabs;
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

// One per menu panel.
struct MenuState {
  std::optional<std::size_t> highlighted;
  std::optional<std::size_t> open_submenu;
  std::string type_ahead;
  // When the type-ahead text last grew; none until the first typed letter.
  std::optional<ui::Instant> last_type_ahead_at;
  ui::FocusHandle focus;
  std::optional<ui::Task<void>> hover_task; // the pending submenu opening
  ui::ScrollHandle scroll_handle;
  bool first_flag = false;
  bool second_flag = false;
};
// Under the panel's child "menu".
ui::Entity<MenuState> use_menu_state(const ui::ElementId& key, ui::Window& window, ui::App& app);

// One per context-menu host: its menu is an entity of its own, made first.
struct ContextState {
  overlay::AnchorCell anchor = std::make_shared<ui::Bounds>();
  ui::Entity<MenuState> menu;
  std::uint64_t word = 0;
  bool open = false;
};
// Under the plain name "kelvane-context-menu".
ui::Entity<ContextState> use_context_state(ui::Window& window, ui::App& app);

} // namespace kelvane::menu

namespace kelvane::select {

struct SelectState {
  std::optional<std::size_t> index;
  std::string type_ahead;
  std::optional<ui::Instant> last_type_ahead_at; // none until the first typed letter
  ui::FocusHandle first_focus;
  ui::FocusHandle second_focus;
  overlay::AnchorCell anchor = std::make_shared<ui::Bounds>();
  ui::ScrollHandle scroll_handle;
  bool open = false;
};
// Under the select's child "state".
ui::Entity<SelectState> use_select_state(const ui::ElementId& key, ui::Window& window,
                                         ui::App& app);

} // namespace kelvane::select

namespace kelvane::overlay::popover {

struct PopoverState {
  std::optional<ui::Bounds> first_optional;
  std::optional<ui::Bounds> second_optional;
  bool first_flag = true;
  bool second_flag = true;
  ui::FocusHandle focus;
  std::optional<ui::FocusHandle> third_optional;
  AnchorCell anchor = std::make_shared<ui::Bounds>();
  std::optional<ui::Task<void>> fourth_optional;
  std::uint64_t first_value = 100;
  std::uint64_t second_value = 0;
  bool open = false;
};
// Under the popover's own id.
ui::Entity<PopoverState> use_popover_state(const ui::ElementId& id, ui::Window& window,
                                           ui::App& app);

} // namespace kelvane::overlay::popover

namespace kelvane::overlay::tooltip {

struct TooltipState {
  std::optional<ui::Task<void>> pending;
  AnchorCell anchor = std::make_shared<ui::Bounds>();
  ui::FocusHandle focus;
  std::uint32_t value = 0;
};
// Under the tooltip's child "tooltip".
ui::Entity<TooltipState> use_tooltip_state(const ui::ElementId& key, ui::Window& window,
                                           ui::App& app);

} // namespace kelvane::overlay::tooltip
