// The playing-bars overlay: one entity over the main window's content that draws moving
// bars where views registered anchors, and the Anchors global that holds them.
//
// Anchors maps a view's entity id to the rectangles its anchor elements painted this
// frame (the painted bounds and the content mask in force). A view that places anchors
// removes its own entry at the start of every render, so an anchor that is no longer
// drawn disappears the same frame. The Shell clears every entry when the page shown
// changes. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/entity_id.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>
#include <ui/window.hpp>

namespace tembro::views::bars_overlay {

struct AnchorRect {
  ui::Bounds bounds;
  std::optional<ui::ContentMask> content_mask; // none: nothing clipped it

  friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

struct Anchors {
  std::map<ui::EntityId, std::vector<AnchorRect>> entries;

  // Adds the rectangle under the view unless an equal one is there; creates the global on
  // first use. Changes nothing else (no notification).
  static void add(ui::App& app, ui::EntityId view, AnchorRect rect);
  // Removes the view's entry; nothing when the global or the entry is missing.
  static void remove(ui::App& app, ui::EntityId view);
  // Removes every entry; nothing when the global is missing.
  static void clear(ui::App& app);
  // None when the global is missing.
  static const Anchors* get(const ui::App& app);
};

class BarsOverlay {
 public:
  static ui::Entity<BarsOverlay> make(ui::App& app);

  // Fills the content area without taking pointer input.
  ui::Div render(ui::Window& window, ui::Context<BarsOverlay>& cx);
};

} // namespace tembro::views::bars_overlay
