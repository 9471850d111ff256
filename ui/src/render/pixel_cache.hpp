// Pixels of small boxes a window drew before, found again by what drew them.
//
// An animation that runs through a few pictures over and over (the playing bars) changes
// the same small boxes to the same content again and again. Equal content in an equal
// box draws equal pixels at one target size and scale (Renderer::plain_content), so a
// frame whose every changed box is found here needs no drawing at all: its pixels are
// copied where the window's frame is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <ui/render/renderer.hpp>
#include <ui/scene.hpp>

namespace ui {

class PixelCache {
 public:
  // Keeps boxes of up to `largest_area` pixels, all of them together in about `budget`
  // bytes, dropping the least recently used first.
  PixelCache(std::size_t budget, std::uint32_t largest_area)
      : budget_(budget), largest_area_(largest_area) {}

  // Pixels drawn for one target: a new size or scale forgets them all.
  void target(std::uint32_t width, std::uint32_t height, float scale);
  bool takes(const DeviceRect& box) const;
  // The box's pixels (rows down, `box.width` words each) as drawn with this content;
  // null when none is kept.
  const std::uint32_t* find(const DeviceRect& box, std::span<const Primitive> content);
  // Keeps the box's pixels from a frame of `stride` words a row, as drawn with `content`.
  void store(const DeviceRect& box, std::vector<Primitive> content, const std::uint32_t* frame,
             std::size_t stride);
  void clear();
  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    DeviceRect box;
    std::uint64_t digest = 0;
    std::vector<Primitive> content;
    std::vector<std::uint32_t> pixels;
    std::uint64_t used = 0;
    std::size_t bytes = 0;
  };
  Entry* lookup(const DeviceRect& box, std::uint64_t digest, std::span<const Primitive> content);

  std::size_t budget_;
  std::uint32_t largest_area_;
  std::uint32_t width_ = 0, height_ = 0;
  float scale_ = 0;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
};

} // namespace ui
