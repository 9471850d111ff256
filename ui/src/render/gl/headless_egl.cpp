// The headless renderer: a GLES 3 context on EGL's surfaceless platform, drawing into
// an RGBA8 renderbuffer.
#include <ui/render/headless.hpp>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "render/gl/gl.hpp"

namespace ui {
namespace {

// eglGetError reports on the latest EGL call of this thread and resets it, so this must run before
// any other EGL call follows the failed one.
std::string egl_error_text(std::string_view what) {
  return fmt::format("{}: EGL error 0x{:x}", what, static_cast<unsigned>(eglGetError()));
}

// The surfaceless display is one per process, shared by every headless renderer and
// initialised on first use. It is never terminated: eglTerminate does not count
// initialisations, so it would pull the display from under other renderers, and it
// unloads Mesa's driver, after which memory that the driver's globals still reach looks
// leaked to leak checkers.
Result<EGLDisplay> surfaceless_display() {
  static EGLDisplay display = EGL_NO_DISPLAY;
  if (display != EGL_NO_DISPLAY) return display;
  // Asked without a display, EGL lists its client extensions, or gives null if it cannot; the null
  // test keeps strstr from reading it.
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client_extensions || !std::strstr(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return tl::unexpected(Error::platform("headless rendering: EGL has no surfaceless platform"));
  }
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) {
    return tl::unexpected(
        Error::platform("headless rendering: eglGetPlatformDisplayEXT is missing"));
  }
  EGLDisplay candidate =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (candidate == EGL_NO_DISPLAY) {
    return tl::unexpected(
        Error::platform(egl_error_text("headless rendering: no surfaceless display")));
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(candidate, &major, &minor)) {
    return tl::unexpected(
        Error::platform(egl_error_text("headless rendering: eglInitialize failed")));
  }
  // Stored only once initialised, so a failed attempt leaves the static empty and the next call
  // tries again from the start.
  display = candidate;
  return display;
}

} // namespace

// Rows are stored top first, four bytes a pixel: at width 10, pixel (3, 2) starts at byte (2 * 10
// + 3) * 4 = 92. An x equal to the width would land in the next row, so out-of-range coordinates
// abort instead. The index is computed in size_t so that large images do not overflow 32 bits.
std::array<std::uint8_t, 4> RgbaPixels::at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) {
    std::fprintf(stderr, "ui: RgbaPixels::at(%u, %u) outside %ux%u pixels\n", x, y, width, height);
    std::abort();
  }
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {rgba8[i], rgba8[i + 1], rgba8[i + 2], rgba8[i + 3]};
}

// The context that was current on this thread when a headless draw began, made current
// again when it ends. A window's toolkit remembers which context it made current and
// skips making it current again (SDL does), so a shot taken between two of its frames
// would otherwise leave the window drawing into our context and over our textures.
class OtherContext {
 public:
  explicit OtherContext(EGLContext ours)
      : display_(eglGetCurrentDisplay()), draw_(eglGetCurrentSurface(EGL_DRAW)),
        read_(eglGetCurrentSurface(EGL_READ)), context_(eglGetCurrentContext()), ours_(ours) {}
  // With no earlier context, or with ours already current, nothing is switched and our context
  // stays current on the thread.
  ~OtherContext() {
    if (context_ != EGL_NO_CONTEXT && context_ != ours_)
      eglMakeCurrent(display_, draw_, read_, context_);
  }
  OtherContext(const OtherContext&) = delete;
  OtherContext& operator=(const OtherContext&) = delete;

 private:
  EGLDisplay display_;
  EGLSurface draw_, read_;
  EGLContext context_;
  EGLContext ours_;
};

// Owns the context and everything made on it, but not the display, which is shared. It may be
// destroyed half built, as when creation fails, so the context is tested before anything is freed.
struct HeadlessRenderer::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  gl::Framebuffer framebuffer;
  gl::Renderbuffer color;
  // The size of the renderbuffer's storage; 0x0 until the first successful draw setup and again
  // after a failed one.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<Renderer> renderer;

  ~State() {
    if (context != EGL_NO_CONTEXT) {
      // A window's context current before stays current after.
      const OtherContext other(context);
      // GL objects are freed on their own context.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
      // Freed by hand because the members' own destructors run after this body, when the context
      // is gone. By then each owner is empty and does nothing.
      renderer.reset();
      color.reset();
      framebuffer.reset();
      // EGL puts off destroying a context while it is current, so it is released first. `other`
      // restores the earlier context at the end of this block, after the destruction.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
  }

  Result<void> make_current() {
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      return tl::unexpected(
          Error::platform(egl_error_text("headless rendering: eglMakeCurrent failed")));
    }
    return {};
  }

  // Makes our context current and binds a framebuffer of w x h pixels. Storage is allocated anew
  // only when the size changes; at the same size the pixels of the last draw survive, which
  // `render_changes` builds on.
  Result<void> prepare(std::uint32_t w, std::uint32_t h) {
    if (auto current = make_current(); !current) return current;
    if (!framebuffer) {
      framebuffer = gl::make_framebuffer();
      color = gl::make_renderbuffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    if (w != width || h != height) {
      glBindRenderbuffer(GL_RENDERBUFFER, color.get());
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(w),
                            static_cast<GLsizei>(h));
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.get());
      width = w;
      height = h;
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // Forgetting the size makes the next call allocate again, even for the same size, and makes
      // `render_changes` refuse to build on this target.
      width = height = 0;
      return tl::unexpected(Error::platform(fmt::format(
          "headless rendering: no {}x{} RGBA8 framebuffer ({})", w, h, gl::take_error())));
    }
    return {};
  }
};

Result<std::unique_ptr<HeadlessRenderer>> HeadlessRenderer::create(RendererOptions options) {
  // Holds each resource as soon as it exists, so every early return below cleans up through its
  // destructor.
  auto state = std::make_unique<State>();
  auto display = surfaceless_display();
  if (!display) return tl::unexpected(std::move(display.error()));
  state->display = *display;

  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    return tl::unexpected(Error::platform(egl_error_text("headless rendering: no GLES API")));
  }
  // No config and no surface: the context only ever draws into our own framebuffer.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                               EGL_NONE};
  state->context = eglCreateContext(state->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (state->context == EGL_NO_CONTEXT) {
    return tl::unexpected(Error::platform(egl_error_text("headless rendering: no GLES 3 context")));
  }
  // Declared after `state`, so on a failed return it goes first and puts the earlier context back;
  // the state's destructor then switches to ours and back once more.
  const OtherContext other(state->context);
  if (auto current = state->make_current(); !current) {
    return tl::unexpected(std::move(current.error()));
  }
  auto renderer = Renderer::create(options);
  if (!renderer) return tl::unexpected(std::move(renderer.error()));
  state->renderer = std::move(*renderer);
  return std::unique_ptr<HeadlessRenderer>(new HeadlessRenderer(std::move(state)));
}

HeadlessRenderer::HeadlessRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where `State` is a complete type, as unique_ptr needs in order to delete it.
HeadlessRenderer::~HeadlessRenderer() = default;

// Does not make the context current. The reference lasts as long as this object, and `create`
// hands out no object without a renderer.
Renderer& HeadlessRenderer::renderer() {
  return *state_->renderer;
}

Result<void> HeadlessRenderer::draw(const Scene& scene, Size logical_size, float scale,
                                    Hsla background) {
  const OtherContext other(state_->context);
  return draw_here(scene, logical_size, scale, background);
}

// The shared part of `draw` and `render`. It leaves our context current and our framebuffer bound,
// so the caller must hold an `OtherContext` around it.
Result<void> HeadlessRenderer::draw_here(const Scene& scene, Size logical_size, float scale,
                                         Hsla background) {
  // Rounded up so that a partly covered last pixel still has a place: 101 logical units at scale
  // 1.5 are 151.5, so 152 pixels.
  const auto width = static_cast<std::uint32_t>(std::ceil(logical_size.width * scale));
  const auto height = static_cast<std::uint32_t>(std::ceil(logical_size.height * scale));
  if (width == 0 || height == 0) {
    return tl::unexpected(
        Error::platform(fmt::format("headless rendering: nothing to draw into at {}x{}",
                                    logical_size.width, logical_size.height)));
  }
  if (auto prepared = state_->prepare(width, height); !prepared) return prepared;
  if (auto drawn = state_->renderer->draw(scene, width, height, scale, background); !drawn) {
    return drawn;
  }
  // Waits until GL has carried out the drawing, so the pixels are complete when this returns.
  glFinish();
  return {};
}

Result<RgbaPixels> HeadlessRenderer::render(const Scene& scene, Size logical_size, float scale,
                                            Hsla background) {
  const OtherContext other(state_->context);
  // Calls `draw_here` and not `draw`, whose own guard would put the other context back before the
  // pixels are read.
  if (auto drawn = draw_here(scene, logical_size, scale, background); !drawn) {
    return tl::unexpected(std::move(drawn.error()));
  }
  return read_pixels();
}

// Redraws only what differs between the two scenes, over the pixels the last draw left. `previous`
// must therefore be the scene that draw showed, at the same scale and background; only the pixel
// size is checked here.
Result<RgbaPixels> HeadlessRenderer::render_changes(const Scene& previous, const Scene& scene,
                                                    Size logical_size, float scale, Hsla background,
                                                    std::vector<DeviceRect>* drawn) {
  const OtherContext other(state_->context);
  const auto width = static_cast<std::uint32_t>(std::ceil(logical_size.width * scale));
  const auto height = static_cast<std::uint32_t>(std::ceil(logical_size.height * scale));
  if (width != state_->width || height != state_->height) {
    return tl::unexpected(
        Error::platform(fmt::format("headless rendering: the last draw was {}x{}, not {}x{}",
                                    state_->width, state_->height, width, height)));
  }
  if (auto prepared = state_->prepare(width, height); !prepared) {
    return tl::unexpected(std::move(prepared.error()));
  }
  auto changed = state_->renderer->draw_changes(previous, scene, width, height, scale, background);
  if (!changed) return tl::unexpected(std::move(changed.error()));
  // Filled before the pixels are read, so the caller has the redrawn areas even if reading fails;
  // null means they are not wanted.
  if (drawn) *drawn = *changed;
  glFinish();
  return read_pixels();
}

// Needs our context current and our framebuffer bound, as the draw before it leaves them.
Result<RgbaPixels> HeadlessRenderer::read_pixels() {
  RgbaPixels pixels{state_->width, state_->height, {}};
  pixels.rgba8.resize(std::size_t{pixels.width} * pixels.height * 4);
  // Rows of four-byte pixels are always a multiple of 4 long, so this alignment adds no padding
  // and the buffer's size is exact.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(pixels.width), static_cast<GLsizei>(pixels.height),
               GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba8.data());
  if (std::string error = gl::take_error(); !error.empty()) {
    return tl::unexpected(
        Error::platform(fmt::format("headless rendering: cannot read pixels: {}", error)));
  }
  // GL's rows start at the bottom; the scene's start at the top.
  const std::size_t stride = std::size_t{pixels.width} * 4;
  std::vector<std::uint8_t> row(stride);
  // Swaps rows from the outside in, up to the middle: of 5 rows, 0 and 4 then 1 and 3 trade
  // places, and row 2 stays. Running over the full height would swap everything back.
  for (std::uint32_t y = 0; y < pixels.height / 2; ++y) {
    std::uint8_t* top = &pixels.rgba8[y * stride];
    std::uint8_t* bottom = &pixels.rgba8[(pixels.height - 1 - y) * stride];
    std::memcpy(row.data(), top, stride);
    std::memcpy(top, bottom, stride);
    std::memcpy(bottom, row.data(), stride);
  }
  return pixels;
}

} // namespace ui
