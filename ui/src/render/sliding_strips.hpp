// Pixels of boxes whose sprites slide over an even background, drawn once in a strip.
//
// A scrolling title moves its glyphs a whole device pixel at a time under a fixed mask.
// Each frame shows another window onto the same row of glyphs (Renderer::Sliding), so a
// strip holding the glyphs once, over the background each row shows, gives the frame's
// pixels by copying: nothing is drawn until a glyph comes in that the strip lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <ui/render/renderer.hpp>

namespace ui {

class SlidingStrips {
 public:
  // Strips drawn for one target: a new size or scale forgets them all.
  void target(std::uint32_t width, std::uint32_t height, float scale);

  // Where a box's pixels are kept: the part of it inside the region (the rest shows
  // the background as it did), its top-left word and the words of a strip's row.
  struct Source {
    DeviceRect part;
    const std::uint32_t* top_left = nullptr;
    std::size_t stride = 0;
  };
  // The box's pixels as drawn with `content` (a box inside its reach), if a strip holds
  // the same sprites, slid, over the same background.
  std::optional<Source> find(const Renderer::Sliding& content, const DeviceRect& box);
  // Keeps a strip drawn for `content`: `pixels` rows down over the region's rows, `width`
  // words each, the first of them at column `left` as the sprites stood.
  void store(Renderer::Sliding content, std::int32_t left, std::uint32_t width,
             std::vector<std::uint32_t> pixels);
  void clear() { strips_.clear(); }
  std::size_t size() const { return strips_.size(); }

  // A sprite as a strip keeps it: its raster held, so that none other takes its place.
  struct Kept {
    std::shared_ptr<const AlphaRaster> raster;
    Hsla color;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
  };
  // How far the strip's sprites `kept` slid right to show in `region` what `now` shows
  // there, every sprite in sight alike and in the same order: nothing when none does.
  static std::optional<std::int32_t> slide(const std::vector<Kept>& kept,
                                           const std::vector<Renderer::Sliding::Sprite>& now,
                                           const DeviceRect& region);

 private:
  struct Strip {
    DeviceRect region;
    std::vector<Primitive> under;
    std::vector<Kept> sprites;
    std::int32_t left = 0;
    std::uint32_t width = 0;
    std::vector<std::uint32_t> pixels;
    std::uint64_t used = 0;
  };

  std::uint32_t width_ = 0, height_ = 0;
  float scale_ = 0;
  std::vector<Strip> strips_;
  std::uint64_t clock_ = 0;
};

} // namespace ui
