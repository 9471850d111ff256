// kelvane/toast/stack.hpp: where a window's toast cards go in their stack, and where the
// stack goes in the window.
#pragma once

#include <cstdint>
#include <vector>

#include <kelvane/toast/queue.hpp>
#include <ui/geometry.hpp>

namespace kelvane::toast {

enum class ToastPosition : std::uint8_t {
  TopLeft = 0,
  TopCenter = 1,
  TopRight = 2,
  BottomLeft = 3,
  BottomCenter = 4,
  BottomRight = 5,
};

inline constexpr float kStackMargin = 24; // between the stack and the window's edges
inline constexpr float kCardGap = 12;
inline constexpr float kStackPadding = 12;
inline constexpr float kStackMaxWidth = 420;

struct StackLayout {
  float height = 0;            // of all cards and the gaps between them
  std::vector<float> offsets;  // of each entry's card from the top of the stack, queue order
};

// The oldest card sits nearest the edge the stack is anchored to; unmeasured cards count
// 0 but keep their gap.
StackLayout stack_layout(const std::vector<ToastEntry>& entries, ToastPosition position);

enum class StackCorner : std::uint8_t { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };

struct StackAnchor {
  ui::Point point;    // in window coordinates
  StackCorner corner; // the stack's point placed on it
};
StackAnchor stack_anchor(ToastPosition position, ui::Size viewport, float top_offset);
// The stack's outer width in a window `viewport_width` wide.
float stack_width(float viewport_width);

} // namespace kelvane::toast
