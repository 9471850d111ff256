// Glyph rasters from the text system: FreeType coverage of the faces it shaped with, at
// the device size and subpixel offset asked for, through the window's sprite cache; and
// the blocks of the fixed metric.
#include <ui/render/sprite_cache.hpp>
#include <ui/text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <vector>
#include <ui/test/require.hpp>

namespace {

using namespace ui;

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Font dejavu() {
  Font font;
  font.family = "DejaVu Sans";
  return font;
}

// Counts what reaches the text system, to see what the cache asks for.
class CountingRasterizer : public GlyphRasterizer {
 public:
  explicit CountingRasterizer(GlyphRasterizer& inner) : inner_(inner) {}
  Result<GlyphBitmap> rasterize_glyph(const GlyphKey& key) override {
    ++calls;
    return inner_.rasterize_glyph(key);
  }
  int calls = 0;

 private:
  GlyphRasterizer& inner_;
};

class GlyphRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVu)) UI_SKIP_OR_FAIL("fonts-dejavu-core is missing");
    file_ = read_file(kDejaVu);
    ASSERT_TRUE(text_.add_fonts({file_}).has_value());
  }

  ShapedLine shape(std::string_view s, float size) {
    std::vector<TextRun> runs{{s.size(), dejavu(), black()}};
    return text_.shape_line(s, size, runs);
  }

  // The face and glyph of a one-glyph text.
  std::pair<std::uint32_t, std::uint32_t> glyph_of(std::string_view s) {
    ShapedLine line = shape(s, 16);
    EXPECT_EQ(line.runs().size(), 1u);
    EXPECT_EQ(line.runs()[0].glyphs.size(), 1u);
    return {line.runs()[0].face, line.runs()[0].glyphs[0].id};
  }

  Result<GlyphBitmap> raster(std::string_view s, float size, std::uint8_t subpixel = 0) {
    auto [face, glyph] = glyph_of(s);
    return text_.glyph_rasterizer().rasterize_glyph(GlyphKey{face, glyph, size, subpixel});
  }

  std::vector<std::byte> file_;
  TextSystem text_;
};

TEST_F(GlyphRaster, AStemIsSolidInkStandingOnTheBaselineAtTheAskedSize) {
  for (float size : {12.0f, 64.0f, 128.0f}) {
    SCOPED_TRACE(size);
    Result<GlyphBitmap> bitmap = raster("I", size);
    ASSERT_TRUE(bitmap.has_value()) << bitmap.error().full_text();
    // DejaVu Sans's I: a bar 0.729 em tall (its cap height) on the baseline.
    EXPECT_NEAR(bitmap->top, 0.729f * size, 1.5f);
    EXPECT_NEAR(static_cast<float>(bitmap->height), 0.729f * size, 1.5f);
    EXPECT_GT(bitmap->left, 0);
    ASSERT_EQ(bitmap->coverage.size(), std::size_t{bitmap->width} * bitmap->height);
    if (size >= 64) {
      // The middle of the bar is fully covered.
      EXPECT_EQ(bitmap->coverage[bitmap->height / 2 * bitmap->width + bitmap->width / 2], 255);
    }
  }
}

TEST_F(GlyphRaster, EachQuarterPixelGivesItsOwnRaster) {
  std::vector<std::vector<std::uint8_t>> rasters;
  std::vector<long> ink;
  for (std::uint8_t subpixel = 0; subpixel < kGlyphSubpixelVariants; ++subpixel) {
    Result<GlyphBitmap> bitmap = raster("l", 13, subpixel);
    ASSERT_TRUE(bitmap.has_value()) << bitmap.error().full_text();
    rasters.push_back(bitmap->coverage);
    ink.push_back(std::accumulate(bitmap->coverage.begin(), bitmap->coverage.end(), 0L));
  }
  EXPECT_EQ(std::set(rasters.begin(), rasters.end()).size(), rasters.size());
  // Moving the pen spreads the same ink differently; it does not add or lose any.
  for (long total : ink)
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(ink[0]), ink[0] * 0.05);
}

TEST_F(GlyphRaster, GlyphsWithoutAnOutlineHaveNoInk) {
  Result<GlyphBitmap> space = raster(" ", 16);
  ASSERT_TRUE(space.has_value()) << space.error().full_text();
  EXPECT_EQ(space->width, 0u);
  EXPECT_EQ(space->height, 0u);
  EXPECT_TRUE(space->coverage.empty());
}

TEST_F(GlyphRaster, RasterisingAtOtherSizesLeavesShapingAsItWas) {
  const std::string sample = "Wave of tempo, AV 1234";
  const float width = shape(sample, 16).width();
  for (float size : {7.0f, 48.0f, 200.0f})
    ASSERT_TRUE(raster("W", size).has_value());
  // Shape it afresh, not from the cache.
  text_.set_cache_capacity(0);
  text_.set_cache_capacity(64);
  const TextCacheStats before = text_.cache_stats();
  EXPECT_FLOAT_EQ(shape(sample, 16).width(), width);
  EXPECT_EQ(text_.cache_stats().misses, before.misses + 1);
}

TEST_F(GlyphRaster, KeysThatNameNothingFailWithAPaintError) {
  auto [face, glyph] = glyph_of("I");
  GlyphRasterizer& rasterizer = text_.glyph_rasterizer();
  const GlyphKey keys[] = {
      {face + 1000, glyph, 16, 0}, // no such face
      {face, 0x7fffffff, 16, 0},   // no such glyph
      {face, glyph, 0, 0},         // no size
      {face, glyph, 100000, 0},    // beyond what FreeType scales to
  };
  for (const GlyphKey& key : keys) {
    SCOPED_TRACE(key.face);
    Result<GlyphBitmap> bitmap = rasterizer.rasterize_glyph(key);
    ASSERT_FALSE(bitmap.has_value());
    EXPECT_EQ(bitmap.error().kind(), ErrorKind::Paint);
  }
  // A failure leaves the face usable.
  EXPECT_TRUE(rasterizer.rasterize_glyph({face, glyph, 16, 0}).has_value());
}

TEST_F(GlyphRaster, TheSpriteCacheRasterisesAGlyphOncePerSizeAndQuarterPixel) {
  CountingRasterizer counting(text_.glyph_rasterizer());
  SpriteCache cache;
  const ContentMask mask{{{0, 0}, {400, 100}}, std::nullopt};
  ShapedLine line = shape("Hello, Hello", 16);
  auto frame = [&](float x, float scale) {
    std::size_t sprites = 0;
    for (const ShapedRun& run : line.runs()) {
      for (const ShapedGlyph& g : run.glyphs) {
        auto sprite =
            cache.glyph(counting, run.face, g.id, 16, {x + g.x, 40}, black(), mask, scale);
        EXPECT_TRUE(sprite.has_value());
        if (sprite && *sprite) ++sprites;
      }
    }
    cache.finish_frame();
    return sprites;
  };
  // One raster per glyph and quarter pixel: the repeated word reuses the rasters of the
  // first where its pen lands on the same quarter.
  std::set<std::pair<std::uint32_t, std::uint8_t>> expected;
  for (const ShapedRun& run : line.runs())
    for (const ShapedGlyph& g : run.glyphs)
      expected.emplace(g.id,
                       static_cast<std::uint8_t>(static_cast<int>(std::round((10 + g.x) * 4)) % 4));
  EXPECT_EQ(frame(10, 1), 11u); // every glyph but the space has ink
  EXPECT_EQ(counting.calls, static_cast<int>(expected.size()));
  const int first = counting.calls;
  frame(10, 1);
  EXPECT_EQ(counting.calls, first); // an unchanged frame rasterises nothing
  frame(11, 1);
  EXPECT_EQ(counting.calls, first); // a whole pixel to the right: the same rasters
  frame(10, 2);
  EXPECT_GT(counting.calls, first); // another scale: other device sizes
}

TEST(FixedGlyphs, AreBlocksFromTheBaselineToTheCapHeight) {
  TextSystem text(TextMode::Fixed);
  GlyphRasterizer& rasterizer = text.glyph_rasterizer();
  std::vector<TextRun> runs{{3, Font{}, black()}};
  ShapedLine line = text.shape_line("a b", 20, runs);
  ASSERT_EQ(line.runs().size(), 1u);
  ASSERT_EQ(line.runs()[0].glyphs.size(), 3u);
  const std::uint32_t face = line.runs()[0].face;
  Result<GlyphBitmap> a = rasterizer.rasterize_glyph({face, line.runs()[0].glyphs[0].id, 20, 0});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->left, 1);
  EXPECT_EQ(a->top, 14);
  EXPECT_EQ(a->width, 8u);
  EXPECT_EQ(a->height, 14u);
  EXPECT_EQ(a->coverage, std::vector<std::uint8_t>(8 * 14, 255));
  Result<GlyphBitmap> space =
      rasterizer.rasterize_glyph({face, line.runs()[0].glyphs[1].id, 20, 0});
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->width, 0u);
}

} // namespace
