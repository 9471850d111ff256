// ui/elements/anchored.hpp: an element placed at a point of the window.
//
// anchored().position(p).anchor(corner).offset(o) lays its children out as a box of its
// own (absolutely positioned, so it takes no room in its parent's flow) and places that
// box so that its `corner` sits at p + o, p being in window coordinates; without a
// position, p is where the anchored element itself would stand. The parent's origin
// plays no part. Overlays put it inside deferred().
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <ui/element.hpp>
#include <ui/geometry.hpp>

namespace ui {

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

class Anchored final : public Element {
 public:
  Anchored&& position(Point p) && {
    position_ = p;
    return std::move(*this);
  }
  Anchored&& anchor(Corner corner) && {
    corner_ = corner;
    return std::move(*this);
  }
  Anchored&& offset(Point o) && {
    offset_ = o;
    return std::move(*this);
  }
  template <IntoElement E> Anchored&& child(E&& element) && {
    children_.push_back(into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  template <IntoElement E> Anchored& child(E&& element) & {
    children_.push_back(into_any_element(std::forward<E>(element)));
    return *this;
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  std::optional<Point> position_;
  Corner corner_ = Corner::TopLeft;
  Point offset_{};
  std::vector<AnyElement> children_;
  std::vector<LayoutId> child_layouts_;
};

inline Anchored anchored() {
  return Anchored();
}

} // namespace ui
