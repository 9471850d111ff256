/*
 * Wraps raw GL calls in owners and error values. Each make function asks GL for one name and hands
 * it to an owner whose destructor calls the matching delete function. Programs are built from two
 * sources in one call: both stages are compiled, attached and linked, and the caller gets either
 * an owned program or an error with the driver's log. Errors are read from the context's own
 * flags, so a report covers whatever GL calls ran since the flags were last drained.
 */
#include "render/gl/gl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace ui::gl {

// `Name` takes a function of one GLuint as its template argument, while GL deletes arrays of
// names; hence the count of 1 and the address of the parameter.
void delete_texture(GLuint name) {
  glDeleteTextures(1, &name);
}
void delete_buffer(GLuint name) {
  glDeleteBuffers(1, &name);
}
void delete_vertex_array(GLuint name) {
  glDeleteVertexArrays(1, &name);
}
void delete_program(GLuint name) {
  glDeleteProgram(name);
}
void delete_framebuffer(GLuint name) {
  glDeleteFramebuffers(1, &name);
}
void delete_renderbuffer(GLuint name) {
  glDeleteRenderbuffers(1, &name);
}

// The name starts at 0, so if GL writes none the owner is empty and frees nothing.
Texture make_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return Texture(name);
}
Buffer make_buffer() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  return Buffer(name);
}
VertexArray make_vertex_array() {
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  return VertexArray(name);
}
Framebuffer make_framebuffer() {
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  return Framebuffer(name);
}
Renderbuffer make_renderbuffer() {
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  return Renderbuffer(name);
}

namespace {

// GL's length counts the closing null and is 0 when there is no log. The buffer has at least one
// zeroed byte, so an empty log reads as an empty string.
std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<std::size_t>(std::max(length, 1)));
  glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
  return text.data();
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<std::size_t>(std::max(length, 1)));
  glGetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, text.data());
  return text.data();
}

// On success the caller owns the raw shader name and must delete it; on failure it is already
// deleted.
Result<GLuint> compile(std::string_view label, GLenum stage, std::string_view source) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.data();
  // The length is passed explicitly because a string_view need not end in a null.
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = shader_log(shader);
    glDeleteShader(shader);
    return tl::unexpected(
        Error::platform(fmt::format("{} {} shader does not compile: {}", label,
                                    stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log)));
  }
  return shader;
}

} // namespace

Result<Program> link_program(std::string_view label, std::string_view vertex,
                             std::string_view fragment) {
  auto vs = compile(label, GL_VERTEX_SHADER, vertex);
  if (!vs) return tl::unexpected(std::move(vs.error()));
  auto fs = compile(label, GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    // The vertex shader is a bare name without an owner, so this early return has to free it by
    // hand.
    glDeleteShader(*vs);
    return tl::unexpected(std::move(fs.error()));
  }
  // Owned before linking, so the failure return below frees the program too, after its log has
  // been read.
  Program program(glCreateProgram());
  glAttachShader(program.get(), *vs);
  glAttachShader(program.get(), *fs);
  glLinkProgram(program.get());
  // The program keeps what it needs; the shader objects can go now.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    return tl::unexpected(Error::platform(
        fmt::format("{} program does not link: {}", label, program_log(program.get()))));
  }
  return program;
}

std::string take_error() {
  std::string first;
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    // Later errors are still fetched but not kept: with GL_INVALID_VALUE and then GL_OUT_OF_MEMORY
    // pending, the result is "GL_INVALID_VALUE" and nothing stays pending.
    if (!first.empty()) continue;
    switch (error) {
    case GL_INVALID_ENUM:
      first = "GL_INVALID_ENUM";
      break;
    case GL_INVALID_VALUE:
      first = "GL_INVALID_VALUE";
      break;
    case GL_INVALID_OPERATION:
      first = "GL_INVALID_OPERATION";
      break;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      first = "GL_INVALID_FRAMEBUFFER_OPERATION";
      break;
    case GL_OUT_OF_MEMORY:
      first = "GL_OUT_OF_MEMORY";
      break;
    default:
      first = fmt::format("GL error 0x{:x}", error);
      break;
    }
  }
  return first;
}

} // namespace ui::gl
