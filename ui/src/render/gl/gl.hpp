// Small owners for GL objects and the checks the renderer makes around them. Every
// function here needs the renderer's context to be current.
#pragma once

#include <GLES3/gl3.h>

#include <string>
#include <string_view>
#include <utility>

#include <ui/error.hpp>

namespace ui::gl {

// Owns one GL name; `Delete` frees it. Move-only.
template <void (*Delete)(GLuint)> class Name {
 public:
  Name() = default;
  explicit Name(GLuint name) : name_(name) {}
  Name(Name&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  Name& operator=(Name&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  ~Name() { reset(); }

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void reset() {
    if (name_ != 0) Delete(name_);
    name_ = 0;
  }

 private:
  GLuint name_ = 0;
};

void delete_texture(GLuint name);
void delete_buffer(GLuint name);
void delete_vertex_array(GLuint name);
void delete_program(GLuint name);
void delete_framebuffer(GLuint name);
void delete_renderbuffer(GLuint name);

using Texture = Name<delete_texture>;
using Buffer = Name<delete_buffer>;
using VertexArray = Name<delete_vertex_array>;
using Program = Name<delete_program>;
using Framebuffer = Name<delete_framebuffer>;
using Renderbuffer = Name<delete_renderbuffer>;

Texture make_texture();
Buffer make_buffer();
VertexArray make_vertex_array();
Framebuffer make_framebuffer();
Renderbuffer make_renderbuffer();

// Compiles and links a program; the error names `label` and carries the driver's log.
[[nodiscard]] Result<Program> link_program(std::string_view label, std::string_view vertex,
                                           std::string_view fragment);

// The first pending GL error as text ("GL_OUT_OF_MEMORY"), or empty when there is none.
// Drains every pending error.
std::string take_error();

} // namespace ui::gl
