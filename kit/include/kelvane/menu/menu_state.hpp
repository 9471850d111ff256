// kelvane/menu/menu_state.hpp: what every handler of a menu panel holds, and the
// handlers themselves.
//
// The panel render builds one PanelContext per frame and gives each handler its own
// copy; its parts are reference-counted handles, so copying never copies the entries.
// The MenuState operations (kelvane/state_records.hpp) take it. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <kelvane/menu/menu.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/state_records.hpp>
#include <ui/clock.hpp>
#include <ui/input.hpp>
#include <ui/keystroke.hpp>

namespace kelvane::menu {

// A hovered row with a submenu opens it after this long.
inline constexpr ui::Duration kSubmenuHoverDelay = std::chrono::milliseconds(150);
// Type-ahead letters typed within this long of each other make one query.
inline constexpr ui::Duration kTypeAheadPause = std::chrono::milliseconds(500);

struct PanelContext {
  std::shared_ptr<Menu> menu;
  ui::Entity<MenuState> state;
  // One per entry, present exactly for the items with a submenu.
  std::shared_ptr<std::vector<std::optional<ui::Entity<MenuState>>>> submenu_states;
  overlay::popover::PopoverHandle own_popover;
  overlay::popover::PopoverHandle root_popover; // the same as own_popover for the top-level panel
  bool is_submenu = false;

  const Item* item_at(std::size_t index) const;
  std::optional<ui::Entity<MenuState>> submenu_state(std::size_t index) const;
};

// Closes the popover with notification, when it still exists.
void close_popover(const overlay::popover::PopoverHandle& popover, ui::Window& window, ui::App& app);

// Handlers the panel installs.
void on_type_ahead_key(const PanelContext& context, const ui::KeyDownEvent& event,
                       ui::Window& window, ui::App& app);
void on_row_hover(const PanelContext& context, std::size_t index, ui::Window& window,
                  ui::App& app);
void on_row_click(const PanelContext& context, std::size_t index, ui::Window& window,
                  ui::App& app);
void on_submenu_open_change(const PanelContext& context, std::size_t index, bool open,
                            ui::Window& window, ui::App& app);

} // namespace kelvane::menu
