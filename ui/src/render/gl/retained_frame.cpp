#include "render/gl/retained_frame.hpp"

#include <cstring>

#include <fmt/format.h>

namespace ui::gl {

namespace {

// GL_EXT_texture_format_BGRA8888's format, in gl2ext.h, which GLES 3's header leaves out.
constexpr GLenum kBgra = 0x80E1;

bool has_extension(const char* name) {
  const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return all && std::strstr(all, name);
}

} // namespace

Result<bool> RetainedFrame::bind(std::uint32_t width, std::uint32_t height) {
  if (!framebuffer_) {
    framebuffer_ = make_framebuffer();
    color_ = make_renderbuffer();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  if (width != width_ || height != height_) {
    kept_ = false;
    bgra_ = false;
    if (want_bgra_ && has_extension("GL_EXT_texture_format_BGRA8888")) {
      if (!bgra_color_) bgra_color_ = make_texture();
      glBindTexture(GL_TEXTURE_2D, bgra_color_.get());
      glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(kBgra), static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height), 0, kBgra, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glBindTexture(GL_TEXTURE_2D, 0);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             bgra_color_.get(), 0);
      bgra_ = glGetError() == GL_NO_ERROR &&
              glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      if (!bgra_) {
        // Not a colour the driver draws into: the plain layout, and the texture goes.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        bgra_color_ = {};
        want_bgra_ = false;
        take_error();
      }
    }
    if (!bgra_) {
      glBindRenderbuffer(GL_RENDERBUFFER, color_.get());
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                            static_cast<GLsizei>(height));
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                color_.get());
    }
    width_ = width;
    height_ = height;
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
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
