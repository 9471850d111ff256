// ui/widgets/scrollbar.hpp: a scrollbar for a scroll container or a virtual list.
//
// scrollbar(handle, axis) follows a ScrollHandle (an overflow_*_scroll container's), a
// UniformListScrollHandle or a ListState. It is a track laid over the right edge
// (vertical) or the bottom edge (horizontal) of its parent, which should be relative,
// with a thumb whose length shows how much of the content is in view. Dragging the
// thumb scrolls (it holds the pointer while dragged, even outside the window); pressing
// the track beside the thumb pages toward the press. It shows only when there is
// something to scroll, and then:
//   Always     always;
//   Hover      while the pointer is over it or it is dragged;
//   Scrolling  while the content moves and for the theme's scrollbar_hide_delay after,
//              or while hovered or dragged.
// The theme's scrollbar_always_visible makes every scrollbar Always.
#pragma once

#include <memory>
#include <optional>

#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/elements/list.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/input.hpp>
#include <ui/interactive.hpp>

namespace ui::widgets {

enum class Axis : std::uint8_t { Vertical, Horizontal };
enum class ScrollbarVisibility : std::uint8_t { Always, Hover, Scrolling };

struct ScrollbarStyle {
  std::optional<Hsla> thumb;          // none: the theme's muted_foreground at half alpha
  std::optional<Hsla> thumb_hover;    // none: muted_foreground
  std::optional<Hsla> thumb_dragging; // none: foreground at half alpha
  float width = 6;
  float hover_width = 9;
  float inset = 3;
  float min_thumb_length = 60;
};

namespace detail {
struct ScrollbarDrag;
} // namespace detail

class Scrollbar final : public Element {
 public:
  Scrollbar(ScrollHandle handle, Axis axis) : handle_(std::move(handle)), axis_(axis) {}

  Scrollbar&& visibility(ScrollbarVisibility v) && {
    visibility_ = v;
    return std::move(*this);
  }
  Scrollbar&& style(ScrollbarStyle s) && {
    style_ = s;
    return std::move(*this);
  }
  // Two scrollbars under one parent need ids of their own.
  Scrollbar&& id(ElementId id) && {
    id_ = std::move(id);
    return std::move(*this);
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  ScrollHandle handle_;
  Axis axis_;
  ScrollbarVisibility visibility_ = ScrollbarVisibility::Scrolling;
  ScrollbarStyle style_;
  ElementId id_{"scrollbar"};
  Interactivity interactivity_;
  std::optional<Hitbox> hitbox_;
  std::shared_ptr<detail::ScrollbarDrag> drag_;
  bool shown_ = false;
};

inline Scrollbar scrollbar(const ScrollHandle& handle, Axis axis) {
  return Scrollbar(handle, axis);
}
inline Scrollbar scrollbar(const UniformListScrollHandle& handle, Axis axis) {
  return Scrollbar(handle.scroll_handle(), axis);
}
inline Scrollbar scrollbar(const ListState& state, Axis axis) {
  return Scrollbar(state.scroll_handle(), axis);
}

} // namespace ui::widgets
