/*
 * Places its children so that the chosen corner of their box lands on a given point. Layout takes
 * the element out of the flow, prepaint moves all children by one common offset, and paint draws
 * them.
 */
#include <ui/elements/anchored.hpp>

#include <ui/window.hpp>

namespace ui {

LayoutId Anchored::request_layout(Window& window, App& app) {
  child_layouts_.clear();
  child_layouts_.reserve(children_.size());
  for (AnyElement& child : children_)
    child_layouts_.push_back(child.request_layout(window, app));
  LayoutStyle style;
  style.position = Position::Absolute;
  return window.request_layout(style, child_layouts_);
}

void Anchored::prepaint(const Bounds& bounds, Window& window, App& app) {
  // Without a position the anchor is where layout put the element. For TopRight, a target x of 300
  // and a width of 120 put the left edge at 180.
  Point target = position_.value_or(bounds.origin) + offset_;
  switch (corner_) {
  case Corner::TopLeft:
    break;
  case Corner::TopRight:
    target.x -= bounds.size.width;
    break;
  case Corner::BottomLeft:
    target.y -= bounds.size.height;
    break;
  case Corner::BottomRight:
    target.x -= bounds.size.width;
    target.y -= bounds.size.height;
    break;
  }
  const Point shift = target - bounds.origin;
  window.with_element_offset(shift, [&] {
    for (AnyElement& child : children_)
      child.prepaint(window, app);
  });
}

void Anchored::paint(const Bounds&, Window& window, App& app) {
  for (AnyElement& child : children_)
    child.paint(window, app);
}

} // namespace ui
