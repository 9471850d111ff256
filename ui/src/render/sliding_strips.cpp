/*
 * Answers requests for the pixels of sliding sprites from strips drawn earlier. find() takes a
 * strip with the same region and background, asks slide() how far its sprites have moved, and
 * turns that distance into a pointer into the strip's words. store() takes in a newly drawn strip,
 * making room among the few kept. Both stamp strips from one counter, clock_, which tells store()
 * which strip has gone unused longest. A pointer from find() lasts only until its strip is dropped
 * by store(), target() or clear().
 */
#include "render/sliding_strips.hpp"

#include <algorithm>
#include <utility>

namespace ui {
namespace {

// A few at once: the title and the artist of a player bar, and of a page beside it.
constexpr std::size_t kMostStrips = 4;

using Sprite = Renderer::Sliding::Sprite;

// Rasters are compared by address, not by content. x is left out because it is what sliding
// changes; slide() checks it apart.
bool looks_alike(const SlidingStrips::Kept& a, const Sprite& b) {
  return a.raster.get() == b.sprite->raster.get() && a.color == b.sprite->color && a.y == b.y &&
         a.width == b.width && a.height == b.height;
}

// Sums are made in 64 bits so that a far offset cannot wrap. Edges that only meet do not count: a
// sprite at 10, 5 wide, does not touch a region starting at 15.
template <class S> bool touches(const S& sprite, std::int32_t by, const DeviceRect& region) {
  const std::int64_t x0 = std::int64_t{sprite.x} + by, y0 = sprite.y;
  return x0 < std::int64_t{region.x} + region.width && x0 + sprite.width > region.x &&
         y0 < std::int64_t{region.y} + region.height && y0 + sprite.height > region.y;
}

} // namespace

void SlidingStrips::target(std::uint32_t width, std::uint32_t height, float scale) {
  if (width == width_ && height == height_ && scale == scale_) return;
  clear();
  width_ = width;
  height_ = height;
  scale_ = scale;
}

std::optional<std::int32_t> SlidingStrips::slide(const std::vector<Kept>& kept,
                                                 const std::vector<Sprite>& now,
                                                 const DeviceRect& region) {
  std::vector<const Sprite*> shown;
  shown.reserve(now.size());
  for (const Sprite& sprite : now) {
    if (touches(sprite, 0, region)) shown.push_back(&sprite);
  }
  if (shown.empty()) return std::nullopt;
  // The first sprite in sight may look like several kept ones, as a repeated letter does, so each
  // is tried as its match. A kept x of 100 now seen at 97 gives a slide of -3.
  for (const Kept& candidate : kept) {
    if (!looks_alike(candidate, *shown.front())) continue;
    const std::int32_t by = shown.front()->x - candidate.x;
    // Slid that far, the strip's sprites in sight are those in sight now, in their order.
    std::size_t next = 0;
    bool same = true;
    for (const Kept& sprite : kept) {
      if (!touches(sprite, by, region)) continue;
      same = next < shown.size() && looks_alike(sprite, *shown[next]) &&
             sprite.x + by == shown[next]->x;
      if (!same) break;
      ++next;
    }
    // Running out of kept sprites early is no match either: each sprite in sight needs its
    // partner.
    if (same && next == shown.size()) return by;
  }
  return std::nullopt;
}

std::optional<SlidingStrips::Source> SlidingStrips::find(const Renderer::Sliding& content,
                                                         const DeviceRect& box) {
  for (Strip& strip : strips_) {
    if (!(strip.region == content.region) || strip.under != content.under) continue;
    const std::optional<std::int32_t> by = slide(strip.sprites, content.sprites, content.region);
    if (!by) continue;
    const DeviceRect& region = content.region;
    const std::uint32_t x0 = std::max(box.x, region.x);
    const std::uint32_t x1 = std::min(box.x + box.width, region.x + region.width);
    if (x0 >= x1) continue;
    const DeviceRect part{x0, box.y, x1 - x0, box.height};
    // Undoes the slide to find the column as it stood when drawn: with part.x 20, a slide of -3
    // and left 0, column 23 of the strip now shows at 20.
    const std::int64_t column = std::int64_t{part.x} - *by - strip.left;
    const std::int64_t row = std::int64_t{part.y} - region.y;
    if (column < 0 || column + part.width > strip.width || row < 0 ||
        row + part.height > region.height) {
      continue;
    }
    // Only a strip that serves is stamped, so one that merely matched in part still ages.
    strip.used = ++clock_;
    return Source{part,
                  strip.pixels.data() + static_cast<std::size_t>(row) * strip.width +
                      static_cast<std::size_t>(column),
                  strip.width};
  }
  return std::nullopt;
}

void SlidingStrips::store(Renderer::Sliding content, std::int32_t left, std::uint32_t width,
                          std::vector<std::uint32_t> pixels) {
  // A strip drawn again for the same region replaces the one that no longer served.
  std::erase_if(strips_, [&](const Strip& strip) { return strip.region == content.region; });
  // Runs after the erase above, so replacing a region's strip does not push out another region's.
  if (strips_.size() >= kMostStrips) {
    strips_.erase(std::min_element(strips_.begin(), strips_.end(), [](const Strip& a, const Strip& b) {
      return a.used < b.used;
    }));
  }
  std::vector<Kept> sprites;
  sprites.reserve(content.sprites.size());
  for (const Sprite& sprite : content.sprites) {
    sprites.push_back(Kept{sprite.sprite->raster, sprite.sprite->color, sprite.x, sprite.y,
                           sprite.width, sprite.height});
  }
  strips_.push_back(Strip{content.region, std::move(content.under), std::move(sprites), left, width,
                          std::move(pixels), ++clock_});
}

} // namespace ui
