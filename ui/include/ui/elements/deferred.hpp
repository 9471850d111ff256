// ui/elements/deferred.hpp: an element drawn after the rest of the window, above it.
//
// deferred(child).priority(n) takes no room where it stands. Its child is laid out on its
// own against the window's viewport once the main tree has been, and it is prepainted and
// painted after the main tree, where the deferred element stood (scroll offsets
// included), unclipped by its ancestors. Its hitboxes lie above everything painted
// before it.
//
// Several deferred elements are drawn in the order of (effective priority, nesting
// depth, order of appearance), lowest first. The effective priority of one nested in
// another is the greater of its own and its enclosing one's, so a panel of priority 100
// inside a layer of 120 still paints above that layer.
#pragma once

#include <utility>

#include <ui/element.hpp>

namespace ui {

class Deferred final : public Element {
 public:
  explicit Deferred(AnyElement child) : child_(std::move(child)) {}

  Deferred&& priority(int priority) && {
    priority_ = priority;
    return std::move(*this);
  }
  Deferred& priority(int priority) & {
    priority_ = priority;
    return *this;
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;

 private:
  AnyElement child_;
  int priority_ = 0;
  std::size_t entry_ = 0; // this frame's entry in the window's deferred draws
  bool registered_ = false;
};

template <IntoElement E> Deferred deferred(E&& child) {
  return Deferred(into_any_element(std::forward<E>(child)));
}

} // namespace ui
