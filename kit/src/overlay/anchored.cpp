/*
 * Places a group of children next to an anchor rectangle. Layout runs first and records the
 * children's ids; prepaint then measures their union, asks for a placement and shifts them there,
 * and paint draws them.
 */
#include <kelvane/overlay/anchored.hpp>

#include <algorithm>
#include <limits>

#include <ui/window.hpp>

namespace kelvane::overlay {

ui::LayoutId Anchored::request_layout(ui::Window& window, ui::App& app) {
  // Ids from an earlier layout would otherwise be measured too.
  child_layouts_.clear();
  for (ui::AnyElement& child : children_) child_layouts_.push_back(child.request_layout(window, app));
  ui::LayoutStyle style;
  // Absolute position takes the group out of its parent's flow. The viewport width gives the
  // children room beyond a narrow parent, and start alignment keeps them from being stretched to
  // it.
  style.position = ui::Position::Absolute;
  style.flex_direction = ui::FlexDirection::Column;
  style.align_items = ui::AlignItems::Start;
  style.width = ui::px(window.viewport_size().width);
  return window.request_layout(style, child_layouts_);
}

void Anchored::prepaint(const ui::Bounds&, ui::Window& window, ui::App& app) {
  if (child_layouts_.empty()) return;
  // The union starts from the extreme corners on both sides, so children laid out at
  // negative window coordinates measure right.
  constexpr float kMax = std::numeric_limits<float>::max();
  ui::Point lo{kMax, kMax};
  ui::Point hi{-kMax, -kMax};
  // Layout bounds come in window coordinates already (the deferred origin included).
  for (ui::LayoutId id : child_layouts_) {
    const ui::Bounds b = window.layout_bounds(id);
    lo.x = std::min(lo.x, b.left());
    lo.y = std::min(lo.y, b.top());
    hi.x = std::max(hi.x, b.right());
    hi.y = std::max(hi.y, b.bottom());
  }
  const ui::Size panel{hi.x - lo.x, hi.y - lo.y};
  const ui::Bounds viewport{{0, 0}, window.viewport_size()};
  const Placement placed = compute_placement(anchor_ ? *anchor_ : ui::Bounds{}, panel, viewport, options_);
  const ui::Bounds final_bounds{{placed.x, placed.y}, panel};
  // Called before the children's prepaint, so they can already use what the callback stored.
  if (on_placed_) on_placed_(final_bounds, placed.align, placed.side, window, app);
  if (block_pointer_) window.insert_hitbox(final_bounds, ui::HitboxBehavior::BlockMouse);
  // Children laid out from (0, 40) and placed at (100, 60) are moved by (100, 20).
  const ui::Point shift{placed.x - lo.x, placed.y - lo.y};
  if (shift.x == 0 && shift.y == 0) {
    for (ui::AnyElement& child : children_) child.prepaint(window, app);
  } else {
    window.with_element_offset(shift, [&] {
      for (ui::AnyElement& child : children_) child.prepaint(window, app);
    });
  }
}

void Anchored::paint(const ui::Bounds&, ui::Window& window, ui::App& app) {
  for (ui::AnyElement& child : children_) child.paint(window, app);
}

} // namespace kelvane::overlay
