// ui/render/sprite_cache.hpp: glyphs, SVG icons and paths, rasterised on the CPU into
// sprites ready for a scene.
//
// Painting asks the cache for a sprite; the cache rasterises on a miss and otherwise
// hands back the raster it already has, so an unchanged frame rasterises nothing and
// the renderer, which keys its atlases by raster id, uploads nothing. Glyph rasters
// come from the text system through GlyphRasterizer; icons from an AssetSource through
// librsvg; paths through cairo. One cache per window (its rasters are at that window's
// scale). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <ui/assets.hpp>
#include <ui/color.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/path.hpp>
#include <ui/scene.hpp>

namespace ui {

// Glyph pen positions are rounded to quarters of a device pixel horizontally, and each
// quarter is rasterised on its own; vertically they snap to whole pixels.
inline constexpr int kGlyphSubpixelVariants = 4;

// One glyph at one size and one horizontal subpixel offset.
struct GlyphKey {
  std::uint32_t face = 0;    // as the text system numbers its faces
  std::uint32_t glyph = 0;   // the glyph index in that font
  float size = 0;            // device pixels per em
  std::uint8_t subpixel = 0; // the pen sits subpixel / kGlyphSubpixelVariants px right

  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

// A rasterised glyph: coverage rows top to bottom without padding, placed relative to
// the pen position on the baseline, y up (FreeType's bitmap_left and bitmap_top).
struct GlyphBitmap {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0; // 0 for glyphs without ink, such as a space
  std::uint32_t height = 0;
  std::vector<std::uint8_t> coverage;
  // A colour glyph (an emoji from a colour bitmap font) has these instead of coverage:
  // straight-alpha BGRA rows, scaled to the asked size.
  std::vector<std::uint8_t> bgra;
};

// What the text system offers the cache: one glyph in grayscale at device size.
class GlyphRasterizer {
 public:
  virtual ~GlyphRasterizer() = default;
  [[nodiscard]] virtual Result<GlyphBitmap> rasterize_glyph(const GlyphKey& key) = 0;
};

class SpriteCache {
 public:
  SpriteCache();
  ~SpriteCache();
  SpriteCache(const SpriteCache&) = delete;
  SpriteCache& operator=(const SpriteCache&) = delete;

  // The sprite of one glyph whose pen position is `origin` (logical pixels, on the
  // baseline); nullopt for a glyph without ink. Fails with the rasteriser's error.
  [[nodiscard]] Result<std::optional<MonochromeSprite>>
  glyph(GlyphRasterizer& rasterizer, std::uint32_t face, std::uint32_t glyph, float font_size,
        Point origin, Hsla color, const ContentMask& mask, float scale);

  // The icon at `asset_path` drawn into `bounds` (its origin snapped to a device pixel);
  // nullopt when the bounds cover no whole device pixel. Fails with AssetNotFound
  // ("asset not found: ...") when the source has no such asset and with Paint when the
  // bytes are not a usable SVG.
  [[nodiscard]] Result<std::optional<MonochromeSprite>>
  svg(AssetSource& assets, std::string_view asset_path, const Bounds& bounds,
      const Transformation& transformation, Hsla color, const ContentMask& mask, float scale);

  // The path, rasterised where it lies in the window and clipped to the mask's bounds;
  // nullopt when nothing of it shows. Fails with Paint when cairo fails.
  [[nodiscard]] Result<std::optional<PathSprite>> path(const Path& path, Hsla color,
                                                       const ContentMask& mask, float scale);

  // Ends a frame: paths not painted in it are forgotten (they usually animate), and
  // glyphs and icons not painted in it go when their cache is over its budget.
  void finish_frame();

  std::size_t rasterizations() const; // how many rasters were made, ever

 private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace ui
