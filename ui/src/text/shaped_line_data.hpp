// ui/src/text/shaped_line_data.hpp: what a ShapedLine holds.
#pragma once

#include <ui/text.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct ShapedLine::Data {
  // A cluster boundary: byte offset into `text` and the x where that cluster starts.
  struct Stop {
    uint32_t index;
    float x;
  };

  std::string text;
  float font_size = 0;
  float advance = 0; // full advance, trailing white space included
  float width = 0;   // advance without trailing white space
  float ascent = 0, descent = 0;
  std::vector<ShapedRun> runs;
  std::vector<TextRun> text_runs;
  std::vector<Stop> stops; // ascending; the last is {text.size(), advance}
  bool truncated = false;

  // x of the cluster boundary at or before `index`.
  float x_at(size_t index) const;
};

} // namespace ui
