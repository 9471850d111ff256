// Boxes, borders, gradients, shadows, masks and paint order, drawn by the GL renderer on
// a surfaceless EGL context and checked at chosen pixels.
#include <ui/render/renderer.hpp>

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <vector>

#include "pixel_checks.hpp"

namespace ui {
namespace {

using render_test::near;
using render_test::PixelNear;
using render_test::rgb8;

constexpr Size kViewport{240, 160};
constexpr auto kRed = rgb8(0xff0000);
constexpr auto kBlue = rgb8(0x0000ff);
constexpr auto kGreen = rgb8(0x00ff00);
constexpr auto kWhite = rgb8(0xffffff);
constexpr auto kBlack = rgb8(0x000000);

class RendererTest : public render_test::RenderTest {
 protected:
  Quad box(Bounds bounds, Fill fill) {
    Quad quad;
    quad.bounds = bounds;
    quad.background = fill;
    quad.content_mask = whole(kViewport);
    return quad;
  }
};

TEST_F(RendererTest, RoundedCornersAreTransparentOutsideTheirRadius) {
  // Each corner has its own radius; the bottom-left one is square.
  Quad quad = box({{20, 20}, {160, 100}}, rgb(0xff0000));
  quad.corner_radii = {8, 16, 32, 0};
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, kViewport);

  struct CornerCase {
    const char* name;
    float radius;
    Point corner; // the box's corner pixel
    Point inward; // unit step from the corner along the diagonal into the box
  };
  const CornerCase cases[] = {
      {"top-left", 8, {20, 20}, {1, 1}},
      {"top-right", 16, {179, 20}, {-1, 1}},
      {"bottom-right", 32, {179, 119}, {-1, -1}},
  };
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PixelNear(pixels, c.corner.x, c.corner.y, kWhite));
    // The arc crosses the diagonal at radius × (1 − 1/√2) from the corner; two pixels
    // short of it is background, two past it is fill.
    const float cross = c.radius * 0.2929f;
    const float outside = cross - 2, inside = cross + 2;
    EXPECT_TRUE(PixelNear(pixels, c.corner.x + c.inward.x * outside,
                          c.corner.y + c.inward.y * outside, kWhite));
    EXPECT_TRUE(PixelNear(pixels, c.corner.x + c.inward.x * inside,
                          c.corner.y + c.inward.y * inside, kRed));
    // The straight edges are filled up to where the arc begins.
    EXPECT_TRUE(PixelNear(pixels, c.corner.x + c.inward.x * (c.radius + 1), c.corner.y, kRed));
    EXPECT_TRUE(PixelNear(pixels, c.corner.x, c.corner.y + c.inward.y * (c.radius + 1), kRed));
  }
  EXPECT_TRUE(PixelNear(pixels, 20, 119, kRed)); // the square corner
  EXPECT_TRUE(PixelNear(pixels, 100, 70, kRed));
  EXPECT_TRUE(PixelNear(pixels, 19, 70, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 180, 70, kWhite));
}

// Another renderer's context (a window's) stays current across a headless renderer's
// start, draws and end: its owner may not make it current again before its next frame.
TEST_F(RendererTest, AHeadlessDrawGivesBackTheContextThatWasCurrent) {
  Scene scene;
  scene.insert(box({{0, 0}, kViewport}, rgb(0xff0000)));
  (void)render(scene, kViewport);
  const EGLContext window = eglGetCurrentContext();
  ASSERT_NE(window, EGL_NO_CONTEXT);

  auto shots = HeadlessRenderer::create();
  ASSERT_TRUE(shots) << shots.error().full_text();
  EXPECT_EQ(eglGetCurrentContext(), window);
  auto pixels = (*shots)->render(scene, kViewport, 1, white());
  ASSERT_TRUE(pixels) << pixels.error().full_text();
  EXPECT_TRUE(PixelNear(*pixels, 120, 80, kRed));
  EXPECT_EQ(eglGetCurrentContext(), window);
  ASSERT_TRUE((*shots)->draw(scene, kViewport, 1, white()));
  EXPECT_EQ(eglGetCurrentContext(), window);
  shots->reset();
  EXPECT_EQ(eglGetCurrentContext(), window);
}

TEST_F(RendererTest, OversizedRadiiMakeACircle) {
  Quad quad = box({{40, 40}, {60, 60}}, rgb(0xff0000));
  quad.corner_radii = Corners<float>::all(9999);
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 70, 70, kRed));
  EXPECT_TRUE(PixelNear(pixels, 70, 41, kRed)); // top of the circle
  EXPECT_TRUE(PixelNear(pixels, 41, 70, kRed));
  // 45° from the centre, just outside radius 30: 30 / √2 + 2 ≈ 23.2 px along each axis.
  EXPECT_TRUE(PixelNear(pixels, 70 + 23, 70 + 23, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 70 - 24, 70 - 24, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 70 + 19, 70 - 19, kRed));
}

TEST_F(RendererTest, EachBorderHasItsOwnWidth) {
  Quad quad = box({{40, 40}, {120, 80}}, rgb(0xff0000));
  quad.border_widths = {2, 4, 6, 8};
  quad.border_color = rgb(0x0000ff);
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, kViewport);

  struct SideCase {
    const char* name;
    Point last_border_pixel;
    Point first_fill_pixel;
  };
  const SideCase cases[] = {
      {"top", {100, 41}, {100, 42}},
      {"right", {156, 80}, {155, 80}},
      {"bottom", {100, 114}, {100, 113}},
      {"left", {47, 80}, {48, 80}},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PixelNear(pixels, c.last_border_pixel.x, c.last_border_pixel.y, kBlue));
    EXPECT_TRUE(PixelNear(pixels, c.first_fill_pixel.x, c.first_fill_pixel.y, kRed));
  }
  EXPECT_TRUE(PixelNear(pixels, 40, 40, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 39, 80, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 160, 80, kWhite));
}

// Runs of dark and light pixels along a line of the frame.
struct Runs {
  std::vector<int> dark, light;
};

Runs runs_along(const RgbaPixels& pixels, Point from, Point step, int count) {
  Runs runs;
  int length = 0;
  int state = -1; // 1 dark, 0 light, -1 none yet
  auto flush = [&] {
    if (state == 1) runs.dark.push_back(length);
    if (state == 0) runs.light.push_back(length);
  };
  for (int i = 0; i < count; ++i) {
    const int b = render_test::brightness(pixels, static_cast<std::uint32_t>(from.x + step.x * i),
                                          static_cast<std::uint32_t>(from.y + step.y * i));
    // Antialiased dash ends count with the side they are nearer to.
    const int now = b < 3 * 128 ? 1 : 0;
    if (now != state) {
      flush();
      state = now;
      length = 0;
    }
    ++length;
  }
  flush();
  // The first and last runs are cut by the ends of the line.
  if (!runs.dark.empty()) runs.dark.erase(runs.dark.begin());
  if (!runs.light.empty()) runs.light.erase(runs.light.begin());
  if (!runs.dark.empty()) runs.dark.pop_back();
  if (!runs.light.empty()) runs.light.pop_back();
  return runs;
}

TEST_F(RendererTest, DashedBorderAlternatesDashesTwiceTheWidthWithGapsOfTheWidth) {
  Quad quad = box({{20, 20}, {200, 120}}, transparent_black());
  quad.border_widths = Edges<float>::all(4);
  quad.border_color = black();
  quad.border_style = BorderStyle::Dashed;
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, kViewport);

  struct SideCase {
    const char* name;
    Point from;
    Point step;
    int count;
  };
  const SideCase cases[] = {
      {"top", {40, 22}, {1, 0}, 160},
      {"right", {217, 40}, {0, 1}, 80},
      {"bottom", {200, 137}, {-1, 0}, 160},
      {"left", {22, 120}, {0, -1}, 80},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Runs runs = runs_along(pixels, c.from, c.step, c.count);
    ASSERT_GE(runs.dark.size(), 4u);
    ASSERT_GE(runs.light.size(), 4u);
    for (int length : runs.dark)
      EXPECT_NEAR(length, 8, 1);
    for (int length : runs.light)
      EXPECT_NEAR(length, 4, 1);
  }
  // Inside the border nothing is painted.
  EXPECT_TRUE(PixelNear(pixels, 120, 80, kWhite));
}

TEST_F(RendererTest, SolidBorderIsUnbroken) {
  Quad quad = box({{20, 20}, {200, 120}}, transparent_black());
  quad.border_widths = Edges<float>::all(4);
  quad.border_color = black();
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, kViewport);
  const Runs runs = runs_along(pixels, {30, 22}, {1, 0}, 180);
  EXPECT_TRUE(runs.light.empty());
  for (int x = 30; x < 210; ++x)
    ASSERT_TRUE(PixelNear(pixels, x, 22, kBlack));
}

TEST_F(RendererTest, GradientRunsFromStopToStopAlongItsAngle) {
  struct GradientCase {
    float angle;
    Point start_pixel; // where the first stop's colour is
    Point end_pixel;
  };
  const GradientCase cases[] = {
      {90, {0, 50}, {199, 50}}, {180, {100, 0}, {100, 99}}, {270, {199, 50}, {0, 50}},
      {0, {100, 99}, {100, 0}}, {135, {0, 0}, {199, 99}},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.angle);
    Scene scene;
    scene.insert(box({{0, 0}, {200, 100}},
                     linear_gradient(c.angle, stop(rgb(0xff0000), 0), stop(rgb(0x0000ff), 1))));
    const RgbaPixels& pixels = render(scene, {200, 100});
    EXPECT_TRUE(PixelNear(pixels, c.start_pixel.x, c.start_pixel.y, kRed, 4));
    EXPECT_TRUE(PixelNear(pixels, c.end_pixel.x, c.end_pixel.y, kBlue, 4));
    // The centre sits halfway along the line at every angle.
    EXPECT_TRUE(PixelNear(pixels, 100, 50, {128, 0, 128}, 4));
  }
}

TEST_F(RendererTest, GradientHoldsItsStopColoursOutsideTheStops) {
  Scene scene;
  scene.insert(box({{0, 0}, {200, 100}},
                   linear_gradient(90, stop(rgb(0xff0000), 0.25f), stop(rgb(0x0000ff), 0.75f))));
  const RgbaPixels& pixels = render(scene, {200, 100});
  EXPECT_TRUE(PixelNear(pixels, 10, 50, kRed));
  EXPECT_TRUE(PixelNear(pixels, 48, 50, kRed));
  EXPECT_TRUE(PixelNear(pixels, 100, 50, {128, 0, 128}, 4));
  EXPECT_TRUE(PixelNear(pixels, 152, 50, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 190, 50, kBlue));
}

TEST_F(RendererTest, GradientToTransparentFadesWithoutDarkening) {
  // Interpolating straight colours would blend towards black and give (255, 191, 191)
  // halfway over white; premultiplied interpolation keeps the hue: (255, 128, 128).
  Scene scene;
  scene.insert(box({{0, 0}, {200, 100}},
                   linear_gradient(90, stop(rgb(0xff0000), 0), stop(transparent_black(), 1))));
  const RgbaPixels& pixels = render(scene, {200, 100});
  EXPECT_TRUE(PixelNear(pixels, 100, 50, {255, 128, 128}, 4));
  EXPECT_TRUE(PixelNear(pixels, 199, 50, kWhite, 4));
}

TEST_F(RendererTest, OpacityIsMultipliedIntoTheColours) {
  PaintQuad paint;
  paint.bounds = {{20, 20}, {100, 100}};
  paint.background = rgb(0xff0000);
  paint.border_widths = Edges<float>::all(10);
  paint.border_color = rgb(0x0000ff);
  Scene scene;
  scene.insert(Quad::from(paint, whole(kViewport), 0.5f));
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 70, 70, {255, 128, 128}));
  // Half-transparent blue over half-transparent red over white.
  EXPECT_TRUE(PixelNear(pixels, 25, 70, {128, 64, 191}));
}

TEST_F(RendererTest, ShadowIsSolidInsideAndFallsOffOutside) {
  Scene scene;
  // Blur 16: a standard deviation of 8 px, so the shadow fades out within 24 px.
  scene.insert(
      Shadow::from({{60, 40}, {120, 60}}, {}, BoxShadow{black(), {0, 0}, 16, 0}, whole(kViewport)));
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 120, 70, kBlack, 4));
  // Half the shadow's strength on its edge, far from the corners.
  EXPECT_NEAR(render_test::brightness(pixels, 120, 100), 3 * 128, 3 * 12);
  int previous = render_test::brightness(pixels, 120, 100);
  // Brighter with every pixel outward, until it meets the background.
  for (std::uint32_t y = 101; y < 124; ++y) {
    const int now = render_test::brightness(pixels, 120, y);
    if (y < 118) {
      EXPECT_GT(now, previous) << "at y = " << y;
    } else {
      EXPECT_GE(now, previous) << "at y = " << y;
    }
    previous = now;
  }
  EXPECT_TRUE(PixelNear(pixels, 120, 126, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 120, 14, kWhite));
}

TEST_F(RendererTest, ShadowOffsetAndSpreadMoveAndGrowIt) {
  Scene scene;
  const Bounds card{{80, 40}, {80, 60}};
  scene.insert(Shadow::from(card, Corners<float>::all(8), BoxShadow{black(), {0, 10}, 4, 8},
                            whole(kViewport)));
  scene.insert(box(card, rgb(0xffffff)));
  const RgbaPixels& pixels = render(scene, kViewport);
  // The spread box reaches 8 px past the card on every side, moved 10 px down: x from
  // 72 to 168, y from 42 to 118; the blur (a deviation of 2 px) fades it within 6 px.
  EXPECT_TRUE(PixelNear(pixels, 120, 110, kBlack, 6));
  EXPECT_TRUE(PixelNear(pixels, 76, 80, kBlack, 6));
  EXPECT_TRUE(PixelNear(pixels, 120, 126, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 64, 80, kWhite));
  // Above the card the offset outweighs the spread: nothing shows.
  EXPECT_TRUE(PixelNear(pixels, 120, 37, kWhite));
  // The card itself covers its shadow.
  EXPECT_TRUE(PixelNear(pixels, 120, 70, kWhite));
}

TEST_F(RendererTest, ContentMaskClipsToItsRectangleAndCorners) {
  struct MaskCase {
    const char* name;
    std::optional<Corners<float>> rounded;
    bool corner_pixel_painted;
  };
  const MaskCase cases[] = {{"square", std::nullopt, true},
                            {"rounded", Corners<float>::all(20), false}};
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    Quad quad = box({{0, 0}, {240, 160}}, rgb(0xff0000));
    quad.content_mask = ContentMask{{{50, 30}, {100, 80}}, c.rounded};
    Scene scene;
    scene.insert(quad);
    const RgbaPixels& pixels = render(scene, kViewport);
    EXPECT_TRUE(PixelNear(pixels, 49, 70, kWhite));
    EXPECT_TRUE(PixelNear(pixels, 50, 70, kRed));
    EXPECT_TRUE(PixelNear(pixels, 149, 70, kRed));
    EXPECT_TRUE(PixelNear(pixels, 150, 70, kWhite));
    EXPECT_TRUE(PixelNear(pixels, 100, 29, kWhite));
    EXPECT_TRUE(PixelNear(pixels, 100, 109, kRed));
    EXPECT_TRUE(PixelNear(pixels, 100, 110, kWhite));
    EXPECT_EQ(near(pixels, 51, 31, kRed), c.corner_pixel_painted);
  }
}

TEST_F(RendererTest, ScaleMapsLogicalToDevicePixels) {
  Quad quad = box({{10, 10}, {20, 20}}, rgb(0xff0000));
  quad.border_widths = Edges<float>::all(1);
  quad.border_color = rgb(0x0000ff);
  Scene scene;
  scene.insert(quad);
  const RgbaPixels& pixels = render(scene, {60, 40}, 2);
  ASSERT_EQ(pixels.width, 120u);
  ASSERT_EQ(pixels.height, 80u);
  EXPECT_TRUE(PixelNear(pixels, 19, 40, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 20, 40, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 21, 40, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 22, 40, kRed));
  EXPECT_TRUE(PixelNear(pixels, 59, 40, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 60, 40, kWhite));
}

TEST_F(RendererTest, UnderlineIsDrawnBelowItsOrigin) {
  Scene scene;
  scene.insert(Underline{{20, 50}, 100, 2, rgb(0x0000ff), whole(kViewport)});
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 20, 50, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 119, 51, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 70, 49, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 70, 52, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 120, 50, kWhite));
}

// A solid block of coverage, standing in for a glyph.
std::shared_ptr<const AlphaRaster> block(std::uint32_t width, std::uint32_t height) {
  return AlphaRaster::make(width, height, std::vector<std::uint8_t>(width * height, 255));
}

MonochromeSprite sprite(Bounds bounds, Hsla color, std::shared_ptr<const AlphaRaster> raster) {
  MonochromeSprite sprite;
  sprite.bounds = bounds;
  sprite.color = color;
  sprite.content_mask = render_test::RenderTest::whole(kViewport);
  sprite.raster = std::move(raster);
  return sprite;
}

TEST_F(RendererTest, OverlappingPrimitivesKeepPaintOrderAcrossKinds) {
  // A red box, a blue sprite on it, a green box over half the sprite, and a black
  // sprite on the green box.
  Scene scene;
  scene.insert(box({{10, 10}, {100, 100}}, rgb(0xff0000)));
  scene.insert(sprite({{40, 40}, {40, 40}}, rgb(0x0000ff), block(40, 40)));
  scene.insert(box({{60, 20}, {100, 100}}, rgb(0x00ff00)));
  scene.insert(sprite({{100, 60}, {10, 10}}, black(), block(10, 10)));
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 20, 20, kRed));
  EXPECT_TRUE(PixelNear(pixels, 50, 50, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 70, 50, kGreen));
  EXPECT_TRUE(PixelNear(pixels, 105, 65, kBlack));
  EXPECT_TRUE(PixelNear(pixels, 140, 100, kGreen));
}

TEST_F(RendererTest, RowsOfBoxesAndTextNeedOnlyAFewDrawCalls) {
  // Forty rows, each a box with a sprite on it, painted row by row: drawn in paint order
  // that would be eighty draw calls.
  Scene scene;
  auto raster = block(8, 2);
  for (int row = 0; row < 40; ++row) {
    const float y = static_cast<float>(row * 4);
    scene.insert(box({{0, y}, {240, 4}}, row % 2 ? rgb(0xff0000) : rgb(0x0000ff)));
    scene.insert(sprite({{20, y + 1}, {8, 2}}, black(), raster));
  }
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_LE(gpu().last_frame().draw_calls, 3u);
  for (int row = 0; row < 40; ++row) {
    SCOPED_TRACE(row);
    const auto y = static_cast<std::uint32_t>(row * 4);
    EXPECT_TRUE(PixelNear(pixels, 100, y, row % 2 ? kRed : kBlue));
    EXPECT_TRUE(PixelNear(pixels, 24, y + 1, kBlack));
  }
}

TEST_F(RendererTest, FramesOfOtherSizesEachMapToTheirOwnPixels) {
  // The same scene drawn into targets of three sizes, each twice, lands on the same
  // pixels in each: nothing of one size's mapping stays for the next.
  Scene scene;
  scene.insert(box({{10, 10}, {20, 20}}, rgb(0xff0000)));
  scene.insert(sprite({{40, 12}, {6, 6}}, rgb(0x0000ff), block(6, 6)));
  for (Size size : {kViewport, Size{100, 50}, Size{64, 200}, kViewport, Size{100, 50}}) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    const RgbaPixels& pixels = render(scene, size);
    EXPECT_TRUE(PixelNear(pixels, 11, 11, kRed));
    EXPECT_TRUE(PixelNear(pixels, 28, 28, kRed));
    EXPECT_TRUE(PixelNear(pixels, 31, 31, kWhite));
    EXPECT_TRUE(PixelNear(pixels, 41, 13, kBlue));
    EXPECT_TRUE(PixelNear(pixels, 47, 13, kWhite));
  }
}

TEST_F(RendererTest, OverlappingSpritesOfOneBatchKeepPaintOrderInOneDrawCall) {
  // Two rows of sprites from one raster, each over half of the one before (glyphs that
  // touch), in three colours in turn; the lower row is cut by its mask, so it is drawn
  // by another program. Each sprite shows whole where it is on top, and each row takes
  // one draw call.
  Scene scene;
  const auto raster = block(10, 10);
  const Hsla colours[] = {rgb(0xff0000), rgb(0x0000ff), rgb(0x00ff00)};
  const render_test::Rgb8 expected[] = {kRed, kBlue, kGreen};
  const ContentMask cut{Bounds{{0, 52}, {240, 6}}, std::nullopt};
  for (int i = 0; i < 12; ++i) {
    const float x = 10.0f + 5.0f * static_cast<float>(i);
    scene.insert(sprite({{x, 20}, {10, 10}}, colours[i % 3], raster));
    MonochromeSprite clipped = sprite({{x, 50}, {10, 10}}, colours[i % 3], raster);
    clipped.content_mask = cut;
    scene.insert(clipped);
  }
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_EQ(gpu().last_frame().draw_calls, 2u);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The right half of each is under the next one, except the last one's.
    const auto x = static_cast<std::uint32_t>(10 + 5 * i);
    for (std::uint32_t y : {25u, 55u}) {
      EXPECT_TRUE(PixelNear(pixels, x + 1, y, expected[i % 3]));
      EXPECT_TRUE(PixelNear(pixels, x + 4, y, expected[i % 3]));
    }
  }
  EXPECT_TRUE(PixelNear(pixels, 10 + 5 * 11 + 8, 25, expected[11 % 3]));
  EXPECT_TRUE(PixelNear(pixels, 10 + 5 * 11 + 8, 55, expected[11 % 3]));
  EXPECT_TRUE(PixelNear(pixels, 20, 51, kWhite));
}

// Each batch of a kind draws its own records: a grid of cells, each a box, a sprite on it
// and a second box over both, puts each kind's records into batches that start deep in
// its list. The frames grow and shrink, so the renderer's buffers and its indices must
// follow.
TEST_F(RendererTest, EveryBatchDrawsItsOwnRecordsAsFramesGrowAndShrink) {
  constexpr int kCell = 8;
  constexpr int kColumns = static_cast<int>(kViewport.width) / kCell;
  // Colours of their own for each cell's two boxes, as 0xrrggbb.
  auto under = [](int i) -> std::uint32_t {
    return (i * 37 % 256) << 16 | (i * 91 % 256) << 8 | 40;
  };
  auto over = [](int i) -> std::uint32_t {
    return 200 << 16 | (i * 53 % 256) << 8 | (i * 29 % 256);
  };
  const auto raster = block(4, 4);
  for (int cells : {4, 600, 3, 450}) {
    SCOPED_TRACE(cells);
    Scene scene;
    for (int i = 0; i < cells; ++i) {
      const float x = static_cast<float>(i % kColumns * kCell);
      const float y = static_cast<float>(i / kColumns * kCell);
      scene.insert(box({{x, y}, {kCell, kCell}}, rgb(under(i))));
      scene.insert(sprite({{x + 1, y + 1}, {4, 4}}, black(), raster));
      scene.insert(box({{x + 3, y + 3}, {4, 4}}, rgb(over(i))));
    }
    const RgbaPixels& pixels = render(scene, kViewport);
    int wrong = 0;
    for (int i = 0; i < cells; ++i) {
      const auto x = static_cast<std::uint32_t>(i % kColumns * kCell);
      const auto y = static_cast<std::uint32_t>(i / kColumns * kCell);
      wrong += !near(pixels, x + 6, y + 1, rgb8(under(i)));
      wrong += !near(pixels, x + 1, y + 1, kBlack);
      wrong += !near(pixels, x + 5, y + 5, rgb8(over(i)));
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(gpu().last_frame().draw_calls, 3u);
  }
}

} // namespace
} // namespace ui
