/*
 * Pure geometry for the toast stack: the offset of each card within the stack, the point and
 * corner the stack hangs from, and its width. It holds no state, so the same entries and viewport
 * give the same layout.
 */
#include <kelvane/toast/stack.hpp>

#include <algorithm>

namespace kelvane::toast {
namespace {

bool at_top(ToastPosition position) {
  // Depends on the enum's order: the top positions must come no later than TopRight, the bottom
  // ones after it.
  return static_cast<int>(position) <= static_cast<int>(ToastPosition::TopRight);
}

} // namespace

StackLayout stack_layout(const std::vector<ToastEntry>& entries, ToastPosition position) {
  StackLayout layout;
  if (entries.empty()) return layout;
  for (const ToastEntry& e : entries) layout.height += e.height;
  // The early return above matters here, since size() - 1 would wrap around for an empty list.
  layout.height += kCardGap * static_cast<float>(entries.size() - 1);
  layout.offsets.reserve(entries.size());
  float before = 0; // the cards and gaps above (or below) this one
  for (const ToastEntry& e : entries) {
    // The oldest entry sits nearest the anchored edge. For heights 40 and 60 with gap g, top
    // positions give 0 and 40 + g, bottom positions 60 + g and 0.
    layout.offsets.push_back(at_top(position) ? before : layout.height - before - e.height);
    before += e.height + kCardGap;
  }
  return layout;
}

StackAnchor stack_anchor(ToastPosition position, ui::Size viewport, float top_offset) {
  const float top = top_offset + kStackMargin;
  const float bottom = viewport.height - kStackMargin;
  const float right = viewport.width - kStackMargin;
  const float centre = viewport.width * 0.5f;
  switch (position) {
  case ToastPosition::TopLeft:
    return {{kStackMargin, top}, StackCorner::TopLeft};
  case ToastPosition::TopCenter:
    return {{centre, top}, StackCorner::TopCenter};
  case ToastPosition::TopRight:
    return {{right, top}, StackCorner::TopRight};
  case ToastPosition::BottomLeft:
    return {{kStackMargin, bottom}, StackCorner::BottomLeft};
  case ToastPosition::BottomCenter:
    return {{centre, bottom}, StackCorner::BottomCenter};
  case ToastPosition::BottomRight:
    return {{right, bottom}, StackCorner::BottomRight};
  }
  return {{right, top}, StackCorner::TopRight};
}

float stack_width(float viewport_width) {
  // A viewport narrower than both margins gives 0 and not a negative width.
  return std::min(std::max(viewport_width - 2 * kStackMargin, 0.0f), kStackMaxWidth);
}

} // namespace kelvane::toast
