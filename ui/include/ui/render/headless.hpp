// ui/render/headless.hpp: rendering without a display, with the pixels read back.
//
// A HeadlessRenderer owns an OpenGL ES 3 context on Mesa's surfaceless EGL platform
// (software rendering through llvmpipe when there is no GPU), an RGBA8 offscreen
// framebuffer and a Renderer on that context: the same renderer a window uses, so tests
// can check the colours a scene really produces. Main thread only; it makes its context
// current whenever it draws, and makes the context that was current before (a window's)
// current again when it is done.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <ui/color.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/render/renderer.hpp>
#include <ui/scene.hpp>

namespace ui {

// Pixels as RGBA8 rows from top to bottom. Colours are premultiplied by alpha, as the
// renderer blends them (with an opaque background they are plain colours).
struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba8;

  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const; // aborts outside
};

class HeadlessRenderer {
 public:
  // Fails with a Platform error saying which step did not work when EGL, the
  // surfaceless platform or a GLES 3 context is not available.
  [[nodiscard]] static Result<std::unique_ptr<HeadlessRenderer>>
  create(RendererOptions options = {});
  ~HeadlessRenderer();
  HeadlessRenderer(const HeadlessRenderer&) = delete;
  HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

  // Draws the scene for a viewport of `logical_size` at `scale` and waits for the GPU to
  // finish; the framebuffer is ceil(size × scale) device pixels.
  [[nodiscard]] Result<void> draw(const Scene& scene, Size logical_size, float scale,
                                  Hsla background);
  // Draws as above and reads the pixels back.
  [[nodiscard]] Result<RgbaPixels> render(const Scene& scene, Size logical_size, float scale,
                                          Hsla background);

  // Draws `scene` over what the last draw left, through Renderer::draw_changes: the
  // last draw must have been `previous` at this size, scale and background. Reads the
  // pixels back; `drawn`, when given, receives the boxes that were drawn.
  [[nodiscard]] Result<RgbaPixels> render_changes(const Scene& previous, const Scene& scene,
                                                  Size logical_size, float scale, Hsla background,
                                                  std::vector<DeviceRect>* drawn = nullptr);

  Renderer& renderer();

 private:
  struct State;
  explicit HeadlessRenderer(std::unique_ptr<State> state);
  // Draws with our context current, leaving it current.
  Result<void> draw_here(const Scene& scene, Size logical_size, float scale, Hsla background);
  Result<RgbaPixels> read_pixels(); // of our framebuffer, with our context current
  std::unique_ptr<State> state_;
};

} // namespace ui
