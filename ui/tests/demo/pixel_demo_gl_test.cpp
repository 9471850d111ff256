// The M2 demo's window, with a second row holding a 135° two-stop gradient, a 24 px SVG
// icon tinted by its text colour and an encoded image with 8 px corners, built from
// real elements and drawn by the GL renderer. Colours are checked within ±3 at points
// away from text and edges: the fills' centres, the shadow's halo 4 px below the quad,
// the background just outside a rounded corner, the icon's centre and the gradient's
// two ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/memory_assets.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/png.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "demo_scene.hpp"

namespace {

using namespace ui;

const Hsla kBackground = rgb(0xeeeeee);
const Hsla kAvatar = rgb(0x3366cc); // the demo row's avatar
const Hsla kTint = rgb(0xcc3300);
const Hsla kCover = rgb(0x22aa55);
const Hsla kFrom = rgb(0xffcc00);
const Hsla kTo = rgb(0x0044ff);
constexpr float kGradientAngle = 135;

constexpr const char* kDot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<circle cx="12" cy="12" r="10" fill="black"/></svg>)";

std::shared_ptr<const EncodedImage> cover_png() {
  const Rgba c = kCover.to_rgba();
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 8 * 8; ++i) {
    for (float channel : {c.r, c.g, c.b})
      rgb.push_back(static_cast<std::uint8_t>(std::lround(channel * 255)));
  }
  return std::make_shared<EncodedImage>(
      EncodedImage::make(test::encode_png(8, 8, 3, rgb), ImageFormat::Png));
}

struct Demo {
  std::shared_ptr<const EncodedImage> cover;

  Div render(Window&, Context<Demo>&) {
    return div()
        .id("root")
        .flex_col()
        .h_full()
        .p(rems(1))
        .bg(kBackground)
        .child(demo::demo_row())
        .child(div()
                   .id("extras")
                   .flex_row()
                   .gap(px(16))
                   .m_t(px(16))
                   .child(div()
                              .id("gradient")
                              .size(px(48))
                              .bg(linear_gradient(kGradientAngle, stop(kFrom, 0), stop(kTo, 1))))
                   .child(div().text_color(kTint).child(
                       svg().id("icon").path("icons/dot.svg").size(px(24))))
                   .child(img(cover).id("cover").size(px(48)).rounded(px(8))));
  }
};

std::uint32_t px_of(float logical) {
  return static_cast<std::uint32_t>(std::floor(logical));
}

// The gradient's colour at the centre of a device pixel, as CSS defines a linear
// gradient: the line through the box's centre at the angle, its ends where the lines
// perpendicular to it through the corners cross it.
test::Rgb8 gradient_at(const Bounds& box, std::uint32_t x, std::uint32_t y) {
  const float angle = kGradientAngle * 3.14159265f / 180;
  const float dx = std::sin(angle), dy = -std::cos(angle);
  const float length = std::abs(box.size.width * dx) + std::abs(box.size.height * dy);
  const Point c = box.center();
  const float t = std::clamp(0.5f + ((static_cast<float>(x) + 0.5f - c.x) * dx +
                                     (static_cast<float>(y) + 0.5f - c.y) * dy) /
                                        length,
                             0.0f, 1.0f);
  const Rgba from = kFrom.to_rgba(), to = kTo.to_rgba();
  auto mix = [t](float a, float b) {
    return static_cast<int>(std::lround((a + (b - a) * t) * 255));
  };
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

// The alpha of a shadow blurred by a Gaussian of deviation sigma, straight below a
// wide box whose bottom edge is `below` pixels above the point.
float shadow_alpha_below(float alpha, float below, float height, float sigma) {
  auto phi = [](float z) { return 0.5f * (1 + std::erf(z / std::sqrt(2.0f))); };
  return alpha * (phi(-below / sigma) - phi(-(below + height) / sigma));
}

TEST(M3Demo, DrawsTheSceneWithTheExpectedColours) {
  UI_SKIP_WITHOUT_GL();
  test::TestApp app;
  auto assets = std::make_unique<test::MemoryAssets>();
  assets->add("icons/dot.svg", kDot);
  app.set_asset_source(std::move(assets));
  auto window = app.open_window<Demo>({400, 300}, [](Window&, App& cx) {
    return cx.new_entity<Demo>([](Context<Demo>&) { return Demo{cover_png()}; });
  });
  // The image was decoded in the background and the window drew it when it came.
  const test::Pixels pixels = window.read_pixels();
  ASSERT_EQ(pixels.width, 400u);
  ASSERT_EQ(pixels.height, 300u);

  const Bounds avatar = window.bounds_of("avatar");
  const Bounds quad = window.bounds_of("quad");
  const Bounds gradient = window.bounds_of("gradient");
  const Bounds icon = window.bounds_of("icon");
  const Bounds cover = window.bounds_of("cover");
  ASSERT_EQ(icon.size, (Size{24, 24}));

  // Fills at their centres.
  EXPECT_TRUE(test::PixelNear(pixels, px_of(avatar.center().x), px_of(avatar.center().y),
                              test::rgb8(kAvatar)));
  EXPECT_TRUE(
      test::PixelNear(pixels, px_of(quad.center().x), px_of(quad.center().y), test::rgb8(white())));
  EXPECT_TRUE(test::PixelNear(pixels, px_of(cover.center().x), px_of(cover.center().y),
                              test::rgb8(kCover)));

  // The shadow's halo 4 px below the quad: offset 2 px down, blur 8 (σ = 4).
  const std::uint32_t halo_y = px_of(quad.bottom()) + 4;
  const float below = static_cast<float>(halo_y) + 0.5f - (quad.bottom() + 2);
  const float alpha = shadow_alpha_below(0.2f, below, quad.size.height, 4);
  EXPECT_GT(alpha, 0.04f); // a halo worth finding
  EXPECT_TRUE(test::PixelNear(pixels, px_of(quad.center().x), halo_y,
                              test::blend(black().opacity(alpha), kBackground)));

  // Just outside the image's rounded top-left corner is the background; just inside the
  // rounding, the image.
  EXPECT_TRUE(test::PixelNear(pixels, px_of(cover.origin.x) + 1, px_of(cover.origin.y) + 1,
                              test::rgb8(kBackground)));
  EXPECT_TRUE(test::PixelNear(pixels, px_of(cover.origin.x) + 4, px_of(cover.origin.y) + 4,
                              test::rgb8(kCover)));

  // The icon's centre, in its text colour.
  EXPECT_TRUE(
      test::PixelNear(pixels, px_of(icon.center().x), px_of(icon.center().y), test::rgb8(kTint)));

  // The gradient's two ends: its first and last device pixels along the diagonal.
  const std::uint32_t left = px_of(gradient.origin.x), top = px_of(gradient.origin.y);
  const std::uint32_t right = left + 47, bottom = top + 47;
  EXPECT_TRUE(test::PixelNear(pixels, left, top, gradient_at(gradient, left, top)));
  EXPECT_TRUE(test::PixelNear(pixels, right, bottom, gradient_at(gradient, right, bottom)));
}

} // namespace
