// A song's timeline: a short text of lines such as "1:30 Chorus" that names the
// sections of the song. Parsing never fails (lines that do not read are skipped), and
// the layout stacks one row per section with heights that follow the sections' lengths.
// Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro_core::timeline {

struct Section {
  std::string name;
  double start = 0.0; // seconds
  double end = 0.0;   // seconds; never below start
};

struct Row {
  std::optional<std::size_t> section; // none for the row before the first section
  double start = 0.0;                 // the span the row shows, seconds
  double end = 0.0;
  float y = 0.0f; // from the top of the box
  float height = 0.0f;
};

// Sections sorted by start (equal starts keep the text's order). Each ends where the
// next starts; the last at the duration, which counts only when positive and finite.
std::vector<Section> parse(std::string_view text, double duration);

// "S", "M:S" or "H:M:S" in ASCII digits, groups without upper limit ("1:75" is 135);
// nothing when the text is not such a time or does not fit 64 bits.
std::optional<std::uint64_t> parse_time(std::string_view text);

// "0:05", "12:34", "1:00:00"; zero, negative and non-finite positions give "0:00".
std::string format_time(double seconds);

// The rows of the timeline box, top to bottom; none when the height is not a positive
// finite number. The rows end exactly at the bottom of the box.
std::vector<Row> layout_rows(const std::vector<Section>& sections, double duration, float height,
                             float gap);

} // namespace tembro_core::timeline
