// ui/text.hpp: fonts, shaping, wrapping and truncation.
//
// The TextSystem owns every font face: faces registered from memory (the embedded
// families), faces of the system UI font and of fallbacks that fontconfig finds, and the
// FreeType and HarfBuzz objects behind them. It shapes UTF-8 text into lines of
// positioned glyphs, wraps text at word boundaries, cuts lines with an ellipsis, and
// keeps shaped text in an LRU cache keyed by text, fonts and size, so a frame that lays
// out the same texts again shapes nothing.
//
// It also rasterises the glyphs it shaped, for the sprite cache (glyph_rasterizer()).
//
// TextMode::Fixed replaces the fonts with a deterministic metric (every grapheme
// advances half an em) for layout tests that must not depend on any font; its glyphs
// are solid blocks.
//
// Main thread only. ShapedLine values are immutable and cheap to copy; they stay valid
// after the cache has dropped them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/color.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/layout.hpp>
#include <ui/shared_string.hpp>

namespace ui {

class GlyphRasterizer;

struct FontWeight {
  float value = 400;
  friend constexpr bool operator==(FontWeight, FontWeight) = default;
};
inline constexpr FontWeight kNormal{400}, kMedium{500}, kSemibold{600}, kBold{700};

enum class FontStyle : uint8_t { Normal, Italic, Oblique };

// An OpenType feature switched on (or set to a value) for a font: {"tnum", 1}.
struct FontFeature {
  std::array<char, 4> tag{};
  uint32_t value = 1;

  constexpr FontFeature() = default;
  constexpr FontFeature(const char (&name)[5], uint32_t v = 1)
      : tag{name[0], name[1], name[2], name[3]}, value(v) {}
  friend constexpr bool operator==(const FontFeature&, const FontFeature&) = default;
};

// The family name that resolves to the desktop's default sans-serif font.
inline constexpr std::string_view kSystemUiFamily = ".SystemUIFont";

struct Font {
  SharedString family;
  FontWeight weight = kNormal;
  FontStyle style = FontStyle::Normal;
  std::vector<SharedString> fallbacks; // families tried, in order, for missing characters
  std::vector<FontFeature> features;
  friend bool operator==(const Font&, const Font&) = default;
};

inline Font system_ui_font() {
  Font font;
  font.family = SharedString(kSystemUiFamily);
  return font;
}

// A resolved font: a family's faces at the matched weight and style, with the font's
// fallbacks and features. Ids stay valid for the life of the TextSystem.
struct FontId {
  uint32_t value = 0;
  friend constexpr bool operator==(FontId, FontId) = default;
};

// In font units. Descent is positive, below the baseline.
struct FontMetrics {
  float units_per_em = 0, ascent = 0, descent = 0, line_gap = 0, cap_height = 0, x_height = 0;
};

enum class TextAlign : uint8_t { Left, Center, Right };
enum class WhiteSpace : uint8_t { Normal, Nowrap };

// The inherited text properties of an element.
struct TextStyle {
  Font font = system_ui_font();
  Length size = rems(1);
  Length line_height = relative(1.3f); // a fraction of the font size, or a length
  Hsla color = black();
  TextAlign align = TextAlign::Left;
  WhiteSpace white_space = WhiteSpace::Normal;
  std::optional<SharedString> ellipsis; // cut lines that do not fit, ending in this text
  int line_clamp = 0;                   // 0: no limit
};

// `len` bytes of the text in one font and colour. Runs cover the text in order; without
// runs, a shape call uses the system UI font.
struct TextRun {
  size_t len = 0;
  Font font;
  Hsla color = black();
};

// A glyph of a shaped line. x and y are px from the line's origin on its baseline, y
// down; `index` is the byte offset of the cluster it belongs to; `advance` is how far
// the pen moves past it.
struct ShapedGlyph {
  uint32_t id = 0;
  float x = 0, y = 0;
  uint32_t index = 0;
  float advance = 0;
};

// Glyphs drawn from one face in one direction, left to right as they show. `face` names
// the face for rasterising; `run` is the index of the TextRun the glyphs came from.
// Right-to-left stretches are shaped right to left and placed where the bidirectional
// order puts them.
struct ShapedRun {
  uint32_t face = 0;
  uint32_t run = 0;
  std::vector<ShapedGlyph> glyphs;
};

class ShapedLine {
 public:
  ShapedLine();

  float width() const;   // advance width, without trailing white space
  float ascent() const;  // px above the baseline
  float descent() const; // px below the baseline
  float font_size() const;
  // The text the glyphs show: the source text, or the kept part and the ellipsis of a
  // truncated line.
  std::string_view text() const;
  size_t len() const { return text().size(); }
  std::span<const ShapedRun> runs() const;
  std::span<const TextRun> text_runs() const; // the runs of text(), for colours and fonts
  bool truncated() const;
  // The text's own direction, from its first strong character: a right-to-left line
  // that is cut shows its ellipsis on the left.
  bool right_to_left() const;

  // The byte offset of the cluster boundary nearest to x (0 .. len()).
  size_t index_for_x(float x) const;
  // The x of the cluster boundary at or before byte `index`; len() gives the full width.
  float x_for_index(size_t index) const;
  // Distance from the top of a line box of the given height to the baseline: glyphs are
  // centred in the box.
  float baseline_in(float line_height) const;

  struct Data;
  explicit ShapedLine(std::shared_ptr<const Data> data);

 private:
  std::shared_ptr<const Data> data_;
};

// One line of wrapped text: bytes [start, end) of the source text (end excludes a
// newline that ended it) and its shaped glyphs.
struct WrappedLine {
  size_t start = 0, end = 0;
  ShapedLine line;
};

struct WrapOptions {
  int line_clamp = 0;                   // 0: no limit; else the last line ends in the ellipsis
  std::string_view ellipsis = "\u2026"; // used when line_clamp cuts the text
};

// How a text box lays out its text, for measuring it.
struct TextBoxOptions {
  float line_height = 0; // px
  WhiteSpace white_space = WhiteSpace::Normal;
  int line_clamp = 0;
  // The box cuts what does not fit with an ellipsis: a line that does not wrap then
  // needs no width at all (its min-content width is 0), so a flex line shrinks it to
  // the room there is instead of letting it overflow uncut.
  bool ellipsis = false;
};

enum class TextMode : uint8_t { Real, Fixed };

struct FaceInfo {
  std::string family;
  FontWeight weight;
  FontStyle style = FontStyle::Normal;
};

struct TextCacheStats {
  size_t hits = 0;   // shape calls served from the cache
  size_t misses = 0; // shape calls that shaped
  size_t lines = 0;  // shaped texts held now
};

class TextSystem {
 public:
  explicit TextSystem(TextMode mode = TextMode::Real);
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  TextMode mode() const;

  // Registers TrueType, OpenType, WOFF or WOFF2 fonts from memory; the bytes are copied.
  // Family, weight and style come from each font's name and OS/2 tables. Fails as a
  // whole, registering nothing, when any file is rejected.
  [[nodiscard]] Result<void> add_fonts(std::vector<std::span<const std::byte>> files);
  // Registered family names, sorted, each once.
  std::vector<std::string> families() const;

  // Resolves family, weight and style by CSS font matching. A family that is neither
  // registered nor known to fontconfig resolves to the system UI font.
  FontId resolve_font(const Font& font);
  FontMetrics metrics(FontId id) const;
  // The family and weight of the face a resolved font uses first. The family's text stands
  // until the next font is resolved or registered.
  std::string_view face_family(FontId id) const;
  FontWeight face_weight(FontId id) const;
  // What a shaped run's face is (ShapedRun::face).
  FaceInfo face_info(uint32_t face) const;
  // Whether the face draws in colour (an emoji font): its glyphs are painted as images.
  bool is_color_face(uint32_t face) const;

  // Shapes one line: no wrapping, newlines shaped as they come.
  ShapedLine shape_line(std::string_view text, float font_size_px, std::span<const TextRun> runs);
  // Shapes one line and, when it is wider than `width`, cuts it at a grapheme boundary
  // and ends it in `ellipsis` so that it fits.
  ShapedLine truncate_line(std::string_view text, float font_size_px, std::span<const TextRun> runs,
                           float width, std::string_view ellipsis = "\u2026");
  // Wraps at spaces, after hyphens and at newlines; a word wider than `width` breaks at
  // grapheme boundaries. Always at least one line.
  std::vector<WrappedLine> wrap(std::string_view text, float font_size_px,
                                std::span<const TextRun> runs, float width,
                                const WrapOptions& options = {});

  // The widest run of the text that no line break can split, and the widest line of
  // the text without wrapping: the min- and max-content widths of a text box.
  float min_content_width(std::string_view text, float font_size_px, std::span<const TextRun> runs);
  float max_content_width(std::string_view text, float font_size_px, std::span<const TextRun> runs);
  // The content size of a text box offered `width`, as a layout measure answers it:
  // the min- or max-content width, or the widest line wrapped at a definite width, and
  // the lines' height. Text that does not wrap is one line at any width; with an
  // ellipsis its min-content width is 0, since it is cut at the width layout gives it.
  Size measure_text(std::string_view text, float font_size_px, std::span<const TextRun> runs,
                    const TextBoxOptions& options, AvailableSpace width);

  TextCacheStats cache_stats() const;
  // How many shaped texts the cache keeps; the least recently used go first.
  void set_cache_capacity(size_t lines);

  // Rasterises glyphs of shaped runs (ShapedRun::face, ShapedGlyph::id) in grayscale at
  // device size, shifted by the subpixel offset; lives as long as the TextSystem. In
  // TextMode::Fixed every glyph but white space is a solid block from the baseline to
  // the cap height (0.7 em), 0.4 em wide, 0.05 em right of the pen.
  GlyphRasterizer& glyph_rasterizer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ui
