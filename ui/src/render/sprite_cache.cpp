/*
 * Turns glyphs, SVG icons and paths into sprites, keeping their rasters in caches keyed by what
 * shapes the pixels. Colour is in no key, so one raster serves text or icons of different colours.
 * A call looks up its key, rasterizes on a miss, stamps the entry with the current frame and
 * builds the sprite in logical units. An empty optional means there is nothing to paint, while
 * errors go back to the caller uncached, so the next call tries again. finish_frame() must close
 * each frame, since the stamps decide what may be dropped.
 */
#include <ui/render/sprite_cache.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "path/path_raster.hpp"
#include "svg/svg_document.hpp"

namespace ui {
namespace {

// Budgets past which entries unused in the last frame are dropped. A screen of text
// uses a few hundred glyphs at a few sizes; these leave room for several screens.
constexpr std::size_t kGlyphBudget = 8192;
constexpr std::size_t kIconBudget = 512;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  // splitmix64's finaliser over the running value: cheap and well spread.
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  return hash;
}

std::uint32_t float_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const {
    std::uint64_t h = mix(key.face, key.glyph);
    h = mix(h, float_bits(key.size));
    return mix(h, key.subpixel);
  }
};

// The size is in device pixels, so one asset shown at two sizes has two entries.
struct IconKey {
  std::string path;
  std::uint32_t width;
  std::uint32_t height;
  friend bool operator==(const IconKey&, const IconKey&) = default;
};

struct IconKeyHash {
  std::size_t operator()(const IconKey& key) const {
    return mix(mix(std::hash<std::string>()(key.path), key.width), key.height);
  }
};

// left and top place the bitmap relative to the pen, in device pixels; used is the frame that last
// asked for the glyph.
struct GlyphEntry {
  std::shared_ptr<const AlphaRaster> raster; // null for glyphs without ink
  std::int32_t left;
  std::int32_t top;
  std::uint64_t used;
};

struct IconEntry {
  std::shared_ptr<const AlphaRaster> raster;
  std::uint64_t used;
};

struct PathEntry {
  std::optional<path::PathRaster> raster; // nullopt: the path paints nothing here
  std::uint64_t used;
};

// Keeps only entries stamped with this frame, so it must run before the frame number moves on;
// after that it would empty the map.
template <class Map> void drop_unused(Map& map, std::uint64_t frame) {
  std::erase_if(map, [frame](const auto& entry) { return entry.second.used != frame; });
}

} // namespace

// Parsed documents are kept apart from icon rasters, so an icon wanted at a new size is rasterized
// again without loading or parsing its asset.
struct SpriteCache::State {
  std::uint64_t frame = 0;
  std::size_t rasterizations = 0;
  std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs;
  std::unordered_map<std::string, svg_detail::SvgDocument> documents;
  std::unordered_map<IconKey, IconEntry, IconKeyHash> icons;
  std::unordered_map<std::uint64_t, PathEntry> paths;
};

SpriteCache::SpriteCache() : state_(std::make_unique<State>()) {}
SpriteCache::~SpriteCache() = default;

std::size_t SpriteCache::rasterizations() const {
  return state_->rasterizations;
}

Result<std::optional<MonochromeSprite>> SpriteCache::glyph(GlyphRasterizer& rasterizer,
                                                           std::uint32_t face, std::uint32_t glyph,
                                                           float font_size, Point origin,
                                                           Hsla color, const ContentMask& mask,
                                                           float scale) {
  // Rounds to the nearest subpixel step first, then splits off the whole pixel. With four
  // variants, 10.3 becomes 41 steps: pixel 10, variant 1; 10.9 becomes 44 steps: pixel 11, variant
  // 0. Floor keeps the variant from going negative: -0.3 gives pixel -1, variant 3.
  const float quarters = std::round(origin.x * scale * kGlyphSubpixelVariants);
  const float pen_x = std::floor(quarters / kGlyphSubpixelVariants);
  const auto subpixel = static_cast<std::uint8_t>(quarters - pen_x * kGlyphSubpixelVariants);
  // Vertically the pen snaps to a whole pixel, so the key needs no vertical variant.
  const float pen_y = std::round(origin.y * scale);
  const GlyphKey key{face, glyph, font_size * scale, subpixel};

  auto found = state_->glyphs.find(key);
  if (found == state_->glyphs.end()) {
    Result<GlyphBitmap> bitmap = rasterizer.rasterize_glyph(key);
    if (!bitmap) return tl::unexpected(std::move(bitmap.error()));
    ++state_->rasterizations;
    // A glyph without ink, such as a space, is stored too, with a null raster, so the rasterizer
    // is not asked for it again. The zero is replaced by the frame stamp below.
    GlyphEntry entry{nullptr, bitmap->left, bitmap->top, 0};
    if (bitmap->width > 0 && bitmap->height > 0) {
      entry.raster = AlphaRaster::make(bitmap->width, bitmap->height, std::move(bitmap->coverage));
    }
    found = state_->glyphs.emplace(key, std::move(entry)).first;
  }
  GlyphEntry& entry = found->second;
  entry.used = state_->frame;
  if (!entry.raster) return std::nullopt;

  MonochromeSprite sprite;
  // top counts upwards from the pen while y grows downwards, hence the subtraction: pen_y 40 and
  // top 12 at scale 2 put the sprite's upper edge at 14.
  sprite.bounds = {{(pen_x + static_cast<float>(entry.left)) / scale,
                    (pen_y - static_cast<float>(entry.top)) / scale},
                   {static_cast<float>(entry.raster->width()) / scale,
                    static_cast<float>(entry.raster->height()) / scale}};
  sprite.color = color;
  sprite.content_mask = mask;
  sprite.raster = entry.raster;
  return sprite;
}

Result<std::optional<MonochromeSprite>>
SpriteCache::svg(AssetSource& assets, std::string_view asset_path, const Bounds& bounds,
                 const Transformation& transformation, Hsla color, const ContentMask& mask,
                 float scale) {
  const float width = std::round(bounds.size.width * scale);
  const float height = std::round(bounds.size.height * scale);
  // Written as a negation so that a NaN size also ends here. A side of 0.4 device pixels rounds to
  // 0 and paints nothing.
  if (!(width >= 1 && height >= 1)) return std::nullopt;
  IconKey key{std::string(asset_path), static_cast<std::uint32_t>(width),
              static_cast<std::uint32_t>(height)};

  auto found = state_->icons.find(key);
  if (found == state_->icons.end()) {
    // Reached only when this size is new; the asset source is asked only when the document is new
    // as well.
    auto document = state_->documents.find(key.path);
    if (document == state_->documents.end()) {
      std::optional<std::span<const std::byte>> bytes = assets.load(asset_path);
      if (!bytes) return tl::unexpected(Error::asset_not_found(asset_path));
      Result<svg_detail::SvgDocument> parsed = svg_detail::SvgDocument::parse(*bytes, asset_path);
      if (!parsed) return tl::unexpected(std::move(parsed.error()));
      document = state_->documents.emplace(key.path, std::move(*parsed)).first;
    }
    Result<std::shared_ptr<const AlphaRaster>> raster =
        document->second.rasterize(key.width, key.height);
    if (!raster) return tl::unexpected(std::move(raster.error()));
    ++state_->rasterizations;
    // The key is moved from here, so the rasterizing above has to read its size first.
    found = state_->icons.emplace(std::move(key), IconEntry{std::move(*raster), 0}).first;
  }
  found->second.used = state_->frame;

  MonochromeSprite sprite;
  // Origin and size both sit on whole device pixels, so the raster is not resampled by a
  // fractional offset. At scale 1.5 an origin of 10.3 becomes device pixel 15, which is 10 in
  // logical units.
  sprite.bounds = {
      {std::round(bounds.origin.x * scale) / scale, std::round(bounds.origin.y * scale) / scale},
      {width / scale, height / scale}};
  sprite.color = color;
  sprite.content_mask = mask;
  sprite.transformation = transformation;
  sprite.raster = found->second.raster;
  sprite.asset_path = SharedString(asset_path);
  return sprite;
}

Result<std::optional<PathSprite>> SpriteCache::path(const Path& path, Hsla color,
                                                    const ContentMask& mask, float scale) {
  const Bounds clip{{mask.bounds.origin.x * scale, mask.bounds.origin.y * scale},
                    {mask.bounds.size.width * scale, mask.bounds.size.height * scale}};
  // The clip is part of the key because the raster is made for it. Its edges are rounded outwards
  // to whole pixels, so clips from 10.2 to 20.4 and from 10.7 to 20.9 share an entry, both being
  // keyed as 10 to 21.
  std::uint64_t key = mix(path.hash(), float_bits(scale));
  key = mix(key, float_bits(std::floor(clip.left())));
  key = mix(key, float_bits(std::floor(clip.top())));
  key = mix(key, float_bits(std::ceil(clip.right())));
  key = mix(key, float_bits(std::ceil(clip.bottom())));

  auto found = state_->paths.find(key);
  if (found == state_->paths.end()) {
    Result<std::optional<path::PathRaster>> raster = path::rasterize(path, scale, clip);
    if (!raster) return tl::unexpected(std::move(raster.error()));
    ++state_->rasterizations;
    // A path that paints nothing is stored as an empty raster, which spares working that out again
    // in this frame and the next.
    found = state_->paths.emplace(key, PathEntry{std::move(*raster), 0}).first;
  }
  found->second.used = state_->frame;
  const std::optional<path::PathRaster>& raster = found->second.raster;
  if (!raster) return std::nullopt;

  PathSprite sprite;
  sprite.bounds = {{static_cast<float>(raster->x) / scale, static_cast<float>(raster->y) / scale},
                   {static_cast<float>(raster->raster->width()) / scale,
                    static_cast<float>(raster->raster->height()) / scale}};
  sprite.color = color;
  sprite.content_mask = mask;
  sprite.raster = raster->raster;
  return sprite;
}

// Paths not used in this frame go at once; glyphs and icons stay until their map outgrows its
// budget. A budget is no hard limit, as entries used in this frame survive the trim. Sprites share
// ownership of their rasters, so dropping an entry leaves sprites already built intact.
void SpriteCache::finish_frame() {
  drop_unused(state_->paths, state_->frame);
  if (state_->glyphs.size() > kGlyphBudget) drop_unused(state_->glyphs, state_->frame);
  if (state_->icons.size() > kIconBudget) drop_unused(state_->icons, state_->frame);
  ++state_->frame;
}

} // namespace ui
