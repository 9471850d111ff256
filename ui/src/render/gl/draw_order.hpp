// Draw layers: how the renderer keeps paint order while batching.
//
// Each primitive gets a layer one above the highest layer of the earlier primitives it
// overlaps, or that highest layer itself when everything it overlaps there is drawn by
// the same draw call (the same batch key: one program, one texture), since a draw call
// keeps the order of its own primitives. Two primitives that overlap therefore sit in
// different layers, the later one higher, or in one batch in paint order, so drawing
// layer by layer, within a layer batch by batch, and within a batch in paint order gives
// the same pixels as paint order while typical scenes (text over boxes over a
// background, glyphs that touch their neighbours) need only a few draw calls.
//
// Overlap is found through a grid of cells; each cell lists the boxes that touch it.
#pragma once

#include <cstdint>
#include <vector>

namespace ui::gl {

struct Box {
  float x0, y0, x1, y1; // device pixels, x0 < x1 and y0 < y1
};

class LayerAssigner {
 public:
  // Forgets every box; the grid covers a target of this size (boxes outside it are
  // clamped to its border cells, which stays correct, only coarser).
  void reset(float width, float height);
  // The layer of the next primitive in paint order, counted from 1; `batch` tells which
  // primitives one draw call can draw together.
  std::uint32_t assign(const Box& box, std::uint64_t batch);

 private:
  struct Entry {
    Box box;
    std::uint32_t layer;
    std::uint64_t batch;
  };
  struct Cell {
    std::vector<Entry> entries;
    std::uint32_t max_layer = 0;
  };
  // Of 32, 64 and 128 px, 32 was fastest for the render benchmark's text-heavy frame.
  static constexpr float kCellSize = 32;

  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
  // The cells given a box since the last reset, which are all a reset must empty: a
  // small changed box touches a few of a large window's thousands.
  std::vector<std::uint32_t> touched_;
};

} // namespace ui::gl
