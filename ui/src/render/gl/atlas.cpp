/*
 * Packs 8-bit coverage rasters into GL textures and remembers where each one went. A raster whose
 * id is new gets a spot from the first page whose packer has room, or from a page added for it,
 * then its padded copy is uploaded and the tile recorded. Pages and their packers advance
 * together, and space is only given back by clearing the whole atlas.
 */
#include "render/gl/atlas.hpp"

#include <algorithm>
#include <cstring>

namespace ui::gl {

std::optional<ShelfPacker::Spot> ShelfPacker::allocate(std::uint32_t width, std::uint32_t height) {
  // The new-shelf path below never tests the width again, so it relies on this check.
  if (width > size_ || height > size_) return std::nullopt;
  // First fit, not best fit: a height of 20 takes the first shelf between 20 and 31 tall with
  // enough width left.
  for (Shelf& shelf : shelves_) {
    // A shelf up to half again as tall as the rectangle is a fit; taller wastes space.
    if (shelf.height >= height && shelf.height <= height + height / 2 + 1 &&
        size_ - shelf.used >= width) {
      Spot spot{shelf.used, shelf.y};
      shelf.used += width;
      return spot;
    }
  }
  const std::uint32_t y = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
  // Shelves never pass the bottom edge, so y is at most size_ and the unsigned subtraction cannot
  // wrap.
  if (size_ - y < height) return std::nullopt;
  shelves_.push_back(Shelf{y, height, width});
  return Spot{0, y};
}

bool AlphaAtlas::add_page() {
  const bool small_first = page_size_ > kFirstPageSize;
  // With a limit of 4 and pages larger than kFirstPageSize, this allows 5 pages.
  if (pages_.size() >= max_pages_ + (small_first ? 1 : 0)) return false;
  const std::uint32_t size = pages_.empty() && small_first ? kFirstPageSize : page_size_;
  Page page{make_texture(), ShelfPacker(size), size};
  glBindTexture(GL_TEXTURE_2D, page.texture.get());
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, static_cast<GLsizei>(size), static_cast<GLsizei>(size));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  pages_.push_back(std::move(page));
  return true;
}

std::optional<AlphaAtlas::Tile> AlphaAtlas::ensure(const AlphaRaster& raster) {
  // Only the id is compared, so new coverage under a known id still yields the old tile.
  if (auto found = tiles_.find(raster.id()); found != tiles_.end()) return found->second;

  const std::uint32_t width = raster.width() + 2;
  const std::uint32_t height = raster.height() + 2;
  std::optional<ShelfPacker::Spot> spot;
  std::uint32_t page = 0;
  for (; page < pages_.size() && !spot; ++page)
    spot = pages_[page].packer.allocate(width, height);
  if (spot) {
    // The loop increments once more after a success: a spot on page 0 leaves page at 1.
    --page;
  } else {
    if (!add_page()) return std::nullopt;
    page = static_cast<std::uint32_t>(pages_.size() - 1);
    spot = pages_[page].packer.allocate(width, height);
    if (!spot) return std::nullopt;
  }

  // The raster with a ring of zeros, so that bilinear filtering at its edges (a rotated
  // icon) reads transparent texels and never the previous tenant of the space.
  staging_.assign(std::size_t{width} * height, 0);
  const auto coverage = raster.coverage();
  for (std::uint32_t row = 0; row < raster.height(); ++row) {
    std::memcpy(&staging_[(row + 1) * std::size_t{width} + 1],
                &coverage[row * std::size_t{raster.width()}], raster.width());
  }
  glBindTexture(GL_TEXTURE_2D, pages_[page].texture.get());
  // Staging rows are packed without padding; under the default alignment of 4, a width of 13 would
  // be read as 16 bytes a row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(spot->x), static_cast<GLint>(spot->y),
                  static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RED,
                  GL_UNSIGNED_BYTE, staging_.data());
  ++uploads_;

  // Pages can differ in size, so the coordinates are divided by this page's own. They leave out
  // the ring: a 10-texel-wide raster at x 0 of a 1024 page gets u 1/1024 and width 10/1024.
  const float size = static_cast<float>(pages_[page].size);
  Tile tile{page,
            {static_cast<float>(spot->x + 1) / size, static_cast<float>(spot->y + 1) / size,
             static_cast<float>(raster.width()) / size,
             static_cast<float>(raster.height()) / size}};
  tiles_.emplace(raster.id(), tile);
  return tile;
}

// Tiles handed out earlier are stale after this, since their space can be given to other rasters.
void AlphaAtlas::clear() {
  tiles_.clear();
  for (Page& page : pages_)
    page.packer.clear();
}

} // namespace ui::gl
