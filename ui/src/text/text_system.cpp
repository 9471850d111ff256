// ui/src/text/text_system.cpp: shaping, line breaking, truncation and the line cache.
//
// Sections:
//   1. ShapedLine
//   2. Shaping a paragraph: HarfBuzz over the faces each character falls to, or the
//      fixed metric
//   3. Break opportunities and grapheme boundaries (ICU)
//   4. Cutting lines out of a shaped paragraph, with an ellipsis
//   5. The TextSystem: font resolution, the LRU cache, wrapping
//
// A text is shaped once as a whole (a "paragraph"); wrapped lines and truncated lines
// are slices of its glyphs, so wrapping at another width shapes nothing again.
#include <ui/text.hpp>

#include <ui/render/sprite_cache.hpp>

#include "text/font_registry.hpp"
#include "text/shaped_line_data.hpp"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

namespace ui {

using text_detail::Face;
using text_detail::FontRegistry;

// ---------------------------------------------------------------------------------
// 1. ShapedLine
// ---------------------------------------------------------------------------------

bool ShapedLine::Data::is_stop(size_t index) const {
  auto it = std::lower_bound(stops.begin(), stops.end(), index,
                             [](const Stop& s, size_t i) { return s.index < i; });
  return it != stops.end() && it->index == index;
}

float ShapedLine::Data::x_at(size_t index) const {
  auto it = std::upper_bound(stops.begin(), stops.end(), index,
                             [](size_t i, const Stop& s) { return i < s.index; });
  if (it == stops.begin()) return 0;
  return std::prev(it)->x;
}

namespace {
const std::shared_ptr<const ShapedLine::Data>& empty_line_data() {
  static const auto* data = [] {
    auto empty = std::make_shared<ShapedLine::Data>();
    empty->stops = {{0, 0}};
    return new std::shared_ptr<const ShapedLine::Data>(std::move(empty));
  }();
  return *data;
}
} // namespace

ShapedLine::ShapedLine() : data_(empty_line_data()) {}
ShapedLine::ShapedLine(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

float ShapedLine::width() const {
  return data_->width;
}
float ShapedLine::ascent() const {
  return data_->ascent;
}
float ShapedLine::descent() const {
  return data_->descent;
}
float ShapedLine::font_size() const {
  return data_->font_size;
}
std::string_view ShapedLine::text() const {
  return data_->text;
}
std::span<const ShapedRun> ShapedLine::runs() const {
  return data_->runs;
}
std::span<const TextRun> ShapedLine::text_runs() const {
  return data_->text_runs;
}
bool ShapedLine::truncated() const {
  return data_->truncated;
}
bool ShapedLine::right_to_left() const {
  return data_->rtl;
}

size_t ShapedLine::index_for_x(float x) const {
  const auto& stops = data_->stops;
  if (stops.empty() || x <= 0) return 0;
  auto it = std::lower_bound(stops.begin(), stops.end(), x,
                             [](const Data::Stop& s, float v) { return s.x < v; });
  if (it == stops.end()) return data_->text.size();
  if (it == stops.begin()) return it->index;
  auto before = std::prev(it);
  return (x - before->x) <= (it->x - x) ? before->index : it->index;
}

float ShapedLine::x_for_index(size_t index) const {
  return data_->x_at(index);
}

float ShapedLine::baseline_in(float line_height) const {
  return (line_height - (data_->ascent + data_->descent)) / 2 + data_->ascent;
}

namespace {

// ---------------------------------------------------------------------------------
// 2. Shaping a paragraph
// ---------------------------------------------------------------------------------

// A run with its font resolved; runs cover the text exactly.
struct ResolvedRun {
  size_t start, end;
  FontId font;
};

bool is_trailing_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t trim_end(std::string_view text, size_t start, size_t end) {
  while (end > start && is_trailing_space(text[end - 1]))
    --end;
  return end;
}

// Characters that stay in the face of the character before them: combining marks (so a
// base letter and its diacritics shape together, composed or not), joiners, variation
// selectors and controls.
bool sticks_to_previous(UChar32 c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c == 0x200C || c == 0x200D) return true;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// The bidirectional embedding level of each byte of the text (even: left to right, odd:
// right to left), or nothing when the text holds no right-to-left character, and the
// paragraph's own level (from its first strong character).
struct BidiLevels {
  std::vector<uint8_t> bytes;
  uint8_t paragraph = 0;
};

bool has_right_to_left(std::string_view text) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) continue;
    switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
      return true;
    default:
      break;
    }
  }
  return false;
}

BidiLevels bidi_levels(std::string_view text) {
  BidiLevels out;
  if (!has_right_to_left(text)) return out;
  std::u16string utf16;
  std::vector<uint32_t> byte_of; // the source byte of each UTF-16 unit
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    UChar units[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(units, len, c);
    for (int32_t u = 0; u < len; ++u) {
      utf16.push_back(units[u]);
      byte_of.push_back(static_cast<uint32_t>(at));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(utf16.size()), 0, &status);
  if (U_FAILURE(status)) return out;
  ubidi_setPara(bidi, utf16.data(), static_cast<int32_t>(utf16.size()), UBIDI_DEFAULT_LTR, nullptr,
                &status);
  const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
  if (U_SUCCESS(status) && levels) {
    out.paragraph = ubidi_getParaLevel(bidi);
    out.bytes.assign(text.size(), out.paragraph);
    for (size_t u = 0; u < utf16.size(); ++u) {
      const size_t from = byte_of[u];
      const size_t to = u + 1 < utf16.size() ? byte_of[u + 1] : text.size();
      for (size_t b = from; b < to; ++b)
        out.bytes[b] = levels[u];
    }
  }
  ubidi_close(bidi);
  return out;
}

struct Shaper {
  FontRegistry& fonts;
  hb_buffer_t* buffer;
  const icu::Normalizer2* nfc;

  // The text one face shapes in one direction: a stretch of the source, or, when a
  // cluster had to be composed to find a face, a copy with `origin` mapping its bytes
  // back to the source.
  struct Segment {
    std::optional<uint32_t> face;
    uint32_t run = 0;
    uint8_t level = 0;
    size_t start = 0, end = 0;
    bool substituted = false;
    std::string text;
    std::vector<uint32_t> origin;
  };

  void shape(ShapedLine::Data& out, std::string_view text, float size,
             std::span<const ResolvedRun> runs) {
    const BidiLevels bidi = bidi_levels(text);
    out.rtl = (bidi.paragraph & 1) != 0;
    auto level_at = [&](size_t byte) -> uint8_t {
      return bidi.bytes.empty() ? 0 : bidi.bytes[byte];
    };
    bool measured = false;
    auto take_metrics = [&](const Face& face) {
      float scale = size / face.metrics.units_per_em;
      out.ascent = std::max(out.ascent, face.metrics.ascent * scale);
      out.descent = std::max(out.descent, face.metrics.descent * scale);
      measured = true;
    };

    // Segments in text order first; they are shaped in the order they show.
    std::vector<Segment> segments;
    std::vector<uint32_t> cluster;
    std::string composed;
    for (size_t r = 0; r < runs.size(); ++r) {
      const ResolvedRun& run = runs[r];
      Segment segment;
      segment.run = static_cast<uint32_t>(r);
      segment.start = segment.end = run.start;
      auto flush = [&] {
        if (segment.end > segment.start && segment.face) segments.push_back(std::move(segment));
        segment = Segment{};
        segment.run = static_cast<uint32_t>(r);
      };

      size_t i = run.start;
      while (i < run.end) {
        // A cluster: a character and the marks, joiners and selectors after it.
        size_t cluster_start = i;
        cluster.clear();
        size_t j = i;
        while (j < run.end) {
          int32_t k = static_cast<int32_t>(j);
          UChar32 c;
          U8_NEXT(text.data(), k, static_cast<int32_t>(run.end), c);
          if (c < 0) c = 0xFFFD;
          if (!cluster.empty() && !sticks_to_previous(c)) break;
          cluster.push_back(static_cast<uint32_t>(c));
          j = static_cast<size_t>(k);
          if (cluster.size() == 1 && sticks_to_previous(c)) break; // a lone control or mark
        }
        i = j;
        std::string_view source = text.substr(cluster_start, i - cluster_start);

        std::optional<uint32_t> face;
        bool use_composed = false;
        if (cluster.size() == 1 && cluster[0] < 0x20) {
          // Controls show nothing: keep them with the text around them.
          face = segment.face ? segment.face : fonts.primary_face(run.font);
        } else {
          // A decomposed letter shapes as its composed form where a face has that: the
          // way a family split into per-script subsets shows "e" + circumflex + acute
          // at all, and the same glyph as the precomposed letter everywhere else.
          std::vector<uint32_t> parts;
          if (cluster.size() > 1 && compose(source, composed)) parts = codepoints(composed);
          using Lookup = FontRegistry::Lookup;
          for (Lookup lookup : {Lookup::Own, Lookup::System}) {
            if (!parts.empty()) {
              face = fonts.face_for(run.font, parts, lookup);
              if (face) {
                use_composed = true;
                break;
              }
            }
            face = fonts.face_for(run.font, cluster, lookup);
            if (face) break;
          }
          if (!face) face = fonts.face_for(run.font, std::span(cluster).first(1), Lookup::Own);
          if (!face) face = fonts.primary_face(run.font);
        }

        const uint8_t level = level_at(cluster_start);
        if (face != segment.face || level != segment.level || segment.end != cluster_start) {
          flush();
          segment.face = face;
          segment.level = level;
          segment.start = segment.end = cluster_start;
        }
        if (use_composed && !segment.substituted) {
          // From here on the segment is a copy of its text.
          segment.substituted = true;
          segment.text.assign(text.substr(segment.start, segment.end - segment.start));
          segment.origin.clear();
          for (size_t b = segment.start; b < segment.end; ++b)
            segment.origin.push_back(static_cast<uint32_t>(b));
        }
        if (segment.substituted) {
          std::string_view cluster_text = use_composed ? std::string_view(composed) : source;
          segment.text.append(cluster_text);
          for (size_t b = 0; b < cluster_text.size(); ++b)
            segment.origin.push_back(static_cast<uint32_t>(cluster_start));
          if (!use_composed)
            for (size_t b = 0; b < cluster_text.size(); ++b)
              segment.origin[segment.origin.size() - cluster_text.size() + b] =
                  static_cast<uint32_t>(cluster_start + b);
        }
        segment.end = i;
      }
      flush();
    }

    // Right-to-left stretches show in reverse: the visual order of the segments, as the
    // bidirectional algorithm reorders runs of levels.
    std::vector<size_t> order(segments.size());
    for (size_t s = 0; s < order.size(); ++s)
      order[s] = s;
    if (!bidi.bytes.empty() && segments.size() > 1) {
      std::vector<UBiDiLevel> levels;
      for (const Segment& s : segments)
        levels.push_back(s.level);
      std::vector<int32_t> visual(segments.size());
      ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), visual.data());
      for (size_t s = 0; s < order.size(); ++s)
        order[s] = static_cast<size_t>(visual[s]);
    }

    float x = 0;
    std::vector<ShapedLine::Data::Stop> advances;
    for (size_t s : order) {
      const Segment& segment = segments[s];
      x = shape_segment(out, advances, text, segment, fonts.resolved(runs[segment.run].font).features,
                        size, x, !bidi.bytes.empty(), take_metrics);
    }
    if (!measured && !runs.empty()) {
      if (auto face = fonts.primary_face(runs.front().font)) take_metrics(fonts.face(*face));
    }
    finish(out, text, x, std::move(advances));
  }

  bool compose(std::string_view source, std::string& out) const {
    if (!nfc) return false;
    out.clear();
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(source.data(), static_cast<int32_t>(source.size())),
                       sink, nullptr, status);
    return U_SUCCESS(status) && out != source;
  }

  static std::vector<uint32_t> codepoints(std::string_view s) {
    std::vector<uint32_t> out;
    int32_t i = 0;
    while (i < static_cast<int32_t>(s.size())) {
      UChar32 c;
      U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
      out.push_back(static_cast<uint32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
  }

  // Shapes one segment at pen position x and returns the pen after it. Each glyph's
  // advance is recorded against its cluster in `advances`.
  template <class F>
  float shape_segment(ShapedLine::Data& out, std::vector<ShapedLine::Data::Stop>& advances,
                      std::string_view text, const Segment& segment,
                      const std::vector<hb_feature_t>& features, float size, float x,
                      bool directed, F&& take_metrics) {
    const uint32_t face_index = *segment.face;
    const Face& face = fonts.face(face_index);
    take_metrics(face);
    hb_buffer_clear_contents(buffer);
    if (segment.substituted) {
      hb_buffer_add_utf8(buffer, segment.text.data(), static_cast<int>(segment.text.size()), 0,
                         static_cast<int>(segment.text.size()));
    } else {
      // The whole text goes in as context, so shaping sees the neighbours.
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                         static_cast<unsigned>(segment.start),
                         static_cast<int>(segment.end - segment.start));
    }
    if (directed)
      hb_buffer_set_direction(buffer, (segment.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.hb, buffer, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    float scale = size / face.metrics.units_per_em;

    ShapedRun shaped;
    shaped.face = face_index;
    shaped.run = segment.run;
    shaped.glyphs.reserve(count);
    for (unsigned g = 0; g < count; ++g) {
      uint32_t cluster = segment.substituted ? segment.origin[infos[g].cluster] : infos[g].cluster;
      const float advance = static_cast<float>(positions[g].x_advance) * scale;
      advances.push_back({cluster, advance});
      shaped.glyphs.push_back(
          ShapedGlyph{infos[g].codepoint, x + static_cast<float>(positions[g].x_offset) * scale,
                      -static_cast<float>(positions[g].y_offset) * scale, cluster, advance});
      x += advance;
    }
    out.runs.push_back(std::move(shaped));
    return x;
  }

  // Turns the advance of every glyph, by cluster, into the line's cluster boundaries:
  // each boundary's x is the advance of the text before it, so the width of a stretch
  // of text is the difference of its ends' x in either direction.
  static void finish(ShapedLine::Data& out, std::string_view text, float advance,
                     std::vector<ShapedLine::Data::Stop> advances) {
    std::stable_sort(advances.begin(), advances.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    std::vector<ShapedLine::Data::Stop> stops;
    stops.reserve(advances.size() + 2);
    float pen = 0;
    for (size_t i = 0; i < advances.size();) {
      const uint32_t index = advances[i].index;
      if (stops.empty() && index != 0) stops.push_back({0, 0});
      stops.push_back({index, pen});
      for (; i < advances.size() && advances[i].index == index; ++i)
        pen += advances[i].x;
    }
    if (stops.empty()) stops.push_back({0, 0});
    stops.push_back({static_cast<uint32_t>(text.size()), advance});
    out.stops = std::move(stops);
    out.advance = advance;
    out.width = out.x_at(trim_end(text, 0, text.size()));
  }
};

// The deterministic metric: each grapheme advances half an em; ascent 0.8 em, descent
// 0.2 em.
void shape_fixed(ShapedLine::Data& out, std::string_view text, float size,
                 std::span<const ResolvedRun> runs, const std::vector<uint32_t>& graphemes) {
  out.ascent = 0.8f * size;
  out.descent = 0.2f * size;
  float x = 0;
  std::vector<ShapedLine::Data::Stop> stops;
  size_t g = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    ShapedRun shaped;
    shaped.run = static_cast<uint32_t>(r);
    while (g + 1 < graphemes.size() && graphemes[g] < runs[r].end) {
      uint32_t start = graphemes[g];
      int32_t i = static_cast<int32_t>(start);
      UChar32 c;
      U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
      stops.push_back({start, 0.5f * size});
      shaped.glyphs.push_back(
          ShapedGlyph{static_cast<uint32_t>(c < 0 ? 0xFFFD : c), x, 0, start, 0.5f * size});
      x += 0.5f * size;
      ++g;
    }
    if (!shaped.glyphs.empty()) out.runs.push_back(std::move(shaped));
  }
  Shaper::finish(out, text, x, std::move(stops));
}

// ---------------------------------------------------------------------------------
// 3. Break opportunities and grapheme boundaries
// ---------------------------------------------------------------------------------

struct Break {
  uint32_t position; // a line may end here
  bool hard;         // after a newline: it must
};

struct Breaks {
  icu::BreakIterator* lines = nullptr;
  icu::BreakIterator* characters = nullptr;

  std::vector<uint32_t> graphemes(std::string_view text) const {
    std::vector<uint32_t> out{0};
    if (text.empty() || !characters) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    characters->setText(ut, status);
    if (U_SUCCESS(status)) {
      for (int32_t p = characters->next(); p != icu::BreakIterator::DONE; p = characters->next())
        out.push_back(static_cast<uint32_t>(p));
    }
    utext_close(ut);
    if (out.back() != text.size()) out.push_back(static_cast<uint32_t>(text.size()));
    return out;
  }

  std::vector<Break> line_breaks(std::string_view text) const {
    std::vector<Break> out;
    if (text.empty() || !lines) {
      out.push_back({static_cast<uint32_t>(text.size()), false});
      return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    lines->setText(ut, status);
    if (U_SUCCESS(status)) {
      for (int32_t p = lines->next(); p != icu::BreakIterator::DONE; p = lines->next()) {
        int32_t tag = lines->getRuleStatus();
        out.push_back(
            {static_cast<uint32_t>(p), tag >= UBRK_LINE_HARD && tag < UBRK_LINE_HARD_LIMIT});
      }
    }
    utext_close(ut);
    if (out.empty() || out.back().position != text.size())
      out.push_back({static_cast<uint32_t>(text.size()), false});
    return out;
  }
};

// ---------------------------------------------------------------------------------
// 4. Cutting lines out of a shaped paragraph
// ---------------------------------------------------------------------------------

// Bytes [start, end) of a shaped paragraph as a line of its own, starting at x = 0. The
// glyphs kept stay in the order they showed in, closed up over the glyphs left out, so
// a right-to-left stretch cut anywhere still reads right to left.
std::shared_ptr<ShapedLine::Data> slice(const ShapedLine::Data& p, size_t start, size_t end) {
  auto out = std::make_shared<ShapedLine::Data>();
  out->text = p.text.substr(start, end - start);
  out->font_size = p.font_size;
  out->ascent = p.ascent;
  out->descent = p.descent;
  out->rtl = p.rtl;
  const float x0 = p.x_at(start);
  // White space a right-to-left line ends in would show on its left, pushing the text
  // past the width it was measured to fit: it is left out.
  const size_t shown_end = p.rtl ? trim_end(p.text, start, end) : end;
  float dropped = 0; // advance of the glyphs left out so far, left of the pen
  for (const ShapedRun& run : p.runs) {
    ShapedRun part{run.face, run.run, {}};
    for (const ShapedGlyph& g : run.glyphs) {
      if (g.index < start || g.index >= shown_end) {
        dropped += g.advance;
        continue;
      }
      part.glyphs.push_back(ShapedGlyph{g.id, g.x - dropped, g.y,
                                        static_cast<uint32_t>(g.index - start), g.advance});
    }
    if (!part.glyphs.empty()) out->runs.push_back(std::move(part));
  }
  size_t offset = 0;
  for (const TextRun& run : p.text_runs) {
    size_t a = std::max(offset, start), b = std::min(offset + run.len, end);
    if (a < b) out->text_runs.push_back(TextRun{b - a, run.font, run.color});
    offset += run.len;
  }
  // Renumber glyph runs against the clipped text runs.
  {
    size_t first_run = 0;
    size_t run_offset = 0;
    for (const TextRun& run : p.text_runs) {
      if (run_offset + run.len > start) break;
      run_offset += run.len;
      ++first_run;
    }
    for (ShapedRun& run : out->runs)
      run.run = run.run >= first_run ? run.run - static_cast<uint32_t>(first_run) : 0;
  }
  for (const auto& stop : p.stops) {
    if (stop.index < start || stop.index >= end) continue;
    out->stops.push_back({static_cast<uint32_t>(stop.index - start), stop.x - x0});
  }
  if (out->stops.empty() || out->stops.front().index != 0)
    out->stops.insert(out->stops.begin(), {0, 0});
  out->advance = p.x_at(end) - x0;
  out->stops.push_back({static_cast<uint32_t>(end - start), out->advance});
  out->width = p.x_at(trim_end(p.text, start, end)) - x0;
  return out;
}

// Appends a shaped ellipsis to a line; the line's text gains the ellipsis text. It shows
// after the text: on the right of a left-to-right line, on the left of a right-to-left
// one.
void append_ellipsis(ShapedLine::Data& line, const ShapedLine::Data& ellipsis) {
  const uint32_t base = static_cast<uint32_t>(line.text.size());
  const float x0 = line.advance;
  // The trailing white space a right-to-left line was cut at shows on its left: it is
  // not drawn, and the ellipsis goes where the text ends.
  const float mark_x = line.rtl ? 0 : x0;
  if (line.rtl) {
    for (ShapedRun& run : line.runs)
      for (ShapedGlyph& g : run.glyphs)
        g.x += ellipsis.advance;
  }
  line.stops.pop_back();
  uint32_t run_index =
      line.text_runs.empty() ? 0 : static_cast<uint32_t>(line.text_runs.size() - 1);
  std::vector<ShapedRun> marks;
  for (const ShapedRun& run : ellipsis.runs) {
    ShapedRun part{run.face, run_index, {}};
    for (const ShapedGlyph& g : run.glyphs)
      part.glyphs.push_back(ShapedGlyph{g.id, g.x + mark_x, g.y, g.index + base, g.advance});
    marks.push_back(std::move(part));
  }
  line.runs.insert(line.rtl ? line.runs.begin() : line.runs.end(), marks.begin(), marks.end());
  for (const auto& stop : ellipsis.stops)
    if (stop.index < ellipsis.text.size()) line.stops.push_back({stop.index + base, stop.x + x0});
  line.text += ellipsis.text;
  if (line.text_runs.empty()) {
    for (const TextRun& run : ellipsis.text_runs)
      line.text_runs.push_back(run);
  } else {
    line.text_runs.back().len += ellipsis.text.size();
  }
  line.advance = x0 + ellipsis.advance;
  line.width = x0 + ellipsis.width;
  line.ascent = std::max(line.ascent, ellipsis.ascent);
  line.descent = std::max(line.descent, ellipsis.descent);
  line.stops.push_back({static_cast<uint32_t>(line.text.size()), line.advance});
  line.truncated = true;
}

// ---------------------------------------------------------------------------------
// 5. The TextSystem
// ---------------------------------------------------------------------------------

// A shaped text and what wrapping needs of it, computed when first asked for.
struct Paragraph {
  std::shared_ptr<const ShapedLine::Data> line;
  std::vector<ResolvedRun> runs;
  bool analysed = false;
  std::vector<Break> breaks;
  std::vector<uint32_t> graphemes;
  // The last wrap, kept because layout measures one text several times a frame.
  std::optional<float> wrapped_width;
  WrapOptions wrapped_options;
  std::string wrapped_ellipsis;
  std::vector<WrappedLine> wrapped;
  // The last one-line cut, for the same reason.
  std::optional<float> cut_width;
  std::string cut_ellipsis;
  ShapedLine cut;
};

struct FixedFont {
  Font font;
};

// The fixed metric's glyphs: blocks, except for white space and controls. Glyph ids of
// the fixed metric are code points.
Result<GlyphBitmap> fixed_glyph(const GlyphKey& key) {
  if (!(key.size > 0) || !std::isfinite(key.size))
    return tl::unexpected(
        Error::paint(fmt::format("glyph {} at {} px: not a usable size", key.glyph, key.size)));
  const auto c = static_cast<UChar32>(key.glyph);
  if (u_isUWhiteSpace(c) || u_iscntrl(c) || u_charType(c) == U_FORMAT_CHAR) return GlyphBitmap{};
  const auto width = static_cast<uint32_t>(std::max(1.0f, std::round(0.4f * key.size)));
  const auto height = static_cast<uint32_t>(std::max(1.0f, std::round(0.7f * key.size)));
  return GlyphBitmap{static_cast<int32_t>(std::round(0.05f * key.size)),
                     static_cast<int32_t>(height), width, height,
                     std::vector<uint8_t>(std::size_t{width} * height, 255)};
}

template <class T> void append_bits(std::string& key, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

struct TextSystem::Impl {
  struct Glyphs final : GlyphRasterizer {
    Impl& impl;
    explicit Glyphs(Impl& i) : impl(i) {}
    Result<GlyphBitmap> rasterize_glyph(const GlyphKey& key) override {
      if (impl.mode == TextMode::Fixed) return fixed_glyph(key);
      return impl.fonts.rasterize(key);
    }
  };

  TextMode mode;
  FontRegistry fonts;
  Glyphs glyphs{*this};
  hb_buffer_t* buffer = hb_buffer_create();
  std::unique_ptr<icu::BreakIterator> line_iterator;
  std::unique_ptr<icu::BreakIterator> character_iterator;
  std::vector<FixedFont> fixed_fonts;
  const icu::Normalizer2* nfc = nullptr;

  // The cache: most recently used at the front.
  struct Entry {
    std::string key;
    Paragraph paragraph;
  };
  std::list<Entry> lru;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
  size_t capacity = 4096;
  TextCacheStats stats;
  std::string key_scratch;
  std::vector<ResolvedRun> runs_scratch;
  std::vector<std::pair<size_t, const TextRun*>> pieces_scratch;
  // The last fonts resolved, checked before the registry's table.
  std::vector<std::pair<Font, FontId>> recent_fonts;

  explicit Impl(TextMode m) : mode(m) {
    UErrorCode status = U_ZERO_ERROR;
    line_iterator.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) line_iterator.reset();
    status = U_ZERO_ERROR;
    character_iterator.reset(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) character_iterator.reset();
    status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
  }
  ~Impl() { hb_buffer_destroy(buffer); }

  Breaks breaks() const { return Breaks{line_iterator.get(), character_iterator.get()}; }

  FontId resolve(const Font& font) {
    for (const auto& [f, id] : recent_fonts)
      if (f == font) return id;
    FontId id;
    if (mode == TextMode::Fixed) {
      auto it = std::find_if(fixed_fonts.begin(), fixed_fonts.end(),
                             [&](const FixedFont& f) { return f.font == font; });
      if (it == fixed_fonts.end()) {
        fixed_fonts.push_back({font});
        it = std::prev(fixed_fonts.end());
      }
      id = FontId{static_cast<uint32_t>(it - fixed_fonts.begin())};
    } else {
      id = fonts.resolve(font);
    }
    if (recent_fonts.size() >= 8) recent_fonts.erase(recent_fonts.begin());
    recent_fonts.emplace_back(font, id);
    return id;
  }

  // Entries are evicted when a public call returns, never during one: the call may hold
  // references to several cached paragraphs.
  struct EvictAfter {
    Impl& impl;
    ~EvictAfter() { impl.evict_to_capacity(); }
  };

  void evict_to_capacity() {
    while (lru.size() > capacity) {
      index.erase(lru.back().key);
      lru.pop_back();
    }
  }

  void clear_cache() {
    index.clear();
    lru.clear();
  }

  // The shaped paragraph for a text, from the cache or shaped now.
  Paragraph& paragraph(std::string_view text, float size, std::span<const TextRun> runs) {
    static const TextRun kDefaultRun{0, system_ui_font(), black()};
    std::vector<ResolvedRun>& resolved = runs_scratch;
    resolved.clear();
    std::string& key = key_scratch;
    key.assign(text);
    key.push_back('\0');
    append_bits(key, size);

    // The runs cut to the text: their lengths and the runs they come from. Fonts are
    // copied only for a text shaped now; a cache hit (most texts of every frame) needs
    // none of them.
    std::vector<std::pair<size_t, const TextRun*>>& pieces = pieces_scratch;
    pieces.clear();
    size_t offset = 0;
    for (size_t r = 0; r < runs.size() && offset < text.size(); ++r) {
      size_t len = std::min(runs[r].len, text.size() - offset);
      if (r + 1 == runs.size()) len = text.size() - offset;
      if (len == 0) continue;
      pieces.emplace_back(len, &runs[r]);
      offset += len;
    }
    if (pieces.empty())
      pieces.emplace_back(text.size(), runs.empty() ? &kDefaultRun : &runs.back());
    offset = 0;
    for (const auto& [len, run] : pieces) {
      FontId id = resolve(run->font);
      resolved.push_back({offset, offset + len, id});
      offset += len;
      append_bits(key, len);
      append_bits(key, id.value);
      append_bits(key, run->color);
    }

    if (auto it = index.find(std::string_view(key)); it != index.end()) {
      ++stats.hits;
      lru.splice(lru.begin(), lru, it->second);
      return it->second->paragraph;
    }
    ++stats.misses;

    auto data = std::make_shared<ShapedLine::Data>();
    data->text = std::string(text);
    data->font_size = size;
    data->text_runs.reserve(pieces.size());
    for (const auto& [len, run] : pieces)
      data->text_runs.push_back(TextRun{len, run->font, run->color});
    Paragraph p;
    if (mode == TextMode::Fixed) {
      p.graphemes = breaks().graphemes(text);
      shape_fixed(*data, text, size, resolved, p.graphemes);
    } else {
      Shaper{fonts, buffer, nfc}.shape(*data, text, size, resolved);
    }
    p.line = std::move(data);
    p.runs = resolved;

    lru.push_front(Entry{key, std::move(p)});
    index.emplace(std::string_view(lru.front().key), lru.begin());
    return lru.front().paragraph;
  }

  void analyse(Paragraph& p) {
    if (p.analysed) return;
    Breaks b = breaks();
    p.breaks = b.line_breaks(p.line->text);
    if (p.graphemes.empty()) p.graphemes = b.graphemes(p.line->text);
    p.analysed = true;
  }

  // A line of [start, end) that fits `width`, ending in the ellipsis when it had to be
  // cut, or always when `force`.
  ShapedLine ellipsize(Paragraph& p, size_t start, size_t end, float width,
                       std::string_view ellipsis, bool force) {
    const ShapedLine::Data& line = *p.line;
    size_t content_end = trim_end(line.text, start, end);
    float full = line.x_at(content_end) - line.x_at(start);
    if (!force && full <= width + 1e-3f) return ShapedLine(slice(line, start, end));
    analyse(p);

    // The ellipsis takes the font and colour of the text it follows.
    size_t at = content_end > start ? content_end - 1 : start;
    const TextRun* font_run = &line.text_runs.back();
    size_t offset = 0;
    for (const TextRun& run : line.text_runs) {
      if (at < offset + run.len) {
        font_run = &run;
        break;
      }
      offset += run.len;
    }
    TextRun ellipsis_run{ellipsis.size(), font_run->font, font_run->color};
    // Nothing is evicted during a call, so `p` outlives this lookup.
    std::shared_ptr<const ShapedLine::Data> mark =
        paragraph(ellipsis, line.font_size, std::span(&ellipsis_run, 1)).line;
    float room = width - mark->width;
    if (room < -1e-3f) {
      // Not even the ellipsis fits: a glyph cut at the box's edge would show, so nothing
      // does.
      auto none = slice(line, start, start);
      none->truncated = true;
      return ShapedLine(std::move(none));
    }

    size_t cut = start;
    for (uint32_t g : p.graphemes) {
      if (g <= start) continue;
      if (g > content_end) break;
      // Inside a ligature: its glyph belongs to the cluster as a whole.
      if (!line.is_stop(g)) continue;
      size_t kept = trim_end(line.text, start, g);
      if (line.x_at(kept) - line.x_at(start) <= room + 1e-3f)
        cut = g;
      else
        break;
    }
    auto out = slice(line, start, trim_end(line.text, start, cut));
    append_ellipsis(*out, *mark);
    return ShapedLine(std::move(out));
  }

  std::vector<WrappedLine> wrap(Paragraph& p, float width, const WrapOptions& options) {
    if (p.wrapped_width && *p.wrapped_width == width &&
        p.wrapped_options.line_clamp == options.line_clamp &&
        p.wrapped_ellipsis == options.ellipsis)
      return p.wrapped;
    analyse(p);
    const ShapedLine::Data& line = *p.line;
    const std::string& text = line.text;
    const size_t len = text.size();
    auto fits = [&](size_t start, size_t end) {
      return line.x_at(trim_end(text, start, end)) - line.x_at(start) <= width + 1e-3f;
    };
    auto content_end = [&](size_t start, size_t end) {
      // A newline that ended the line is not part of it.
      if (end > start && text[end - 1] == '\n') --end;
      if (end > start && text[end - 1] == '\r') --end;
      return end;
    };

    std::vector<WrappedLine> lines;
    size_t start = 0;
    size_t b = 0; // first break after start
    while (true) {
      while (b < p.breaks.size() && p.breaks[b].position <= start)
        ++b;
      if (b >= p.breaks.size()) break;
      size_t end = 0;
      bool found = false;
      for (size_t k = b; k < p.breaks.size(); ++k) {
        if (!fits(start, p.breaks[k].position)) break;
        end = p.breaks[k].position;
        found = true;
        if (p.breaks[k].hard) break;
      }
      if (!found) {
        // The next unbreakable run alone is too wide: break it between graphemes,
        // keeping at least one on the line.
        size_t run_end = p.breaks[b].position;
        size_t best = 0, first_boundary = 0;
        for (uint32_t g : p.graphemes) {
          if (g <= start) continue;
          if (g >= run_end) break;
          if (!line.is_stop(g)) continue;
          if (first_boundary == 0) first_boundary = g;
          if (!fits(start, g)) break;
          best = g;
        }
        end = best ? best : first_boundary ? first_boundary : run_end;
      }
      size_t shown_end = content_end(start, end);
      lines.push_back(WrappedLine{start, shown_end, ShapedLine(slice(line, start, shown_end))});
      start = end;
      if (start >= len) break;
    }
    if (lines.empty()) lines.push_back(WrappedLine{0, 0, ShapedLine(slice(line, 0, 0))});
    // A text that ends in a newline has an empty last line.
    if (len > 0 && text[len - 1] == '\n')
      lines.push_back(WrappedLine{len, len, ShapedLine(slice(line, len, len))});

    if (options.line_clamp > 0 && lines.size() > static_cast<size_t>(options.line_clamp)) {
      lines.resize(static_cast<size_t>(options.line_clamp));
      WrappedLine& last = lines.back();
      last.line = ellipsize(p, last.start, last.end, width, options.ellipsis, true);
      const size_t shown = last.line.len();
      last.end = last.start + (shown >= options.ellipsis.size() ? shown - options.ellipsis.size() : 0);
    }
    p.wrapped_width = width;
    p.wrapped_options = options;
    p.wrapped_ellipsis = std::string(options.ellipsis);
    p.wrapped_options.ellipsis = p.wrapped_ellipsis;
    p.wrapped = lines;
    return lines;
  }
};

TextSystem::TextSystem(TextMode mode) : impl_(std::make_unique<Impl>(mode)) {}
TextSystem::~TextSystem() = default;

TextMode TextSystem::mode() const {
  return impl_->mode;
}

Result<void> TextSystem::add_fonts(std::vector<std::span<const std::byte>> files) {
  Result<void> added = impl_->fonts.add_fonts(files);
  if (added) {
    // Shaped texts may now fall to other faces.
    impl_->clear_cache();
    impl_->recent_fonts.clear();
  }
  return added;
}

std::vector<std::string> TextSystem::families() const {
  return impl_->fonts.families();
}

FontId TextSystem::resolve_font(const Font& font) {
  return impl_->resolve(font);
}

FontMetrics TextSystem::metrics(FontId id) const {
  if (impl_->mode == TextMode::Fixed) return FontMetrics{1000, 800, 200, 0, 700, 500};
  const auto& faces = impl_->fonts.resolved(id).faces;
  if (faces.empty()) return {};
  return impl_->fonts.face(faces.front()).metrics;
}

std::string_view TextSystem::face_family(FontId id) const {
  if (impl_->mode == TextMode::Fixed) return impl_->fixed_fonts[id.value].font.family.view();
  const auto& faces = impl_->fonts.resolved(id).faces;
  return faces.empty() ? std::string_view() : std::string_view(impl_->fonts.face(faces.front()).family);
}

FontWeight TextSystem::face_weight(FontId id) const {
  if (impl_->mode == TextMode::Fixed) return impl_->fixed_fonts[id.value].font.weight;
  const auto& faces = impl_->fonts.resolved(id).faces;
  return faces.empty() ? FontWeight{} : FontWeight{impl_->fonts.face(faces.front()).weight};
}

GlyphRasterizer& TextSystem::glyph_rasterizer() {
  return impl_->glyphs;
}

bool TextSystem::is_color_face(uint32_t face) const {
  return impl_->mode == TextMode::Real && impl_->fonts.is_color(face);
}

FaceInfo TextSystem::face_info(uint32_t face) const {
  if (impl_->mode == TextMode::Fixed) return {};
  const Face& f = impl_->fonts.face(face);
  return {f.family, FontWeight{f.weight}, f.style};
}

ShapedLine TextSystem::shape_line(std::string_view text, float font_size_px,
                                  std::span<const TextRun> runs) {
  Impl::EvictAfter evict{*impl_};
  return ShapedLine(impl_->paragraph(text, font_size_px, runs).line);
}

ShapedLine TextSystem::truncate_line(std::string_view text, float font_size_px,
                                     std::span<const TextRun> runs, float width,
                                     std::string_view ellipsis) {
  Impl::EvictAfter evict{*impl_};
  Paragraph& p = impl_->paragraph(text, font_size_px, runs);
  if (p.line->width <= width + 1e-3f) return ShapedLine(p.line);
  // A cut label is painted every frame at the same width: keep the last cut.
  if (p.cut_width && *p.cut_width == width && p.cut_ellipsis == ellipsis) return p.cut;
  p.cut = impl_->ellipsize(p, 0, text.size(), width, ellipsis, false);
  p.cut_width = width;
  p.cut_ellipsis = std::string(ellipsis);
  return p.cut;
}

std::vector<WrappedLine> TextSystem::wrap(std::string_view text, float font_size_px,
                                          std::span<const TextRun> runs, float width,
                                          const WrapOptions& options) {
  Impl::EvictAfter evict{*impl_};
  return impl_->wrap(impl_->paragraph(text, font_size_px, runs), width, options);
}

float TextSystem::min_content_width(std::string_view text, float font_size_px,
                                    std::span<const TextRun> runs) {
  Impl::EvictAfter evict{*impl_};
  Paragraph& p = impl_->paragraph(text, font_size_px, runs);
  impl_->analyse(p);
  const ShapedLine::Data& line = *p.line;
  float widest = 0;
  size_t start = 0;
  for (const Break& b : p.breaks) {
    widest = std::max(widest, line.x_at(trim_end(line.text, start, b.position)) - line.x_at(start));
    start = b.position;
  }
  return widest;
}

float TextSystem::max_content_width(std::string_view text, float font_size_px,
                                    std::span<const TextRun> runs) {
  Impl::EvictAfter evict{*impl_};
  Paragraph& p = impl_->paragraph(text, font_size_px, runs);
  impl_->analyse(p);
  const ShapedLine::Data& line = *p.line;
  float widest = 0;
  size_t start = 0;
  for (const Break& b : p.breaks) {
    if (!b.hard && b.position != line.text.size()) continue;
    widest = std::max(widest, line.x_at(trim_end(line.text, start, b.position)) - line.x_at(start));
    start = b.position;
  }
  return widest;
}

Size TextSystem::measure_text(std::string_view text, float font_size_px,
                              std::span<const TextRun> runs, const TextBoxOptions& options,
                              AvailableSpace width) {
  Impl::EvictAfter evict{*impl_};
  if (options.white_space == WhiteSpace::Nowrap) {
    if (options.ellipsis && width.kind == AvailableSpace::Kind::MinContent)
      return Size{0, options.line_height};
    Paragraph& p = impl_->paragraph(text, font_size_px, runs);
    return Size{p.line->width, options.line_height};
  }
  float room = 0;
  switch (width.kind) {
  case AvailableSpace::Kind::MinContent:
    room = min_content_width(text, font_size_px, runs);
    break;
  case AvailableSpace::Kind::MaxContent:
    room = max_content_width(text, font_size_px, runs);
    break;
  case AvailableSpace::Kind::Definite:
    room = width.value;
    break;
  }
  Paragraph& p = impl_->paragraph(text, font_size_px, runs);
  WrapOptions wrap_options;
  wrap_options.line_clamp = options.line_clamp;
  std::vector<WrappedLine> lines = impl_->wrap(p, room, wrap_options);
  float widest = 0;
  for (const WrappedLine& line : lines)
    widest = std::max(widest, line.line.width());
  return Size{widest, options.line_height * static_cast<float>(lines.size())};
}

TextCacheStats TextSystem::cache_stats() const {
  TextCacheStats s = impl_->stats;
  s.lines = impl_->lru.size();
  return s;
}

void TextSystem::set_cache_capacity(size_t lines) {
  impl_->capacity = std::max<size_t>(lines, 1);
  Impl::EvictAfter evict{*impl_};
}

} // namespace ui
