// kelvane/overlay/dialog/modal_stack.hpp: the overlay layers open in each window (dialogs
// and popovers), which layer opened which, and which layers a press dismisses.
//
// One application global, UI thread only. An opener registers a layer with a weak
// reference to an owner token it keeps; dropping the token releases the layer. A layer
// opened from another (its parent) closes with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/geometry.hpp>
#include <ui/window_options.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::overlay::dialog {

using LayerId = std::uint64_t;
// Holds a layer open while its opener keeps it; carries nothing.
using OwnerToken = std::shared_ptr<const void>;
OwnerToken make_owner_token();

using DismissFn = ui::Fn<void(ui::Window&, ui::App&)>;

struct ModalLayer {
  std::optional<LayerId> parent;
  LayerId id = 0;
  std::optional<ui::Bounds> bounds; // the panel's, once its owner reports it
  bool dismiss_on_outside_press = false;
};

struct DismissHandler {
  std::weak_ptr<const void> owner;
  std::shared_ptr<DismissFn> on_dismiss;
};

struct WindowLayers {
  std::vector<ModalLayer> layers; // in opening order, the topmost last
  std::unordered_map<LayerId, DismissHandler> handlers;

  void set_bounds(LayerId id, const ui::Bounds& bounds);
  const ModalLayer* find(LayerId id) const;
};

struct ModalStack {
  std::vector<LayerId> layout_stack; // published by the layer scopes being laid out
  std::unordered_map<ui::WindowId, WindowLayers> windows;
  LayerId next_id = 0;

  // The window's record, with released layers pruned first.
  static WindowLayers& for_window(ui::Window& window, ui::App& app);
  // The layer whose scope is being laid out now, if any.
  static std::optional<LayerId> current_layer(const ui::App& app);
  // The paint priority for a layer opened now: 100 + 10 × the layers open.
  static int layer_number(ui::Window& window, ui::App& app);
  static LayerId register_layer(ui::Window& window, ui::App& app, std::optional<LayerId> parent,
                                bool dismiss_on_outside_press, std::weak_ptr<const void> owner,
                                DismissFn on_dismiss);
  // Takes the layer and its descendants out of `layers`; their ids, last opened first.
  static std::vector<LayerId> remove(WindowLayers& record, LayerId id);
  // The layers a press at `point` dismisses, topmost first.
  static std::vector<LayerId> topmost_at(const WindowLayers& record, ui::Point point);
  static bool dismisses_at(LayerId id, ui::Point point, ui::Window& window, ui::App& app);
  // Closes the layer and its descendants, running the descendants' dismiss callbacks.
  static void close_layer(LayerId id, ui::Window& window, ui::App& app);
};

// Behaves as its child, publishing `layer` while the child is laid out, so overlays
// rendered inside learn the layer they were opened from. Layer 0 stands for none.
class LayerScope final : public ui::Element {
 public:
  LayerScope(LayerId layer, ui::AnyElement child) : layer_(layer), child_(std::move(child)) {}
  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
  void prepaint(const ui::Bounds& bounds, ui::Window& window, ui::App& app) override;
  void paint(const ui::Bounds& bounds, ui::Window& window, ui::App& app) override;

 private:
  LayerId layer_;
  ui::AnyElement child_;
};

} // namespace kelvane::overlay::dialog
