/*
 * Timeline text, one time and name per line, becomes sections sorted by start, and sections become
 * rows that share a given height in proportion to their length. parse skips lines it cannot read
 * rather than failing, and takes a section's end from the start of the next one. layout_rows
 * relies on that order and on sections that meet end to start, since it adds a filler span only
 * before the first one.
 */
#include <tembro_core/timeline/timeline.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <base/utf8.hpp>

namespace tembro_core::timeline {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::utf8::Decoded d = base::utf8::decode_at(text, pos);
    if (!base::utf8::is_white_space(d.code_point)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

struct Split {
  std::string_view before;
  std::string_view after;
};

// Splits at the first white-space character; nothing when there is none.
std::optional<Split> split_at_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    base::utf8::Decoded d = base::utf8::decode_at(text, pos);
    if (base::utf8::is_white_space(d.code_point)) {
      return Split{text.substr(0, pos), text.substr(pos + d.length)};
    }
    pos += d.length;
  }
  return std::nullopt;
}

// Zero stands for an unknown length: parse then ends the last section at its own start, and
// layout_rows returns a single row.
double usable_duration(double duration) {
  return std::isfinite(duration) && duration > 0.0 ? duration : 0.0;
}

struct Span {
  // Index into the caller's sections; empty for time that belongs to none.
  std::optional<std::size_t> section;
  double start;
  double end;
};

} // namespace

// Reads one to three groups, multiplying by 60 at each colon: "1:02:03" goes 1, 62, 3723. A group
// may exceed 59, so "90:00" is 5400, but an empty group, as in "1:", gives nothing.
std::optional<std::uint64_t> parse_time(std::string_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  int groups = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t colon = text.find(':', pos);
    std::string_view group =
        text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (++groups > 3 || group.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : group) {
      if (c < '0' || c > '9') return std::nullopt;
      auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so value * 10 + digit cannot wrap round.
      if (value > (kMax - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    if (total > kMax / 60) return std::nullopt;
    total *= 60;
    if (total > kMax - value) return std::nullopt;
    total += value;
    if (colon == std::string_view::npos) return total;
    pos = colon + 1;
  }
}

std::vector<Section> parse(std::string_view text, double duration) {
  // A mark left in place would stand before the first time, where parse_time accepts only digits.
  while (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());

  std::vector<Section> sections;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.ends_with('\r') && newline != std::string_view::npos) line.remove_suffix(1);

    auto parts = split_at_white_space(base::utf8::trim_white_space(line));
    if (!parts) continue;
    std::string_view name = trim_start(parts->after);
    if (name.empty()) continue;
    auto start = parse_time(parts->before);
    if (!start) continue;
    sections.push_back(Section{std::string(name), static_cast<double>(*start), 0.0});
  }

  // Sorting must come before the loop below, which reads neighbours. Of two sections with equal
  // starts, the earlier line gets zero length and no row.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.start < b.start; });
  double end_of_song = usable_duration(duration);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    double end = i + 1 < sections.size() ? sections[i + 1].start : end_of_song;
    // Matters for a last section that starts past the song's end: starts 0, 30, 200 with duration
    // 180 give ends 30, 200, 200.
    sections[i].end = std::max(end, sections[i].start);
  }
  return sections;
}

std::string format_time(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return "0:00";
  // 2^64 is exactly representable; anything from there on saturates.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // The cast drops fractions, so 3723.9 shows as "1:02:03".
  std::uint64_t s = seconds >= kTwoTo64 ? std::numeric_limits<std::uint64_t>::max()
                                        : static_cast<std::uint64_t>(seconds);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::vector<Row> layout_rows(const std::vector<Section>& sections, double duration, float height,
                             float gap) {
  if (!std::isfinite(height) || height <= 0.0f) return {};
  double total = usable_duration(duration);

  std::vector<Span> spans;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    double start = std::max(sections[i].start, 0.0);
    double end = std::min(sections[i].end, total);
    if (end > start) spans.push_back({i, start, end});
  }
  if (spans.empty()) {
    if (total <= 0.0) return {Row{std::nullopt, 0.0, 0.0, 0.0f, height}};
    spans.push_back({std::nullopt, 0.0, total});
  }
  if (spans.front().start > 0.0) {
    spans.insert(spans.begin(), Span{std::nullopt, 0.0, spans.front().start});
  }

  auto gaps = static_cast<float>(spans.size() - 1);
  float gap_used = gap > 0.0f ? gap : 0.0f;
  float available = height;
  // Gaps are kept only if they leave height for rows. Three rows with gap 4 share 92 of 100; at
  // height 8 the gaps are dropped and the rows share all 8.
  if (height > gaps * gap_used) {
    available = height - gaps * gap_used;
  } else {
    gap_used = 0.0f;
  }

  std::vector<Row> rows;
  rows.reserve(spans.size());
  float y = 0.0f;
  for (const Span& span : spans) {
    float row_height = static_cast<float>((span.end - span.start) / total) * available;
    rows.push_back(Row{span.section, span.start, span.end, y, row_height});
    y += row_height + gap_used;
  }
  // The last row takes what is left, so rounding in the sums does not leave the rows short of the
  // height.
  rows.back().height = std::max(height - rows.back().y, 0.0f);
  return rows;
}

} // namespace tembro_core::timeline
