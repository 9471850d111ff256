// The last frame a window drew, kept in a framebuffer of its own.
//
// A window's back buffer holds nothing defined after a swap, so a frame that draws only
// what changed since the last one cannot draw there. It draws here instead, over the
// pixels the last frame left, and the whole frame is then copied to the back buffer.
// Needs the window's context to be current for every call, the destructor included.
#pragma once

#include <cstdint>

#include <ui/error.hpp>

#include "render/gl/gl.hpp"

namespace ui::gl {

class RetainedFrame {
 public:
  // Binds the frame's framebuffer at width × height device pixels for drawing. Answers
  // whether it still holds the last frame: false after a resize, after forget() and the
  // first time.
  [[nodiscard]] Result<bool> bind(std::uint32_t width, std::uint32_t height);
  // Its pixels no longer stand for the last frame (a draw into it failed).
  void forget() { kept_ = false; }
  // Copies the whole frame into framebuffer 0 and leaves that one bound.
  void copy_to_window();

 private:
  Framebuffer framebuffer_;
  Renderbuffer color_;
  std::uint32_t width_ = 0, height_ = 0;
  bool kept_ = false;
};

} // namespace ui::gl
