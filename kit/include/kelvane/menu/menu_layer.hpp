// kelvane/menu/menu_layer.hpp: the floating layer that shows one menu panel.
//
// A context menu and every submenu are shown in a layer of their own: a panel placed
// beside an anchor rectangle, painted above the window's content and the layers opened
// before it, registered on the window's modal stack (so closing a layer closes the
// layers opened from it), closed by Escape and by a press outside every layer above the
// one that holds the press, and giving focus back when it closes with focus inside.
// Its owner controls it: the layer follows `open` on every render without telling the
// owner, and tells `on_open_change` of every closing it makes itself. The state lives in
// keyed element state under the layer's id. UI thread only.
#pragma once

#include <optional>

#include <kelvane/menu/menu.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <kelvane/overlay/placement.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>

namespace kelvane::menu {

struct MenuLayer {
  std::optional<overlay::dialog::LayerId> parent_layer; // refreshed on every render
  ui::FocusHandle focus;                                 // tracked by the panel's container
  std::optional<ui::FocusHandle> restore_focus;
  std::optional<overlay::dialog::OwnerToken> token; // present exactly while open
  overlay::dialog::LayerId layer_id = 0;
  int layer_order = 100;
  OpenChangeFn on_open_change;
  bool open = false;

  // The only change of `open`: opening registers the layer above the open ones, closing
  // closes it and the layers opened from it. Calls on_open_change when `notify`.
  static void set_open(const ui::Entity<MenuLayer>& layer, bool open, bool notify,
                       ui::Window& window, ui::App& app);
  static void close(const ui::WeakEntity<MenuLayer>& layer, ui::Window& window, ui::App& app);
};

using LayerContent = ui::Fn<ui::AnyElement(ui::WeakEntity<MenuLayer>, ui::Window&, ui::App&)>;

struct LayerOptions {
  ui::ElementId id{"menu-layer"};
  overlay::AnchorCell anchor = std::make_shared<ui::Bounds>();
  overlay::PlacementOptions placement;
  bool open = false;
  OpenChangeFn on_open_change;
  PlacedFn on_placed;
  LayerContent content;
};

// Brings the layer's state up to date and, while it is open, returns the deferred
// panel to put inside the anchor's element; nothing while closed.
std::optional<ui::AnyElement> render_menu_layer(LayerOptions options, ui::Window& window,
                                                ui::App& app);

} // namespace kelvane::menu
