/*
 * Looks up a box and its primitives among the kept entries, first by digest and then by full
 * comparison, and returns the stored pixels. Entries do not record the target's size or scale, so
 * target must be told of a change before find or store is used. Both of these stamp an entry from
 * clock_, and store drops the lowest stamps when bytes_ exceeds the budget.
 */
#include "render/pixel_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <variant>

namespace ui {
namespace {

// Sets apart most unequal contents without comparing them: the kinds and places.
std::uint64_t digest_of(const DeviceRect& box, std::span<const Primitive> content) {
  std::uint64_t digest = 0xcbf29ce484222325ull;
  auto fold = [&](std::uint64_t value) { digest = (digest ^ value) * 0x100000001b3ull; };
  fold(std::uint64_t{box.x} << 32 | box.y);
  fold(std::uint64_t{box.width} << 32 | box.height);
  for (const Primitive& primitive : content) {
    fold(primitive.index());
    std::visit(
        [&](const auto& p) {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Underline>) {
            // Adding 0.0f turns -0.0 into 0.0: the two compare equal but differ in bits, and equal
            // content must give equal digests.
            fold(std::bit_cast<std::uint32_t>(p.origin.x + 0.0f));
            fold(std::bit_cast<std::uint32_t>(p.origin.y + 0.0f));
          } else {
            fold(std::bit_cast<std::uint32_t>(p.bounds.origin.x + 0.0f));
            fold(std::bit_cast<std::uint32_t>(p.bounds.origin.y + 0.0f));
            fold(std::bit_cast<std::uint32_t>(p.bounds.size.width + 0.0f));
            fold(std::bit_cast<std::uint32_t>(p.bounds.size.height + 0.0f));
          }
        },
        primitive);
  }
  return digest;
}

} // namespace

void PixelCache::target(std::uint32_t width, std::uint32_t height, float scale) {
  if (width == width_ && height == height_ && scale == scale_) return;
  clear();
  width_ = width;
  height_ = height;
  scale_ = scale;
}

bool PixelCache::takes(const DeviceRect& box) const {
  // In 32 bits a 65536 x 65536 box would have area 0.
  const std::uint64_t area = std::uint64_t{box.width} * box.height;
  return area > 0 && area <= largest_area_;
}

PixelCache::Entry* PixelCache::lookup(const DeviceRect& box, std::uint64_t digest,
                                      std::span<const Primitive> content) {
  for (Entry& entry : entries_) {
    if (entry.digest == digest && entry.box == box &&
        std::equal(entry.content.begin(), entry.content.end(), content.begin(), content.end()))
      return &entry;
  }
  return nullptr;
}

const std::uint32_t* PixelCache::find(const DeviceRect& box, std::span<const Primitive> content) {
  Entry* entry = lookup(box, digest_of(box, content), content);
  if (!entry) return nullptr;
  entry->used = ++clock_;
  // Points into the entry, so use it before the next store, clear or change of target.
  return entry->pixels.data();
}

void PixelCache::store(const DeviceRect& box, std::vector<Primitive> content,
                       const std::uint32_t* frame, std::size_t stride) {
  if (!takes(box)) return;
  const std::uint64_t digest = digest_of(box, content);
  Entry* entry = lookup(box, digest, content);
  if (!entry) {
    entry = &entries_.emplace_back();
    entry->box = box;
    entry->digest = digest;
    entry->content = std::move(content);
    // The estimate is fixed at creation, so eviction subtracts exactly what was added; a 20 x 10
    // box counts 800 bytes of pixels.
    entry->bytes = sizeof(Entry) + entry->content.size() * sizeof(Primitive) +
                   std::size_t{box.width} * box.height * sizeof(std::uint32_t);
    bytes_ += entry->bytes;
  }
  entry->used = ++clock_;
  entry->pixels.resize(std::size_t{box.width} * box.height);
  for (std::uint32_t row = 0; row < box.height; ++row) {
    // With a stride of 100, a box at x = 8, y = 4 starts at word 408.
    std::memcpy(entry->pixels.data() + std::size_t{row} * box.width,
                frame + (std::size_t{box.y} + row) * stride + box.x, box.width * sizeof(std::uint32_t));
  }
  // Eviction moves entries around, so the new one is known by its unique stamp, not by `entry`.
  const std::uint64_t kept = entry->used;
  // The last entry stays even if it alone exceeds the budget.
  while (bytes_ > budget_ && entries_.size() > 1) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    if (oldest->used == kept) break;
    bytes_ -= oldest->bytes;
    *oldest = std::move(entries_.back());
    entries_.pop_back();
  }
}

void PixelCache::clear() {
  entries_.clear();
  bytes_ = 0;
}

} // namespace ui
