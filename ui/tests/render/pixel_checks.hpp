// Shared by the rendering tests: colour checks at chosen points with a tolerance (from
// the test harness, ui/test/pixels.hpp), and a fixture with one headless renderer per
// test suite that writes a PNG of the frame when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <ui/render/headless.hpp>
#include <ui/scene.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/require.hpp>

namespace ui::render_test {

using test::PixelNear;
using test::Rgb8;
using test::rgb8;

inline constexpr int kTolerance = test::kPixelTolerance;

inline bool near(const RgbaPixels& pixels, std::uint32_t x, std::uint32_t y, Rgb8 expected,
                 int tolerance = kTolerance) {
  const auto p = pixels.at(x, y);
  return std::abs(p[0] - expected.r) <= tolerance && std::abs(p[1] - expected.g) <= tolerance &&
         std::abs(p[2] - expected.b) <= tolerance;
}

// The sum of the colour channels: a measure of how bright a pixel is.
inline int brightness(const RgbaPixels& pixels, std::uint32_t x, std::uint32_t y) {
  const auto p = pixels.at(x, y);
  return p[0] + p[1] + p[2];
}

// A fixture that shares one headless renderer between the tests of a suite (software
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
    if (!renderer_) UI_SKIP_OR_FAIL(skip_reason_);
  }

  void TearDown() override {
    if (HasFailure() && last_.width > 0) {
      const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::filesystem::path file =
          std::filesystem::current_path() /
          fmt::format("{}.{}.png", info->test_suite_name(), info->name());
      if (test::write_png(last_, file)) std::fprintf(stderr, "frame written to %s\n", file.c_str());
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
