// Where moving playing bars are drawn by the one overlay instead of by their views.
//
// A view that shows moving bars places an empty anchor element; the anchor records its
// painted bounds and the clip in force in Anchors, under the view's entity id. The view
// removes its entry at the start of each render, so an anchor it no longer draws vanishes
// from the overlay in the same frame. BarsOverlay, drawn over the window's content, paints
// the bars at every recorded rectangle. Main thread only.
#pragma once

#include <unordered_map>
#include <vector>

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/entity_id.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>
#include <ui/window.hpp>

namespace tembro::views::bars_overlay {

struct AnchorRect {
  ui::Bounds bounds;
  ui::ContentMask mask;
};

// An application global: view entity id -> its anchors.
struct Anchors {
  std::unordered_map<std::uint64_t, std::vector<AnchorRect>> rects;

  // Drops the view's entry; nothing when the global or the entry is missing.
  static void remove(ui::EntityId view, ui::App& app);
  // Adds a rectangle to the view's entry unless an equal one is there.
  static void record(ui::EntityId view, AnchorRect rect, ui::App& app);
  bool empty() const;
};

// The empty 14 x 14 px element whose paint records itself for the view being drawn.
ui::AnyElement anchor_element();

// The overlay's drawing: one full-size absolute canvas that paints the bars at every
// anchor, moving while the window is active and motion is not reduced.
ui::AnyElement overlay_canvas();

} // namespace tembro::views::bars_overlay
