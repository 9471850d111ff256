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
  // Asks for the frame's pixels as BGRA bytes, the layout an X window of 24 or 32 bits
  // takes them in on a little-endian machine, so that reading them back for the window
  // is a plain copy. Falls back to RGBA where the driver cannot draw into BGRA. Takes
  // effect at the next bind, which then holds no frame.
  explicit RetainedFrame(bool bgra = false) : want_bgra_(bgra) {}
  // Binds the frame's framebuffer at width × height device pixels for drawing. Answers
  // whether it still holds the last frame: false after a resize, after forget() and the
  // first time.
  [[nodiscard]] Result<bool> bind(std::uint32_t width, std::uint32_t height);
  // Its pixels no longer stand for the last frame (a draw into it failed).
  void forget() { kept_ = false; }
  // Copies the whole frame into framebuffer 0 and leaves that one bound.
  void copy_to_window();
  // Whether the pixels are kept as BGRA bytes (known after the first bind).
  bool bgra() const { return bgra_; }

 private:
  Framebuffer framebuffer_;
  Renderbuffer color_;
  Texture bgra_color_;
  bool want_bgra_ = false;
  bool bgra_ = false;
  std::uint32_t width_ = 0, height_ = 0;
  bool kept_ = false;
};

} // namespace ui::gl
