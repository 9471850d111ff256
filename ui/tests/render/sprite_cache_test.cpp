// The CPU half of sprites: glyph placement and caching, icon and path errors, path
// building. No GPU involved.
#include <ui/render/sprite_cache.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ui {
namespace {

// Wide enough to hold the glyphs, icons and strokes below, so a missing sprite has another cause,
// except for the path that starts at x 500, which lies outside it on purpose.
const ContentMask kMask{{{0, 0}, {400, 300}}, std::nullopt};

// Records what it is asked for; every glyph is 4 × 8 px, 2 px right of the pen and 7 px
// above the baseline. Glyph 0 has no ink, glyph 99 fails.
class RecordingGlyphs : public GlyphRasterizer {
 public:
  std::vector<GlyphKey> requests;

  // The key is recorded before glyph 99 is turned away, so failed requests count as well and a
  // test can see a repeated attempt.
  Result<GlyphBitmap> rasterize_glyph(const GlyphKey& key) override {
    requests.push_back(key);
    if (key.glyph == 99) return tl::unexpected(Error::paint("glyph 99 is broken"));
    if (key.glyph == 0) return GlyphBitmap{};
    // One coverage byte per pixel: 4 × 8 gives the 32 bytes.
    return GlyphBitmap{2, 7, 4, 8, std::vector<std::uint8_t>(32, 200)};
  }
};

// The pen's x is taken to device pixels and rounded to the nearest quarter. The whole part places
// the bitmap and the quarter becomes the key's subpixel index. For 10.9 the nearest quarter is
// 11.0, so the pen is 11, the index 0 and the left edge 11 + 2 = 13. For 10.6 it is 10.5: pen 10,
// index 2, left edge 12.
TEST(SpriteCache, GlyphPenIsRoundedToQuarterPixelsAndTheBitmapPlacedFromIt) {
  struct PlacementCase {
    float x;
    float scale;
    std::uint8_t subpixel;
    float left; // of the sprite, logical px
  };
  const PlacementCase cases[] = {
      {10.0f, 1, 0, 12.0f},  {10.25f, 1, 1, 12.0f}, {10.5f, 1, 2, 12.0f},
      {10.6f, 1, 2, 12.0f},  {10.9f, 1, 0, 13.0f}, // rounds up into the next pixel
      {10.25f, 2, 2, 11.0f},                       // 20.5 device px: pen 20, half a pixel over
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " at scale " << c.scale);
    // A fresh cache for each case: 10.5 and 10.6 share a key, so with a shared cache the second
    // would never reach the rasteriser and the request count would be 0.
    SpriteCache cache;
    RecordingGlyphs glyphs;
    // The y of 20.4 tests the baseline too. At scale 1 it snaps to 20 and the top is 13; at scale
    // 2 it is 40.8, snaps to 41, and the top is 34 device px or 17 logical.
    auto sprite = cache.glyph(glyphs, 3, 65, 12, {c.x, 20.4f}, black(), kMask, c.scale);
    ASSERT_TRUE(sprite && *sprite);
    ASSERT_EQ(glyphs.requests.size(), 1u);
    // The key holds the font size in device pixels, 24 for size 12 at scale 2, so a change of
    // scale asks for a new bitmap.
    EXPECT_EQ(glyphs.requests[0], (GlyphKey{3, 65, 12 * c.scale, c.subpixel}));
    EXPECT_FLOAT_EQ((*sprite)->bounds.origin.x, c.left);
    // The baseline snaps to a whole device pixel and the bitmap stands 7 px above it.
    EXPECT_FLOAT_EQ((*sprite)->bounds.origin.y, (std::round(20.4f * c.scale) - 7) / c.scale);
    EXPECT_EQ((*sprite)->bounds.size, (Size{4 / c.scale, 8 / c.scale}));
  }
}

// Pens at 10 and 30 share quarter offset 0 and 50.25 has offset 1, so where a glyph stands does
// not matter to the cache beyond its fraction. Twelve calls over three frames come down to three
// bitmaps.
TEST(SpriteCache, GlyphIsRasterisedOncePerSizeAndOffset) {
  SpriteCache cache;
  RecordingGlyphs glyphs;
  for (int frame = 0; frame < 3; ++frame) {
    for (float x : {10.0f, 30.0f, 50.25f}) {
      ASSERT_TRUE(cache.glyph(glyphs, 1, 65, 12, {x, 20}, black(), kMask, 1));
    }
    ASSERT_TRUE(cache.glyph(glyphs, 1, 65, 14, {10, 20}, black(), kMask, 1));
    // Ending the frame must not evict glyphs that were just painted, or the counts below would
    // grow with each round.
    cache.finish_frame();
  }
  // Offsets 0 and 1 at size 12, offset 0 at size 14.
  EXPECT_EQ(glyphs.requests.size(), 3u);
  EXPECT_EQ(cache.rasterizations(), 3u);
}

// The return value has two layers: the outer result carries an error, the inner optional is empty
// when there is nothing to paint. A space must not look like a failure.
TEST(SpriteCache, GlyphWithoutInkGivesNoSpriteAndFailuresAreReported) {
  SpriteCache cache;
  RecordingGlyphs glyphs;
  auto space = cache.glyph(glyphs, 1, 0, 12, {10, 20}, black(), kMask, 1);
  ASSERT_TRUE(space.has_value());
  EXPECT_FALSE(space->has_value());

  auto broken = cache.glyph(glyphs, 1, 99, 12, {10, 20}, black(), kMask, 1);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "cannot paint: glyph 99 is broken");
  // A failure is not remembered: the next paint asks again.
  EXPECT_FALSE(cache.glyph(glyphs, 1, 99, 12, {10, 20}, black(), kMask, 1).has_value());
  // One request for the glyph without ink and two for the failing one.
  EXPECT_EQ(glyphs.requests.size(), 3u);
}

class Assets : public AssetSource {
 public:
  // The transparent comparator lets find take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> files;
  int loads = 0;

  std::optional<std::span<const std::byte>> load(std::string_view path) override {
    // Counted before the lookup, so a miss is a load too.
    ++loads;
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    // The span views the string held in the map, so it is valid while that entry is neither
    // changed nor erased.
    return std::as_bytes(std::span(found->second.data(), found->second.size()));
  }
  Result<std::vector<std::string>> list(std::string_view) override { return {}; }
};

// The ring reaches from 1 to 23 of the 24 units, radius 10 plus half the stroke, so it is not cut
// by the view box.
constexpr const char* kCircle =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/>)"
    R"(</svg>)";

TEST(SpriteCache, IconErrorsNameTheAssetOrTheReason) {
  Assets assets;
  assets.files["icons/broken.svg"] = "<svg this is not xml";
  SpriteCache cache;
  auto missing = cache.svg(assets, "icons/missing.svg", {{0, 0}, {24, 24}},
                           Transformation::identity(), black(), kMask, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::AssetNotFound);
  EXPECT_EQ(missing.error().message(), "asset not found: icons/missing.svg");

  auto broken = cache.svg(assets, "icons/broken.svg", {{0, 0}, {24, 24}},
                          Transformation::identity(), black(), kMask, 1);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ErrorKind::Paint);
  // The prefix alone is compared; the reason that follows it is left open.
  EXPECT_TRUE(broken.error().message().starts_with("cannot paint: svg icons/broken.svg: "))
      << broken.error().message();
}

TEST(SpriteCache, IconIsRasterisedAtDeviceSizeOncePerSize) {
  Assets assets;
  assets.files["icons/circle.svg"] = kCircle;
  SpriteCache cache;
  struct SizeCase {
    Bounds bounds;
    float scale;
    std::uint32_t device_side;
  };
  // The third case repeats the 24 px size at another origin, so it must find the first raster
  // again. An origin of 3.3 is not whole at either scale (6.6 device px at scale 2), so it has to
  // be snapped.
  const SizeCase cases[] = {
      {{{3.3f, 4}, {24, 24}}, 1, 24}, {{{3.3f, 4}, {24, 24}}, 2, 48}, {{{0, 0}, {24, 24}}, 1, 24}};
  for (const SizeCase& c : cases) {
    auto sprite = cache.svg(assets, "icons/circle.svg", c.bounds, Transformation::identity(),
                            black(), kMask, c.scale);
    ASSERT_TRUE(sprite && *sprite);
    EXPECT_EQ((*sprite)->raster->width(), c.device_side);
    EXPECT_EQ((*sprite)->raster->height(), c.device_side);
    // The origin lands on a whole device pixel.
    const float device_x = (*sprite)->bounds.origin.x * c.scale;
    EXPECT_FLOAT_EQ(device_x, std::round(device_x));
  }
  EXPECT_EQ(cache.rasterizations(), 2u); // 24 px and 48 px
  EXPECT_EQ(assets.loads, 1);            // parsed once for both sizes

  // At scale 1 a width of 0.2 leaves no whole device pixel; that is an empty result and not an
  // error.
  auto empty = cache.svg(assets, "icons/circle.svg", {{0, 0}, {0.2f, 24}},
                         Transformation::identity(), black(), kMask, 1);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());
}

// The builder calls can be chained after a mistake, and build() is where the error comes out. That
// is why a line_to before move_to can be written as one expression here.
TEST(PathBuilder, RejectsPathsThatCannotBePainted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct BuildCase {
    const char* name;
    Result<Path> path;
    const char* message; // nullptr: builds
  };
  // The miter and tolerance cases hold just a move_to, so their messages show that the bad setting
  // is reported and not the lack of a segment. A stroke of no length does build; that it paints
  // nothing is settled later by the cache.
  BuildCase cases[] = {
      {"empty", PathBuilder::fill().build(), "cannot build path: the path has no points"},
      {"line before move", PathBuilder::fill().line_to({1, 1}).build(),
       "cannot build path: line_to before move_to"},
      {"close before move", PathBuilder::fill().close().build(),
       "cannot build path: close before move_to"},
      {"point not finite", PathBuilder::stroke(2).move_to({0, 0}).line_to({nan, 4}).build(),
       "cannot build path: point (nan, 4) is not finite"},
      {"zero width", PathBuilder::stroke(0).move_to({0, 0}).line_to({4, 4}).build(),
       "cannot build path: stroke width 0 is not positive"},
      {"miter below one", PathBuilder::stroke(2).miter_limit(0.5f).move_to({0, 0}).build(),
       "cannot build path: miter limit 0.5 is not at least 1"},
      {"tolerance zero", PathBuilder::stroke(2).tolerance(0).move_to({0, 0}).build(),
       "cannot build path: tolerance 0 is not positive"},
      {"stroke of no length", PathBuilder::stroke(4).move_to({5, 5}).line_to({5, 5}).build(),
       nullptr},
      {"closed polyline",
       PathBuilder::stroke(4)
           .miter_limit(4)
           .tolerance(0.1f)
           .move_to({0, 0})
           .line_to({9, 0})
           .line_to({9, 9})
           .close()
           .build(),
       nullptr},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message) {
      ASSERT_FALSE(c.path.has_value());
      EXPECT_EQ(c.path.error().kind(), ErrorKind::PathBuild);
      EXPECT_EQ(c.path.error().message(), c.message);
    } else {
      // The streamed part is evaluated on failure alone, so error() is not called on a path that
      // holds a value.
      EXPECT_TRUE(c.path.has_value()) << c.path.error().message();
    }
  }
}

TEST(SpriteCache, PathThatPaintsNothingGivesNoSprite) {
  SpriteCache cache;
  auto no_length = PathBuilder::stroke(4).move_to({5, 5}).line_to({5, 5}).build();
  auto outside =
      PathBuilder::fill().move_to({500, 500}).line_to({600, 500}).line_to({500, 600}).build();
  for (const Result<Path>* path : {&no_length, &outside}) {
    ASSERT_TRUE(path->has_value());
    auto sprite = cache.path(**path, black(), kMask, 1);
    ASSERT_TRUE(sprite.has_value());
    EXPECT_FALSE(sprite->has_value());
  }
}

// A stroke lies half on each side of its line: width 4 about y 20 covers 18 to 22, and x runs from
// 10 to 50. The bounds stay logical while the raster grows from 40 to 80 px.
TEST(SpriteCache, PathRasterCoversTheStrokeAndFollowsTheScale) {
  SpriteCache cache;
  auto line = PathBuilder::stroke(4).move_to({10, 20}).line_to({50, 20}).build();
  ASSERT_TRUE(line.has_value());
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    auto sprite = cache.path(*line, black(), kMask, scale);
    ASSERT_TRUE(sprite && *sprite);
    EXPECT_EQ((*sprite)->bounds, (Bounds{{10, 18}, {40, 4}}));
    EXPECT_EQ((*sprite)->raster->width(), static_cast<std::uint32_t>(40 * scale));
  }
}

TEST(SpriteCache, PathsNotPaintedInAFrameAreForgotten) {
  SpriteCache cache;
  auto a = PathBuilder::fill().move_to({0, 0}).line_to({9, 0}).line_to({0, 9}).build();
  auto b = PathBuilder::fill().move_to({0, 0}).line_to({8, 0}).line_to({0, 8}).build();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(cache.path(*a, black(), kMask, 1));
  cache.finish_frame();
  ASSERT_TRUE(cache.path(*a, black(), kMask, 1)); // kept: painted last frame
  EXPECT_EQ(cache.rasterizations(), 1u);
  // Path a was painted in this frame as well, so it outlives the next finish_frame. The frame
  // after that paints b alone, and its end drops a.
  ASSERT_TRUE(cache.path(*b, black(), kMask, 1));
  cache.finish_frame();
  ASSERT_TRUE(cache.path(*b, black(), kMask, 1));
  cache.finish_frame();
  ASSERT_TRUE(cache.path(*a, black(), kMask, 1)); // gone after a frame without it
  // Three means a, b and a once more; the second paint of b came from the cache.
  EXPECT_EQ(cache.rasterizations(), 3u);
}

} // namespace
} // namespace ui
