#include <ui/test/pixels.hpp>

#include <ui/render/png.hpp>
#include <ui/test/png.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include <ui/detail/assert.hpp>
#include <ui/test/test_app.hpp>

// LeakSanitizer in GCC 12 misreads the dynamic TLS blocks that the GL driver (loaded
// with dlopen) leaves in the main thread, and crashes scanning them at exit. Without
// intercepting __tls_get_addr it skips those blocks and still checks everything else.
// Every program that renders links this file, through the calls above. Weak, so that
// a program with sanitizer options of its own (the desktop tests) keeps them.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace ui::test {
namespace {

struct SharedRenderer {
  bool tried = false;
  std::unique_ptr<HeadlessRenderer> renderer;
  std::string failure;
};

SharedRenderer& renderer_state() {
  static SharedRenderer state;
  return state;
}

// Starts the renderer on first use.
SharedRenderer& shared() {
  SharedRenderer& state = renderer_state();
  if (!state.tried) {
    state.tried = true;
    auto made = HeadlessRenderer::create();
    if (made) {
      state.renderer = std::move(*made);
    } else {
      state.failure = made.error().full_text();
    }
  }
  return state;
}

// The GL context goes before the program's static objects do, while the driver is whole.
class ReleaseRenderer final : public ::testing::Environment {
 public:
  void TearDown() override { renderer_state().renderer.reset(); }
};
[[maybe_unused]] ::testing::Environment* const kReleaseRenderer =
    ::testing::AddGlobalTestEnvironment(new ReleaseRenderer);

int channel(float value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
}

std::filesystem::path frame_file() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return std::filesystem::current_path() / "frame.png";
  return std::filesystem::current_path() /
         fmt::format("{}.{}.png", info->test_suite_name(), info->name());
}

} // namespace

Rgb8 rgb8(Hsla color) {
  const Rgba c = color.to_rgba();
  return {channel(c.r), channel(c.g), channel(c.b)};
}

Rgb8 blend(Hsla top, Hsla bottom) {
  const Rgba t = top.to_rgba();
  const Rgba b = bottom.to_rgba();
  auto mix = [&](float over, float under) { return channel(over * t.a + under * (1 - t.a)); };
  return {mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b)};
}

::testing::AssertionResult PixelNear(const Pixels& pixels, std::uint32_t x, std::uint32_t y,
                                     Rgb8 expected, int tolerance) {
  if (x >= pixels.width || y >= pixels.height) {
    return ::testing::AssertionFailure() << fmt::format("pixel ({}, {}) is outside the {}x{} frame",
                                                        x, y, pixels.width, pixels.height);
  }
  const auto p = pixels.at(x, y);
  if (std::abs(p[0] - expected.r) <= tolerance && std::abs(p[1] - expected.g) <= tolerance &&
      std::abs(p[2] - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  const std::filesystem::path file = frame_file();
  const bool written = test::write_png(pixels, file);
  return ::testing::AssertionFailure()
         << fmt::format("pixel ({}, {}) is ({}, {}, {}), expected ({}, {}, {}) ±{}; {}", x, y, p[0],
                        p[1], p[2], expected.r, expected.g, expected.b, tolerance,
                        written ? "frame written to " + file.string() : "frame not written");
}

std::optional<std::string> gl_unavailable() {
  SharedRenderer& state = shared();
  if (state.renderer) return std::nullopt;
  return "no OpenGL ES 3 on surfaceless EGL: " + state.failure;
}

Result<Pixels> render_scene(const Scene& scene, Size size, float scale, Hsla background) {
  SharedRenderer& state = shared();
  if (!state.renderer) return tl::unexpected(Error::platform(*gl_unavailable()));
  return state.renderer->render(scene, size, scale, background);
}

Renderer& shared_renderer() {
  SharedRenderer& state = shared();
  if (!state.renderer) ui::detail::fatal(*gl_unavailable());
  return state.renderer->renderer();
}

bool write_png(const Pixels& pixels, const std::filesystem::path& file) {
  return ui::write_png(pixels, file);
}

std::vector<std::byte> encode_png(int width, int height, int channels,
                                  std::span<const std::uint8_t> pixels) {
  return ui::encode_png(width, height, channels, pixels);
}

namespace internal {

// Here rather than with the rest of TestWindow, so that only programs that render link
// the renderer's sanitizer options above.
Pixels read_pixels(const Window& window, Hsla background) {
  Result<Pixels> pixels =
      render_scene(window.last_scene(), window.viewport_size(), window.scale_factor(), background);
  if (!pixels) {
    ADD_FAILURE() << "read_pixels: " << pixels.error().full_text();
    return {};
  }
  return std::move(*pixels);
}

} // namespace internal

} // namespace ui::test
