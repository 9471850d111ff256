// kelvane/menu/context_menu.hpp: a context menu for any element of a view.
//
// The owner puts a ContextMenuHost inside the element (its parent should be relative):
// a transparent layer covering the parent that records the parent's bounds and opens
// the menu at the pointer on a secondary-button press. Its hitbox does not occlude, so
// rows beneath still get their own press. The menu key ("shift-f10") reaches only the
// focused element and its ancestors, so the owner attaches `menu_key_handler` to its
// focusable element, which opens the menu at a point of the host's bounds with the
// first entry highlighted. The owner keeps one slot and one builder and passes clones
// of both on every render; the builder fills a fresh description each time the menu is
// opened or drawn, so the menu always shows the owner's current data. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include <kelvane/actions.hpp>
#include <kelvane/menu/menu.hpp>
#include <kelvane/state_records.hpp>
#include <ui/element.hpp>
#include <ui/elements/div.hpp>

namespace kelvane::menu {

// A point of the host's bounds (x, y, width w, height h).
enum class HostAnchor : std::uint8_t {
  TopLeft = 0,      // (x, y)
  TopRight = 1,     // (x + w, y)
  BottomLeft = 2,   // (x, y + h)
  BottomRight = 3,  // (x + w, y + h)
  TopCenter = 4,    // (x + w/2, y)
  BottomCenter = 5, // (x + w/2, y + h)
  LeftCenter = 6,   // (x, y + h/2)
  RightCenter = 7,  // (x + w, y + h/2)
};
ui::Point host_anchor_point(const ui::Bounds& host, HostAnchor anchor);

struct ContextMenuRequest {
  std::variant<ui::Point, HostAnchor> at; // the pointer's window point, or a host point

  static ContextMenuRequest at_point(ui::Point point) { return {point}; }
  static ContextMenuRequest at_host(HostAnchor anchor) { return {anchor}; }
};

// The id every context menu description starts with.
inline constexpr std::string_view kContextMenuId = "context-menu";

MenuBuilder make_menu_builder(ui::Fn<Menu(Menu, ui::Window&, ui::App&)> fill);
ContextState::Slot make_context_slot();

class ContextMenuHost {
 public:
  ContextMenuHost(ContextState::Slot slot, MenuBuilder builder)
      : slot_(std::move(slot)), builder_(std::move(builder)) {}

  ui::Div render(ui::Window& window, ui::App& app) &&;

 private:
  ContextState::Slot slot_;
  MenuBuilder builder_;
};

// The owner's handler for the menu key: element.on_action<OpenContextMenu>(menu_key_handler(...)).
inline auto menu_key_handler(ContextState::Slot slot, MenuBuilder builder,
                             HostAnchor anchor = HostAnchor::BottomLeft) {
  return [slot = std::move(slot), builder = std::move(builder),
          anchor](const actions::kelvane_menu::OpenContextMenu&, ui::Window& window, ui::App& app) {
    ContextState::open_menu(slot, builder, ContextMenuRequest::at_host(anchor), window, app);
  };
}

} // namespace kelvane::menu
