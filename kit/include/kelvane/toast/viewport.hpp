// kelvane/toast/viewport.hpp: the stack of toast cards a window draws above everything.
//
// A window renders one ToastViewport in its root every frame. Each render does the
// queue's housekeeping (timed dismissals, finished exits, one wake-up timer so that this
// happens even when nothing else redraws), lays the cards out with their measured
// heights and animates the stack's height.
#pragma once

#include <kelvane/toast/stack.hpp>
#include <ui/element.hpp>

namespace kelvane::toast {

// Above every dialog and popover layer.
inline constexpr int kToastPriority = 1'000'000;

class ToastViewport {
 public:
  ToastViewport&& position(ToastPosition p) && {
    position_ = p;
    return std::move(*this);
  }
  ToastViewport&& top_offset(float px) && {
    top_offset_ = px;
    return std::move(*this);
  }
  ui::AnyElement render(ui::Window& window, ui::App& app) &&;

 private:
  ToastPosition position_ = ToastPosition::TopRight;
  float top_offset_ = 0;
};

} // namespace kelvane::toast
