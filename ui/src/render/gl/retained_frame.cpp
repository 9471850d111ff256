/*
 * Draws go into an offscreen framebuffer backed by one RGBA8 renderbuffer, which is then blitted
 * to framebuffer 0. The order is bind, draw, copy_to_window; kept_ carries from one bind to the
 * next whether the old pixels can be drawn over.
 */
#include "render/gl/retained_frame.hpp"

#include <fmt/format.h>

namespace ui::gl {

Result<bool> RetainedFrame::bind(std::uint32_t width, std::uint32_t height) {
  if (!framebuffer_) {
    framebuffer_ = make_framebuffer();
    color_ = make_renderbuffer();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  if (width != width_ || height != height_) {
    // Storage allocated anew has undefined contents, so the previous picture is gone.
    kept_ = false;
    glBindRenderbuffer(GL_RENDERBUFFER, color_.get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_.get());
    width_ = width;
    height_ = height;
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // With the sizes zeroed, a retry at the same size allocates storage again instead of skipping
    // it.
    width_ = height_ = 0;
    kept_ = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return tl::unexpected(Error::platform(fmt::format(
        "no {}x{} framebuffer for the window's frame ({})", width, height, take_error())));
  }
  const bool kept = kept_;
  // Whatever the caller draws next is the frame this one holds.
  kept_ = true;
  return kept;
}

void RetainedFrame::copy_to_window() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_.get());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const auto w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace ui::gl
