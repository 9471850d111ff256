#include "render/gl/draw_order.hpp"

#include <algorithm>
#include <cmath>

namespace ui::gl {

void LayerAssigner::reset(float width, float height) {
  const int columns = std::max(1, static_cast<int>(std::ceil(width / kCellSize)));
  const int rows = std::max(1, static_cast<int>(std::ceil(height / kCellSize)));
  if (columns != columns_ || rows != rows_) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(columns) * rows, Cell{});
    touched_.clear();
    return;
  }
  for (std::uint32_t index : touched_) {
    cells_[index].entries.clear(); // keeps the capacity for the next frame
    cells_[index].max_layer = 0;
  }
  touched_.clear();
}

std::uint32_t LayerAssigner::assign(const Box& box, std::uint64_t batch) {
  auto column = [&](float x) {
    return std::clamp(static_cast<int>(std::floor(x / kCellSize)), 0, columns_ - 1);
  };
  auto row = [&](float y) {
    return std::clamp(static_cast<int>(std::floor(y / kCellSize)), 0, rows_ - 1);
  };
  const int c0 = column(box.x0), c1 = column(box.x1);
  const int r0 = row(box.y0), r1 = row(box.y1);

  std::uint32_t below = 0;
  bool joins = false; // everything overlapped in layer `below` shares our batch
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const Cell& cell = cells_[static_cast<std::size_t>(r) * columns_ + c];
      if (cell.max_layer < below || (cell.max_layer == below && !joins)) continue;
      // Newest first: later boxes tend to sit higher, so the cell's highest layer is
      // usually found early, and nothing in the cell can beat it.
      for (auto entry = cell.entries.rbegin(); entry != cell.entries.rend(); ++entry) {
        if (entry->layer < below || (entry->layer == below && !joins)) continue;
        if (!(entry->box.x0 < box.x1 && box.x0 < entry->box.x1 && entry->box.y0 < box.y1 &&
              box.y0 < entry->box.y1))
          continue;
        // A higher layer starts afresh; in the same one (still joinable) it must agree.
        below = entry->layer;
        joins = entry->batch == batch;
        if (below == cell.max_layer && !joins) break;
      }
    }
  }
  const std::uint32_t layer = joins ? below : below + 1;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const auto index = static_cast<std::uint32_t>(r * columns_ + c);
      Cell& cell = cells_[index];
      if (cell.entries.empty()) touched_.push_back(index);
      cell.entries.push_back(Entry{box, layer, batch});
      cell.max_layer = std::max(cell.max_layer, layer);
    }
  }
  return layer;
}

} // namespace ui::gl
