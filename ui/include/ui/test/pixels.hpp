// ui/test/pixels.hpp: frames rendered by the real GL renderer and read back, and colour
// checks at chosen points.
//
// Rendering needs an OpenGL ES 3 context on Mesa's surfaceless EGL platform. Where
// there is none, a test skips (or fails where TEMBRO_REQUIRE_GL=1, see require.hpp):
//
//   UI_SKIP_WITHOUT_GL();
//   test::Pixels pixels = window.read_pixels();
//   EXPECT_TRUE(test::PixelNear(pixels, 20, 20, test::rgb8(0x3366cc)));
//
// A check that fails writes the frame as a PNG into the working directory, named after
// the running test, and says where. Tests compare colours at points away from edges
// within ±3 per channel; never glyph edges or whole images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ui/color.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/render/headless.hpp>
#include <ui/scene.hpp>
#include <ui/test/require.hpp>

namespace ui::test {

// RGBA8 rows from top to bottom, premultiplied (plain colours over an opaque background).
using Pixels = RgbaPixels;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
};

constexpr Rgb8 rgb8(std::uint32_t rrggbb) {
  return {static_cast<int>(rrggbb >> 16 & 0xff), static_cast<int>(rrggbb >> 8 & 0xff),
          static_cast<int>(rrggbb & 0xff)};
}
// An opaque colour as 8-bit sRGB.
Rgb8 rgb8(Hsla color);
// `top` with its alpha over the opaque `bottom`, as the renderer blends (in sRGB).
Rgb8 blend(Hsla top, Hsla bottom);

// What two correct renderers may differ by after rounding.
inline constexpr int kPixelTolerance = 3;

// The pixel at (x, y), in device pixels, is within `tolerance` of `expected` in every
// colour channel. On failure the frame is written as a PNG.
::testing::AssertionResult PixelNear(const Pixels& pixels, std::uint32_t x, std::uint32_t y,
                                     Rgb8 expected, int tolerance = kPixelTolerance);

// Why frames cannot be rendered here, or nullopt when they can. Starts the shared
// renderer on first use.
std::optional<std::string> gl_unavailable();

// Renders a scene for a viewport of `size` at `scale` on `background`, with one
// renderer shared by the whole test program (software GL is slow to start).
[[nodiscard]] Result<Pixels> render_scene(const Scene& scene, Size size, float scale,
                                          Hsla background);
// The renderer behind render_scene and TestWindow::read_pixels; aborts without GL.
Renderer& shared_renderer();

// Writes the frame as a PNG; false when it cannot.
bool write_png(const Pixels& pixels, const std::filesystem::path& file);

} // namespace ui::test

#define UI_SKIP_WITHOUT_GL()                                                                       \
  do {                                                                                             \
    if (std::optional<std::string> ui_gl_reason = ::ui::test::gl_unavailable())                    \
      UI_SKIP_OR_FAIL(*ui_gl_reason);                                                              \
  } while (false)
