// Texture atlases of 8-bit coverage rasters: glyphs and icons in one, paths in another.
//
// Each page is a square R8 texture filled shelf by shelf. A raster is uploaded once,
// with a ring of zero texels around it so that filtering never reaches a neighbour, and
// is found again by its id. Pages are added until the limit; when the limit is reached
// the renderer clears the atlas and uploads again what the frame needs. The first page is
// smaller, and comes on top of the limit: the software renderer clears a texture's whole
// memory when it is made, which a start pays for before its first frame, and a window's
// first screens fit in a small page.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ui/scene.hpp>

#include "render/gl/gl.hpp"

namespace ui::gl {

// Places rectangles on shelves: rows whose height is the tallest rectangle they hold.
// A rectangle goes on the first shelf that is tall enough and not too tall (so small
// glyphs do not waste tall shelves), else on a new shelf below the last.
class ShelfPacker {
 public:
  struct Spot {
    std::uint32_t x, y;
  };

  explicit ShelfPacker(std::uint32_t size) : size_(size) {}
  std::optional<Spot> allocate(std::uint32_t width, std::uint32_t height);
  void clear() { shelves_.clear(); }

 private:
  struct Shelf {
    std::uint32_t y, height, used;
  };
  std::uint32_t size_;
  std::vector<Shelf> shelves_;
};

class AlphaAtlas {
 public:
  struct Tile {
    std::uint32_t page;
    float uv[4]; // u, v, width, height in the page's texture coordinates
  };

  // Texels a side of the first page, when the pages are larger.
  static constexpr std::uint32_t kFirstPageSize = 1024;

  AlphaAtlas(std::uint32_t page_size, std::uint32_t max_pages)
      : page_size_(page_size), max_pages_(max_pages) {}

  // The tile of `raster`, uploaded first when it is new. nullopt when no page has room
  // and no page can be added, or when the raster is larger than a page.
  std::optional<Tile> ensure(const AlphaRaster& raster);
  // Forgets every tile; the pages stay allocated and are filled again from the top.
  void clear();

  GLuint texture(std::uint32_t page) const { return pages_[page].texture.get(); }
  std::size_t page_count() const { return pages_.size(); }
  std::size_t uploads() const { return uploads_; } // since the last take_uploads()
  std::size_t take_uploads() { return std::exchange(uploads_, 0); }

 private:
  struct Page {
    Texture texture;
    ShelfPacker packer;
    std::uint32_t size;
  };
  bool add_page();

  std::uint32_t page_size_;
  std::uint32_t max_pages_;
  std::vector<Page> pages_;
  std::unordered_map<std::uint64_t, Tile> tiles_;
  std::vector<std::uint8_t> staging_;
  std::size_t uploads_ = 0;
};

} // namespace ui::gl
