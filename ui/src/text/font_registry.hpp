// ui/src/text/font_registry.hpp: font faces and how fonts resolve to them.
//
// The registry owns the FreeType library and every face: faces registered from memory,
// and faces that fontconfig names for the system UI font and for characters no chosen
// face has. A FontId stands for one resolved Font: the faces of its family at the matched
// weight and style (several when a family comes in per-script subsets), the faces of its
// fallback families, and its features.
#pragma once

#include <ui/render/sprite_cache.hpp>
#include <ui/text.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

namespace ui::text_detail {

// FreeType's text for `error`, or its number where FreeType has none.
std::string ft_error_text(FT_Error error);

struct Face {
  std::vector<std::byte> data; // the font file for faces registered from memory
  FT_Face ft = nullptr;
  // Shaping reads the font's tables through HarfBuzz's own functions, scaled to units
  // per em, so the pixel size set on `ft` for rasterising changes nothing it sees.
  hb_font_t* hb = nullptr;
  float raster_size = 0; // device px per em last set on `ft`; 0 before the first glyph
  // A colour bitmap font (CBDT/sbix emoji): glyphs come from its strike of `strike_ppem`
  // px per em, scaled to the size asked for.
  bool color = false;
  float strike_ppem = 0;
  std::string family;
  float weight = 400;
  FontStyle style = FontStyle::Normal;
  FontMetrics metrics;

  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();

  bool has(uint32_t codepoint) const { return FT_Get_Char_Index(ft, codepoint) != 0; }
  bool has_all(std::span<const uint32_t> codepoints) const {
    for (uint32_t c : codepoints)
      if (!has(c)) return false;
    return true;
  }
};

struct ResolvedFont {
  Font font;
  std::vector<uint32_t> faces;    // the family's faces at the matched weight and style
  std::vector<uint32_t> fallback; // faces of the fallback families, in order
  std::vector<hb_feature_t> features;
};

class FontRegistry {
 public:
  FontRegistry();
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  [[nodiscard]] Result<void> add_fonts(const std::vector<std::span<const std::byte>>& files);
  std::vector<std::string> families() const;

  FontId resolve(const Font& font);
  const ResolvedFont& resolved(FontId id) const { return resolved_[id.value]; }
  const Face& face(uint32_t index) const { return *faces_[index]; }

  // The face that shows every character of a cluster for this font: its own faces
  // first, then its fallbacks (Lookup::Own), or fontconfig's best match for the first
  // character (Lookup::System). None when no such face has them all.
  enum class Lookup { Own, System };
  std::optional<uint32_t> face_for(FontId id, std::span<const uint32_t> cluster, Lookup lookup);
  // The font's first own face; none when no face exists at all.
  std::optional<uint32_t> primary_face(FontId id) const;

  // One glyph of a face as grayscale coverage at the key's size and subpixel offset. A
  // glyph without an outline (a space, or a bitmap-only glyph) has no ink. Fails with
  // Paint when the face or glyph does not exist or FreeType cannot load or render it.
  [[nodiscard]] Result<GlyphBitmap> rasterize(const GlyphKey& key);
  // Whether a face draws its glyphs in colour (GlyphBitmap::bgra).
  bool is_color(uint32_t face) const { return face < faces_.size() && faces_[face]->color; }

 private:
  struct FontKey {
    std::string family; // lower case
    float weight;
    FontStyle style;
    std::vector<std::string> fallbacks;
    std::vector<FontFeature> features;
    friend bool operator==(const FontKey&, const FontKey&) = default;
  };
  struct FontKeyHash {
    size_t operator()(const FontKey& key) const;
  };

  // Faces of a family at the best weight and style; empty when the family is unknown.
  void fill(ResolvedFont& r);
  std::vector<uint32_t> match_family(std::string_view family, float weight, FontStyle style);
  std::vector<uint32_t> match_system(std::string_view family, float weight, FontStyle style);
  std::optional<uint32_t> system_face_for_char(uint32_t codepoint, float weight, FontStyle style);
  std::optional<uint32_t> load_file_face(const std::string& path, int index);
  bool fontconfig_ready();
  Result<GlyphBitmap> rasterize_color(Face& face, const GlyphKey& key);

  FT_Library library_ = nullptr;
  std::vector<std::unique_ptr<Face>> faces_;
  std::unordered_map<std::string, std::vector<uint32_t>> families_; // lower-case name → faces
  std::unordered_map<std::string, std::vector<uint32_t>> aliases_;  // without a weight word
  std::vector<std::string> family_names_;
  std::vector<ResolvedFont> resolved_;
  std::unordered_map<FontKey, FontId, FontKeyHash> resolved_ids_;
  std::unordered_map<std::string, uint32_t> file_faces_; // "path#index" → face
  std::unordered_map<uint64_t, std::optional<uint32_t>> char_fallbacks_;
  std::unordered_map<std::string, std::vector<uint32_t>> system_matches_;
  FcConfig* fontconfig_ = nullptr;
  int fontconfig_state_ = 0; // 0 untried, 1 ready, -1 unavailable
};

// Builds a face from a FreeType face the caller has opened on `data` (or on a file, with
// `data` empty); takes ownership of both. Fails, with the reason, when the face has no
// family name or is not scalable.
tl::expected<std::unique_ptr<Face>, std::string> make_face(FT_Face ft, std::vector<std::byte> data);

} // namespace ui::text_detail
