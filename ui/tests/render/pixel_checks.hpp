// Shared by the rendering tests: one headless renderer per test program, colour checks
// at chosen points with a tolerance, and a PNG of the frame when a test fails.
#pragma once

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <ui/render/headless.hpp>
#include <ui/scene.hpp>

// LeakSanitizer in GCC 12 misreads the dynamic TLS blocks that the GL driver (loaded
// with dlopen) leaves in the main thread, and crashes scanning them at exit. Without
// intercepting __tls_get_addr it skips those blocks and still checks everything else.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace ui::render_test {

struct Rgb8 {
  int r, g, b;
};

constexpr Rgb8 rgb8(std::uint32_t rrggbb) {
  return {static_cast<int>(rrggbb >> 16 & 0xff), static_cast<int>(rrggbb >> 8 & 0xff),
          static_cast<int>(rrggbb & 0xff)};
}

// Within ±3 per channel: what two correct renderers may differ by after rounding.
inline constexpr int kTolerance = 3;

inline ::testing::AssertionResult PixelNear(const RgbaPixels& pixels, std::uint32_t x,
                                            std::uint32_t y, Rgb8 expected,
                                            int tolerance = kTolerance) {
  const auto p = pixels.at(x, y);
  if (std::abs(p[0] - expected.r) <= tolerance && std::abs(p[1] - expected.g) <= tolerance &&
      std::abs(p[2] - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << fmt::format("pixel ({}, {}) is ({}, {}, {}), expected ({}, {}, {}) ±{}", x, y, p[0],
                        p[1], p[2], expected.r, expected.g, expected.b, tolerance);
}

inline bool near(const RgbaPixels& pixels, std::uint32_t x, std::uint32_t y, Rgb8 expected,
                 int tolerance = kTolerance) {
  return static_cast<bool>(PixelNear(pixels, x, y, expected, tolerance));
}

// The sum of the colour channels: a measure of how bright a pixel is.
inline int brightness(const RgbaPixels& pixels, std::uint32_t x, std::uint32_t y) {
  const auto p = pixels.at(x, y);
  return p[0] + p[1] + p[2];
}

// A fixture that shares one headless renderer between the tests of a program (software
// GL is slow to start) and skips them all when EGL cannot give us one.
class RenderTest : public ::testing::Test {
 public:
  static ContentMask whole(Size size) { return ContentMask{Bounds{{0, 0}, size}, std::nullopt}; }

 protected:
  static void SetUpTestSuite() {
    auto made = HeadlessRenderer::create();
    if (made) {
      renderer_ = std::move(*made);
    } else {
      skip_reason_ = made.error().full_text();
    }
  }
  static void TearDownTestSuite() { renderer_.reset(); }

  void SetUp() override {
    if (!renderer_) GTEST_SKIP() << skip_reason_;
  }

  void TearDown() override {
    if (HasFailure() && last_.width > 0) {
      const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::filesystem::path file =
          std::filesystem::current_path() /
          fmt::format("{}.{}.png", info->test_suite_name(), info->name());
      stbi_write_png(file.c_str(), static_cast<int>(last_.width), static_cast<int>(last_.height), 4,
                     last_.rgba8.data(), static_cast<int>(last_.width * 4));
      std::fprintf(stderr, "frame written to %s\n", file.c_str());
    }
  }

  // Renders on a white background unless told otherwise; the frame is kept for the PNG.
  const RgbaPixels& render(const Scene& scene, Size size, float scale = 1,
                           Hsla background = white()) {
    auto pixels = renderer_->render(scene, size, scale, background);
    EXPECT_TRUE(pixels.has_value()) << (pixels ? "" : pixels.error().full_text());
    last_ = pixels ? std::move(*pixels) : RgbaPixels{};
    return last_;
  }

  static Renderer& gpu() { return renderer_->renderer(); }

  static inline std::unique_ptr<HeadlessRenderer> renderer_;
  static inline std::string skip_reason_;
  RgbaPixels last_;
};

} // namespace ui::render_test
