// ui/src/text/shaped_line_data.hpp: what a ShapedLine holds.
#pragma once

#include <ui/text.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct ShapedLine::Data {
  // A cluster boundary: byte offset into `text` and the advance of the text before it
  // (the x where the cluster starts, in left-to-right text).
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
  bool rtl = false; // the paragraph's direction

  // x of the cluster boundary at or before `index`.
  float x_at(size_t index) const;
  // Whether a cluster starts at `index`.
  bool is_stop(size_t index) const;
};

} // namespace ui
