// Glyphs, SVG icons, paths and images: rasterised by the sprite cache, drawn by the GL
// renderer on a surfaceless EGL context and checked at chosen pixels.
#include <ui/render/sprite_cache.hpp>

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <string>

#include <ui/image.hpp>

#include "pixel_checks.hpp"

namespace ui {
namespace {

using render_test::near;
using render_test::PixelNear;
using render_test::rgb8;

// Pixel checks below use these coordinates directly, since the scenes are drawn at scale 1 and one
// logical pixel is one device pixel.
constexpr Size kViewport{200, 120};
constexpr auto kRed = rgb8(0xff0000);
constexpr auto kBlue = rgb8(0x0000ff);
constexpr auto kWhite = rgb8(0xffffff);

// Every glyph is a solid block 6 px wide and 10 px tall standing on the baseline, one
// pixel right of the pen.
class BlockGlyphs : public GlyphRasterizer {
 public:
  // The key is ignored, so ids and subpixel offsets differ in the cache but look the same on
  // screen. Full coverage in all 60 bytes gives hard edges that can be checked to the pixel.
  Result<GlyphBitmap> rasterize_glyph(const GlyphKey&) override {
    return GlyphBitmap{1, 10, 6, 10, std::vector<std::uint8_t>(60, 255)};
  }
};

class Assets : public AssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;

  std::optional<std::span<const std::byte>> load(std::string_view path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    // No copy is made: the bytes belong to the map entry, so the Assets object must outlive their
    // use.
    return std::as_bytes(std::span(found->second.data(), found->second.size()));
  }
  Result<std::vector<std::string>> list(std::string_view) override { return {}; }
};

// 24 × 24 icons. "square" fills 4..20 on both axes; "left-bar" fills the left third.
Assets icon_assets() {
  // Both icons paint with currentColor, which leaves the colour to the tint passed to the cache.
  Assets assets;
  assets.files["icons/square.svg"] =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
      R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/></svg>)";
  assets.files["icons/left-bar.svg"] =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
      R"(<rect x="0" y="0" width="8" height="24" fill="currentColor"/></svg>)";
  return assets;
}

// GoogleTest builds a new fixture for each test, so the cache starts empty and its rasterisation
// count at zero.
class SpriteRenderTest : public render_test::RenderTest {
 protected:
  ContentMask mask_ = whole(kViewport);
  SpriteCache cache_;
  BlockGlyphs glyphs_;
};

TEST_F(SpriteRenderTest, GlyphIsDrawnWherePlacedInItsColour) {
  Scene scene;
  // The pen at x 50 plus the bearing of 1 puts the left edge at 51; the baseline at 80 less 10
  // rows puts the top at 70.
  auto sprite = cache_.glyph(glyphs_, 1, 42, 14, {50, 80}, rgb(0x0000ff), mask_, 1);
  ASSERT_TRUE(sprite.has_value()) << sprite.error().full_text();
  ASSERT_TRUE(sprite->has_value());
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  // The block covers x 51..56 and y 70..79.
  EXPECT_TRUE(PixelNear(pixels, 51, 70, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 56, 79, kBlue));
  // The four white checks sit one pixel beyond each side, so a shift by a single pixel in either
  // direction fails.
  EXPECT_TRUE(PixelNear(pixels, 50, 75, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 57, 75, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 53, 69, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 53, 80, kWhite));
}

TEST_F(SpriteRenderTest, GlyphIsClippedByItsMask) {
  Scene scene;
  // The mask ends at x 54, inside the block's columns 51 to 56, so 53 is the last column drawn.
  const ContentMask clip{{{0, 0}, {54, 120}}, std::nullopt};
  auto sprite = cache_.glyph(glyphs_, 1, 42, 14, {50, 80}, rgb(0x0000ff), clip, 1);
  ASSERT_TRUE(sprite && *sprite);
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 53, 75, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 54, 75, kWhite));
}

TEST_F(SpriteRenderTest, UnchangedTextRasterisesAndUploadsNothingTheSecondTime) {
  // Paints the same twenty glyphs on each call. Glyph i and glyph i + 10 share an id, but their
  // pens are 92.5 px apart, so their quarter offsets differ by two and the twenty keys are
  // distinct.
  auto frame = [&] {
    Scene scene;
    for (int i = 0; i < 20; ++i) {
      // Ten glyph ids at two subpixel offsets.
      auto sprite = cache_.glyph(glyphs_, 1, static_cast<std::uint32_t>(i % 10), 14,
                                 {10.0f + 9.25f * i, 40}, black(), mask_, 1);
      EXPECT_TRUE(sprite && *sprite);
      if (sprite && *sprite) scene.insert(**sprite);
    }
    // Closes the cache's frame between the two passes; the glyphs just painted must survive it.
    cache_.finish_frame();
    return scene;
  };
  const Scene first = frame();
  const std::size_t rasterized = cache_.rasterizations();
  render(first, kViewport);
  // last_frame describes the latest render, so this is read before the second one replaces it.
  const std::size_t first_uploads = gpu().last_frame().atlas_uploads;
  // One upload for each new bitmap, none shared and none sent twice.
  EXPECT_EQ(first_uploads, rasterized);

  const Scene second = frame();
  const RgbaPixels& pixels = render(second, kViewport);
  EXPECT_EQ(cache_.rasterizations(), rasterized);
  EXPECT_EQ(gpu().last_frame().atlas_uploads, 0u);
  // The first glyph's block covers x 11 to 16 and y 30 to 39. Black here proves that the second
  // frame was drawn from tiles already in the atlas and not merely skipped.
  EXPECT_TRUE(PixelNear(pixels, 13, 35, rgb8(0x000000)));
}

TEST_F(SpriteRenderTest, IconIsTintedAndPlacedInItsBounds) {
  Assets assets = icon_assets();
  // Bounds of 24 × 24 at scale 1 map one icon unit to one pixel, so the square's 4 to 20 becomes x
  // 104 to 119 and y 44 to 59.
  auto sprite = cache_.svg(assets, "icons/square.svg", {{100, 40}, {24, 24}},
                           Transformation::identity(), rgb(0x0000ff), mask_, 1);
  ASSERT_TRUE(sprite.has_value()) << sprite.error().full_text();
  ASSERT_TRUE(sprite->has_value());
  EXPECT_EQ((*sprite)->asset_path, "icons/square.svg");
  Scene scene;
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 112, 52, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 104, 44, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 119, 59, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 103, 52, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 120, 52, kWhite));
}

TEST_F(SpriteRenderTest, IconTurnsAboutItsCentre) {
  // A bar on the left third, turned a quarter clockwise, lies along the top.
  Assets assets = icon_assets();
  // With y pointing down, a positive angle turns clockwise. About the centre (112, 52) the bar's
  // columns 100 to 107 become rows 40 to 47.
  auto sprite =
      cache_.svg(assets, "icons/left-bar.svg", {{100, 40}, {24, 24}},
                 Transformation::rotate(std::numbers::pi_v<float> / 2), rgb(0x0000ff), mask_, 1);
  ASSERT_TRUE(sprite && *sprite);
  Scene scene;
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 112, 43, kBlue));
  // This point was empty before the turn and the next one lay inside the bar, so an icon drawn
  // without its rotation fails both.
  EXPECT_TRUE(PixelNear(pixels, 120, 43, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 102, 55, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 112, 55, kWhite));
}

// The long side runs from (120, 20) to (20, 100). A point is inside while (x − 20) / 100 + (y −
// 20) / 80 is below 1: (22, 94) gives 0.945 and (114, 22) gives 0.965, close to the two sharp
// corners, while (90, 70) gives 1.325.
TEST_F(SpriteRenderTest, FilledPathCoversItsInside) {
  auto triangle =
      PathBuilder::fill().move_to({20, 20}).line_to({120, 20}).line_to({20, 100}).close().build();
  ASSERT_TRUE(triangle.has_value());
  auto sprite = cache_.path(*triangle, rgb(0xff0000), mask_, 1);
  ASSERT_TRUE(sprite.has_value()) << sprite.error().full_text();
  ASSERT_TRUE(sprite->has_value());
  Scene scene;
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 40, 40, kRed));
  EXPECT_TRUE(PixelNear(pixels, 22, 94, kRed));
  EXPECT_TRUE(PixelNear(pixels, 114, 22, kRed));
  EXPECT_TRUE(PixelNear(pixels, 90, 70, kWhite)); // beyond the long side
  EXPECT_TRUE(PixelNear(pixels, 19, 50, kWhite));
}

TEST_F(SpriteRenderTest, StrokedPathHasItsWidth) {
  // Half the width lies on each side of y 60, so the stroke spans 58 to 62 and its last full row
  // is 61.
  auto line = PathBuilder::stroke(4).move_to({20, 60}).line_to({180, 60}).build();
  ASSERT_TRUE(line.has_value());
  auto sprite = cache_.path(*line, rgb(0x0000ff), mask_, 1);
  ASSERT_TRUE(sprite && *sprite);
  Scene scene;
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  // Rows 58..61 are covered; butt caps end at x 20 and 180.
  EXPECT_TRUE(PixelNear(pixels, 100, 58, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 100, 61, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 100, 57, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 100, 62, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 19, 60, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 180, 60, kWhite));
}

TEST_F(SpriteRenderTest, PathIsClippedByItsMask) {
  // The line runs the full width of the viewport, so both cuts seen below come from the mask. Its
  // x range of 50 to 150 makes 149 the last column drawn.
  auto line = PathBuilder::stroke(10).move_to({0, 60}).line_to({200, 60}).build();
  ASSERT_TRUE(line.has_value());
  const ContentMask clip{{{50, 0}, {100, 120}}, std::nullopt};
  auto sprite = cache_.path(*line, rgb(0x0000ff), clip, 1);
  ASSERT_TRUE(sprite && *sprite);
  Scene scene;
  scene.insert(**sprite);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 49, 60, kWhite));
  EXPECT_TRUE(PixelNear(pixels, 50, 60, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 149, 60, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 150, 60, kWhite));
}

// 20 × 20 pixels: the left half red, the right half blue, all opaque.
std::shared_ptr<RenderImage> two_colour_image() {
  std::vector<std::uint8_t> bgra(20 * 20 * 4);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Rows are packed without padding, four bytes to a pixel: the pixel at x 10, y 1 starts at
      // byte (20 + 10) × 4 = 120.
      std::uint8_t* p = &bgra[(y * 20 + x) * 4];
      // Blue comes first in memory. If the order were read as RGBA, the two halves would swap
      // colours, which the tests that sample both halves would show.
      p[0] = x < 10 ? 0 : 255; // B
      p[1] = 0;                // G
      p[2] = x < 10 ? 255 : 0; // R
      p[3] = 255;
    }
  }
  return RenderImage::from_bgra(20, 20, std::move(bgra));
}

// The 20 × 20 image is stretched four times, so the seam between red and blue falls at x 80.
// Callers change the returned sprite for their own case.
PolychromeSprite image_sprite(std::shared_ptr<const RenderImage> image, const ContentMask& mask) {
  PolychromeSprite sprite;
  sprite.bounds = {{40, 20}, {80, 80}};
  sprite.corner_radii = Corners<float>::all(8);
  sprite.content_mask = mask;
  sprite.image = std::move(image);
  return sprite;
}

TEST_F(SpriteRenderTest, ImageFillsItsBoundsInsideRoundedCorners) {
  Scene scene;
  scene.insert(image_sprite(two_colour_image(), mask_));
  const RgbaPixels& pixels = render(scene, kViewport);
  // Samples sit 20 px from the seam, where blending between the halves cannot reach.
  EXPECT_TRUE(PixelNear(pixels, 60, 60, kRed));
  EXPECT_TRUE(PixelNear(pixels, 100, 60, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 40, 60, kRed)); // a straight edge reaches the bounds
  // These are the outermost pixels within the bounds. Their centres lie about 10.6 px from the
  // centre of the corner's circle, beyond its radius of 8, so the background must show.
  for (Point corner : {Point{40, 20}, Point{119, 20}, Point{40, 99}, Point{119, 99}}) {
    EXPECT_TRUE(PixelNear(pixels, corner.x, corner.y, kWhite)) << corner.x << ", " << corner.y;
  }
}

TEST_F(SpriteRenderTest, ImageTakesGrayscaleOpacityAndMask) {
  struct ImageCase {
    const char* name;
    bool grayscale;
    float opacity;
    render_test::Rgb8 left;
  };
  // At half opacity red stays 255, since the white behind it is 255 too, while green and blue
  // become 0.5 × 255 = 127.5, rounded to 128.
  const ImageCase cases[] = {
      {"grayscale", true, 1, {54, 54, 54}},           // red's luminance: 0.2126 × 255
      {"half opacity", false, 0.5f, {255, 128, 128}}, // over white
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PolychromeSprite sprite = image_sprite(two_colour_image(), mask_);
    sprite.grayscale = c.grayscale;
    sprite.opacity = c.opacity;
    Scene scene;
    scene.insert(sprite);
    const RgbaPixels& pixels = render(scene, kViewport);
    EXPECT_TRUE(PixelNear(pixels, 60, 60, c.left));
  }
  // The mask ends at x 70, still within the red half, so the change from 69 to 70 is due to the
  // clip and not to the seam.
  PolychromeSprite clipped =
      image_sprite(two_colour_image(), ContentMask{{{0, 0}, {70, 120}}, std::nullopt});
  Scene scene;
  scene.insert(clipped);
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 69, 60, kRed));
  EXPECT_TRUE(PixelNear(pixels, 70, 60, kWhite));
}

// The local pointer keeps the image alive throughout, so the texture goes away because of
// drop_image and not because the image has died.
TEST_F(SpriteRenderTest, DroppedImageIsDrawnOnceMoreThenFreed) {
  auto image = two_colour_image();
  Scene scene;
  scene.insert(image_sprite(image, mask_));
  render(scene, kViewport);
  ASSERT_EQ(gpu().image_texture_count(), 1u);

  // The scene still refers to the image, so dropping it must not blank the next frame. The texture
  // is freed by the time that render returns.
  gpu().drop_image(image->id());
  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 60, 60, kRed));
  EXPECT_EQ(gpu().image_texture_count(), 0u);
}

TEST_F(SpriteRenderTest, TextureOfAnImageThatIsGoneIsFreedAfterTheNextFrame) {
  {
    // The image is made in place and no local variable holds it, so its owner here is the scene,
    // and it goes when the block ends.
    Scene scene;
    scene.insert(image_sprite(two_colour_image(), mask_));
    render(scene, kViewport);
    ASSERT_EQ(gpu().image_texture_count(), 1u);
  }
  // Freeing happens as part of a render, so an empty frame is drawn before the count is read.
  render(Scene{}, kViewport);
  EXPECT_EQ(gpu().image_texture_count(), 0u);
}

TEST_F(SpriteRenderTest, OneFrameOfEveryKindShowsEachWhereItBelongs) {
  // A card with a soft shadow and a dashed border, a 135° gradient, a tinted icon and an
  // image with rounded corners, all in one frame, so that batching across kinds has to
  // keep each of them where it was painted.
  Assets assets = icon_assets();
  Scene scene;
  // The card covers x 20 to 79 and y 20 to 59. The other pieces are placed apart from it, so each
  // sample below belongs to one kind.
  const Bounds card{{20, 20}, {60, 40}};
  scene.insert(Shadow::from(card, Corners<float>::all(6),
                            BoxShadow{black().opacity(0.5f), {0, 2}, 8, 0}, mask_));
  Quad quad;
  quad.bounds = card;
  quad.background = rgb(0xff0000);
  quad.corner_radii = Corners<float>::all(6);
  quad.border_widths = Edges<float>::all(2);
  quad.border_color = rgb(0x0000ff);
  quad.border_style = BorderStyle::Dashed;
  quad.content_mask = mask_;
  scene.insert(quad);
  Quad gradient;
  gradient.bounds = {{100, 20}, {60, 40}};
  // At 135° the gradient runs from the top left to the bottom right: green at the first corner,
  // blue at the opposite one.
  gradient.background = linear_gradient(135, stop(rgb(0x00ff00), 0), stop(rgb(0x0000ff), 1));
  gradient.content_mask = mask_;
  scene.insert(gradient);
  auto icon = cache_.svg(assets, "icons/square.svg", {{170, 20}, {24, 24}},
                         Transformation::identity(), rgb(0x00ff00), mask_, 1);
  ASSERT_TRUE(icon && *icon);
  scene.insert(**icon);
  PolychromeSprite image = image_sprite(two_colour_image(), mask_);
  // Moves and shrinks the sprite but keeps its radius of 8. The seam is now at x 120, between the
  // samples at 110 and 130.
  image.bounds = {{100, 70}, {40, 40}};
  scene.insert(image);

  const RgbaPixels& pixels = render(scene, kViewport);
  EXPECT_TRUE(PixelNear(pixels, 50, 40, kRed));   // the card's fill
  // Outside its rounded corner: only the (grey) shadow over the background.
  const auto corner = pixels.at(20, 20);
  EXPECT_GT(corner[0], 200);
  // Nearly equal channels mean that neither the red fill nor the blue border has leaked into the
  // cut corner.
  EXPECT_NEAR(corner[0], corner[1], 3);
  EXPECT_NEAR(corner[0], corner[2], 3);
  // 4 px below the card the shadow still darkens the background, but not fully.
  const int halo = render_test::brightness(pixels, 50, 63);
  EXPECT_LT(halo, 3 * 255 - 30);
  EXPECT_GT(halo, 3 * 128);
  // The samples lie slightly in from the corners, where the blend has already begun, hence the
  // wider tolerance of 8.
  EXPECT_TRUE(PixelNear(pixels, 101, 21, rgb8(0x00ff00), 8)); // the gradient's ends
  EXPECT_TRUE(PixelNear(pixels, 158, 58, rgb8(0x0000ff), 8));
  EXPECT_TRUE(PixelNear(pixels, 182, 32, rgb8(0x00ff00))); // the icon's centre
  EXPECT_TRUE(PixelNear(pixels, 110, 90, kRed));           // the image's halves
  EXPECT_TRUE(PixelNear(pixels, 130, 90, kBlue));
  EXPECT_TRUE(PixelNear(pixels, 100, 70, kWhite)); // outside its rounded corner
}

std::shared_ptr<const AlphaRaster> coverage_block(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t filled_columns) {
  // Columns are filled from the left in each row. filled_columns must not exceed width, or the
  // writes would run into the next row and, in the last one, past the end.
  std::vector<std::uint8_t> coverage(width * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < filled_columns; ++x)
      coverage[y * width + x] = 255;
  }
  return AlphaRaster::make(width, height, std::move(coverage));
}

// The bounds are 40 × 40 whatever the raster's size, so a 1500 px raster takes up that much atlas
// space but is scaled down on screen.
MonochromeSprite block_sprite(std::shared_ptr<const AlphaRaster> raster, Point origin) {
  MonochromeSprite sprite;
  sprite.bounds = {origin, {40, 40}};
  sprite.color = rgb(0x0000ff);
  sprite.content_mask = render_test::RenderTest::whole(kViewport);
  sprite.raster = std::move(raster);
  return sprite;
}

TEST_F(SpriteRenderTest, FullAtlasStartsAgainWithoutReusingStaleTiles) {
  // One page of 64 texels holds one 40 × 40 raster at a time.
  auto small = HeadlessRenderer::create(RendererOptions{64, 1});
  ASSERT_TRUE(small.has_value());
  // A failed render is reported with EXPECT and an empty picture, because ASSERT cannot be used in
  // a lambda that returns a value.
  auto draw = [&](std::initializer_list<MonochromeSprite> sprites) {
    Scene scene;
    for (const MonochromeSprite& sprite : sprites)
      scene.insert(sprite);
    auto pixels = (*small)->render(scene, kViewport, 1, white());
    EXPECT_TRUE(pixels.has_value());
    return pixels ? std::move(*pixels) : RgbaPixels{};
  };
  // Drawn at x 10, the full block covers columns 10 to 49 and the half block 10 to 29. Column 45
  // therefore tells them apart: blue for full, white for half.
  auto full = coverage_block(40, 40, 40);
  auto half = coverage_block(40, 40, 20);
  auto other = coverage_block(40, 40, 40);

  RgbaPixels first = draw({block_sprite(full, {10, 10})});
  EXPECT_TRUE(PixelNear(first, 45, 30, kBlue));

  // Two rasters that cannot share the page: the second one is dropped.
  RgbaPixels second = draw({block_sprite(half, {10, 10}), block_sprite(other, {100, 10})});
  // Two sides of 40 need 80 texels and the page has 64, so the half block pushes out the full one
  // and leaves no room for the other.
  EXPECT_TRUE(PixelNear(second, 20, 30, kBlue));
  EXPECT_TRUE(PixelNear(second, 45, 30, kWhite));
  EXPECT_EQ((*small)->renderer().last_frame().sprites_dropped, 1u);

  // The first raster comes back: it must be uploaded again, not read from where the
  // half block now lies.
  RgbaPixels third = draw({block_sprite(full, {10, 10})});
  EXPECT_TRUE(PixelNear(third, 45, 30, kBlue));
  // The single upload confirms that the tile's old position was forgotten when the page was
  // started again.
  EXPECT_EQ((*small)->renderer().last_frame().atlas_uploads, 1u);
}

TEST_F(SpriteRenderTest, RasterTooLargeForTheSmallFirstPageTakesAFullPage) {
  // The first page is smaller than the others and does not count against the limit: with
  // a limit of one page, a raster only a full page holds is still drawn beside a small one.
  auto renderer = HeadlessRenderer::create(RendererOptions{2048, 1});
  ASSERT_TRUE(renderer.has_value());
  Scene scene;
  scene.insert(block_sprite(coverage_block(40, 40, 40), {10, 10}));
  // A side of 1500 fits a page of 2048. The small raster goes in ahead of it, so the first page is
  // already in use when the large one needs its place.
  scene.insert(block_sprite(coverage_block(1500, 1500, 1500), {100, 10}));
  auto pixels = (*renderer)->render(scene, kViewport, 1, white());
  ASSERT_TRUE(pixels.has_value());
  EXPECT_TRUE(PixelNear(*pixels, 30, 30, kBlue));
  EXPECT_TRUE(PixelNear(*pixels, 120, 30, kBlue));
  EXPECT_EQ((*renderer)->renderer().last_frame().sprites_dropped, 0u);
  // The small first page and one full page, which together still satisfy the limit of one.
  EXPECT_EQ((*renderer)->renderer().atlas_page_count(), 2u);
}

} // namespace
} // namespace ui
