// Laying out the rows of a virtual list, each on its own, once the list knows its width.
#pragma once

#include <ui/element.hpp>
#include <ui/window.hpp>

#include "window/window_state.hpp"

namespace ui::detail {

// Lays `row` out as a root of its own at `width` (and `height` when given; else its
// content's) and returns its layout node. Only after the window's own layout, in prepaint.
inline LayoutId layout_row(Window& window, App& app, AnyElement& row, float width,
                           std::optional<float> height = std::nullopt) {
  Window::State& s = window.state();
  LayoutId child = row.request_layout(window, app);
  LayoutStyle frame;
  frame.flex_direction = FlexDirection::Column;
  frame.width = px(width);
  if (height) frame.height = px(*height);
  LayoutId root = s.layout.request_layout(frame, std::span(&child, 1));
  s.layout.compute_layout(root,
                          {AvailableSpace::definite(width),
                           height ? AvailableSpace::definite(*height) : AvailableSpace::max_content()},
                          s.rem);
  return child;
}

// A padding length in px; fractions are of the box's width, as in CSS.
inline float resolve_padding(Length length, float width, float rem) {
  switch (length.kind) {
  case Length::Kind::Px:
    return length.value;
  case Length::Kind::Rems:
    return length.value * rem;
  case Length::Kind::Fraction:
    return length.value * width;
  case Length::Kind::Auto:
    return 0;
  }
  return 0;
}

// The content box of a laid-out box of `style`: inside its padding and border.
inline Edges<float> content_insets(const LayoutStyle& style, float width, float rem) {
  return {resolve_padding(style.padding.top, width, rem) + style.border.top,
          resolve_padding(style.padding.right, width, rem) + style.border.right,
          resolve_padding(style.padding.bottom, width, rem) + style.border.bottom,
          resolve_padding(style.padding.left, width, rem) + style.border.left};
}

// The laid-out height of a row's node.
inline float row_height(Window& window, LayoutId row) {
  return window.state().layout.bounds(row).size.height;
}

} // namespace ui::detail
