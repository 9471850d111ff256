// ui/src/text/font_registry.cpp: registration, CSS font matching, fontconfig lookups.
#include "text/font_registry.hpp"

#include "log.hpp"

#include <base/ascii.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

namespace ui::text_detail {

// FT_Error_String returns null when FreeType is built without its error texts; the code is then
// shown in hex, as in "FreeType error 0x2".
std::string ft_error_text(FT_Error error) {
  if (const char* text = FT_Error_String(error)) return text;
  return fmt::format("FreeType error {:#x}", error);
}

namespace {

// Some published static instances of variable fonts keep the name of the variable
// font's default instance in their family name ("Mona Sans ExtraLight" for the 500
// weight). The weight is in the OS/2 table either way, so the family is also known under
// its name without that word.
std::optional<std::string> family_without_weight_word(std::string_view family) {
  // Each word carries its leading space, so " Light" doesn't match the end of "Mona Sans
  // ExtraLight" and the order of the list doesn't matter. The match is case-sensitive and takes
  // off one word only.
  static constexpr std::string_view kWords[] = {
      " Thin",      " Hairline",  " ExtraLight", " UltraLight", " Light",
      " Regular",   " Book",      " Medium",     " SemiBold",   " DemiBold",
      " ExtraBold", " UltraBold", " Bold",       " Black",      " Heavy"};
  for (std::string_view word : kWords) {
    if (family.size() > word.size() && family.ends_with(word))
      return std::string(family.substr(0, family.size() - word.size()));
  }
  return std::nullopt;
}

// Loaded unscaled, so the height is in font units like the other metrics. A character the font
// lacks (glyph 0) or a glyph that fails to load gives 0.
float glyph_top(FT_Face face, uint32_t codepoint) {
  FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
  if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
    return 0;
  return static_cast<float>(face->glyph->metrics.horiBearingY);
}

FontMetrics read_metrics(FT_Face face) {
  FontMetrics m;
  m.units_per_em = static_cast<float>(face->units_per_EM);
  // FreeType marks an absent OS/2 table with version 0xFFFF, so a non-null pointer alone doesn't
  // mean the values can be used.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Fonts that ask for their typographic metrics (USE_TYPO_METRICS) get them, as
  // browsers give them; the others get the hhea values.
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7))) {
    m.ascent = os2->sTypoAscender;
    m.descent = -static_cast<float>(os2->sTypoDescender);
    m.line_gap = os2->sTypoLineGap;
  } else {
    m.ascent = face->ascender;
    // Fonts give the descender as a negative number, below the baseline; the metrics keep it
    // positive.
    m.descent = -static_cast<float>(face->descender);
    // The height runs from baseline to baseline, so the gap is what ascent and descent leave of
    // it: 1300 with 1000 and 250 gives 50. The clamp covers fonts whose height is less than the
    // two together.
    m.line_gap = std::max(0.0f, static_cast<float>(face->height) - m.ascent - m.descent);
  }
  // Cap and x heights entered the table with version 2. For older tables, or values of 0, the tops
  // of H and x are measured below instead.
  if (os2 && os2->version != 0xFFFF && os2->version >= 2) {
    m.cap_height = os2->sCapHeight;
    m.x_height = os2->sxHeight;
  }
  if (m.cap_height <= 0) m.cap_height = glyph_top(face, 'H');
  if (m.x_height <= 0) m.x_height = glyph_top(face, 'x');
  return m;
}

// CSS font matching: the style first, then the weight.
std::vector<uint32_t> pick(const std::vector<std::unique_ptr<Face>>& faces,
                           const std::vector<uint32_t>& candidates, float weight, FontStyle style) {
  if (candidates.empty()) return {};
  // Gives the place of a face's style in the fallback order of the wanted one: with Italic wanted,
  // an Oblique face ranks 1 and a Normal one 2.
  auto style_rank = [&](FontStyle s) {
    static constexpr FontStyle kItalicOrder[] = {FontStyle::Italic, FontStyle::Oblique,
                                                 FontStyle::Normal};
    static constexpr FontStyle kObliqueOrder[] = {FontStyle::Oblique, FontStyle::Italic,
                                                  FontStyle::Normal};
    static constexpr FontStyle kNormalOrder[] = {FontStyle::Normal, FontStyle::Oblique,
                                                 FontStyle::Italic};
    const FontStyle* order = style == FontStyle::Italic    ? kItalicOrder
                             : style == FontStyle::Oblique ? kObliqueOrder
                                                           : kNormalOrder;
    for (int i = 0; i < 3; ++i)
      if (order[i] == s) return i;
    return 3;
  };
  // Style is settled before weight: with Italic 700 wanted, an Italic 400 face beats a Normal 700
  // one. The starting 4 is above any rank.
  int best_style = 4;
  for (uint32_t i : candidates)
    best_style = std::min(best_style, style_rank(faces[i]->style));

  // Lower rank is better. Desired 400-500: weights up to 500 ascending, then below
  // descending, then above 500 ascending. Below 400: below descending, then above
  // ascending. Above 500: above ascending, then below descending.
  auto weight_rank = [&](float w) -> std::pair<int, float> {
    // Pairs compare by their first number, so the side of the wanted weight counts before the
    // distance. For 450, a 500 face gets {1, 50} and beats 400 at {2, 50} and 700 at {3, 250}. For
    // 300, a 100 face beats a 400 one although it is further away.
    if (w == weight) return {0, 0};
    if (weight >= 400 && weight <= 500) {
      if (w > weight && w <= 500) return {1, w - weight};
      if (w < weight) return {2, weight - w};
      return {3, w - weight};
    }
    if (weight < 400) {
      if (w < weight) return {1, weight - w};
      return {2, w - weight};
    }
    if (w > weight) return {1, w - weight};
    return {2, weight - w};
  };
  std::optional<float> best_weight;
  std::pair<int, float> best_rank{9, 0};
  for (uint32_t i : candidates) {
    if (style_rank(faces[i]->style) != best_style) continue;
    auto rank = weight_rank(faces[i]->weight);
    if (!best_weight || rank < best_rank) {
      best_rank = rank;
      best_weight = faces[i]->weight;
    }
  }
  // Returns all faces of the chosen style and weight, in the order of the candidates: a family may
  // be split over files that cover different characters, and face_for tries them in turn.
  std::vector<uint32_t> out;
  for (uint32_t i : candidates)
    if (style_rank(faces[i]->style) == best_style && faces[i]->weight == *best_weight)
      out.push_back(i);
  return out;
}

int fc_slant(FontStyle style) {
  switch (style) {
  case FontStyle::Normal:
    return FC_SLANT_ROMAN;
  case FontStyle::Italic:
    return FC_SLANT_ITALIC;
  case FontStyle::Oblique:
    return FC_SLANT_OBLIQUE;
  }
  return FC_SLANT_ROMAN;
}

} // namespace

// The HarfBuzz font holds a reference to the FreeType face, so it is released first. The bytes in
// data are still alive here, since members are destroyed after this body, and FreeType may read
// them until the face is done.
Face::~Face() {
  if (hb) hb_font_destroy(hb);
  if (ft) FT_Done_Face(ft);
}

// Takes over ft at once, so each failure return below closes it through ~Face and callers must not
// free it themselves. The data is the memory ft was opened on, or empty when FreeType opened a
// file.
tl::expected<std::unique_ptr<Face>, std::string> make_face(FT_Face ft,
                                                           std::vector<std::byte> data) {
  auto face = std::make_unique<Face>();
  face->ft = ft;
  face->data = std::move(data);
  if (!FT_IS_SCALABLE(ft)) {
    // Colour emoji fonts hold bitmaps at fixed sizes only: take the largest strike and
    // scale its glyphs.
    if (!FT_HAS_COLOR(ft) || ft->num_fixed_sizes <= 0)
      return tl::unexpected(std::string("not a scalable font"));
    int best = 0;
    for (int i = 1; i < ft->num_fixed_sizes; ++i)
      if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(ft, best) != 0) return tl::unexpected(std::string("no usable strike"));
    face->color = true;
    // y_ppem is in 26.6 fixed point, 64 to the pixel: 6976 is 109 px.
    face->strike_ppem = static_cast<float>(ft->available_sizes[best].y_ppem) / 64.0f;
    if (!(face->strike_ppem > 0)) return tl::unexpected(std::string("no usable strike"));
  }
  if (!ft->family_name || !*ft->family_name) return tl::unexpected(std::string("no family name"));
  face->family = ft->family_name;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // A weight class outside 1 to 1000 is ignored, and the bold flag then picks 700 or 400.
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
    face->weight = os2->usWeightClass;
  else
    face->weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  // FreeType has one flag for both slanted styles; bit 9 of fsSelection tells oblique from italic.
  if (ft->style_flags & FT_STYLE_FLAG_ITALIC)
    face->style = (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 9)))
                      ? FontStyle::Oblique
                      : FontStyle::Italic;
  face->metrics = read_metrics(ft);
  int upem = static_cast<int>(ft->units_per_EM);
  if (face->color) {
    // FreeType gives a bitmap-only font no units per em nor vertical metrics: they come
    // from its head and hhea tables, which such fonts still have.
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    if (!head || head->Units_Per_EM == 0 || !hhea)
      return tl::unexpected(std::string("a colour font without its head or hhea table"));
    upem = head->Units_Per_EM;
    face->metrics.units_per_em = static_cast<float>(upem);
    face->metrics.ascent = hhea->Ascender;
    face->metrics.descent = -static_cast<float>(hhea->Descender);
    face->metrics.line_gap = std::max<float>(0, hhea->Line_Gap);
    // Both heights are estimated from the ascent: 950 gives 665 and 475.
    face->metrics.cap_height = 0.7f * face->metrics.ascent;
    face->metrics.x_height = 0.5f * face->metrics.ascent;
  }
  // The HarfBuzz face takes its own reference to ft, and the font takes one to the HarfBuzz face,
  // so the local one can be dropped right away.
  hb_face_t* hb_face = hb_ft_face_create_referenced(ft);
  face->hb = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  // With the units per em as the scale, shaping gives positions in font units, the same as the
  // metrics.
  hb_font_set_scale(face->hb, upem, upem);
  return face;
}

FontRegistry::FontRegistry() {
  // Without FreeType no font can be added: add_fonts says so, text falls back to none.
  if (FT_Error error = FT_Init_FreeType(&library_); error != 0) {
    library_ = nullptr;
    UI_LOG_ERROR("ui: FreeType did not start: {}", ft_error_text(error));
  }
}

FontRegistry::~FontRegistry() {
  // FT_Done_FreeType destroys any face still open, so the faces must go first; otherwise ~Face
  // would release them a second time.
  faces_.clear();
  if (fontconfig_) FcConfigDestroy(fontconfig_);
  if (library_) FT_Done_FreeType(library_);
}

// All or nothing: faces gather in added and reach the registry only once each file has been read,
// so an error in the last file leaves the registry as it was.
Result<void> FontRegistry::add_fonts(const std::vector<std::span<const std::byte>>& files) {
  if (!library_) return tl::unexpected(Error::font_rejected("FreeType did not start"));
  std::vector<std::unique_ptr<Face>> added;
  for (size_t f = 0; f < files.size(); ++f) {
    std::span<const std::byte> file = files[f];
    // A file can be a collection of several faces. The count starts at 1 so that the first is
    // opened, and that one reports the real number.
    long count = 1;
    for (long index = 0; index < count; ++index) {
      // Each face gets its own copy of the file, because FreeType reads from the buffer for as
      // long as the face is open. Moving the vector later leaves the buffer at the same address.
      std::vector<std::byte> data(file.begin(), file.end());
      FT_Face ft = nullptr;
      FT_Error error = FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data.data()),
                                          static_cast<FT_Long>(data.size()), index, &ft);
      if (error) {
        return tl::unexpected(Error::font_rejected(
            fmt::format("file {} of {}: {}", f + 1, files.size(), ft_error_text(error))));
      }
      count = ft->num_faces;
      auto face = make_face(ft, std::move(data));
      if (!face) {
        return tl::unexpected(Error::font_rejected(
            fmt::format("file {} of {}: {}", f + 1, files.size(), face.error())));
      }
      added.push_back(std::move(*face));
    }
  }
  for (auto& face : added) {
    // Faces are only ever appended, so a position in faces_ serves as a lasting id in the family,
    // alias and resolved lists.
    uint32_t index = static_cast<uint32_t>(faces_.size());
    std::string key = base::ascii::lower(face->family);
    auto [it, inserted] = families_.try_emplace(key);
    if (inserted) family_names_.push_back(face->family);
    it->second.push_back(index);
    if (auto alias = family_without_weight_word(face->family))
      aliases_[base::ascii::lower(*alias)].push_back(index);
    faces_.push_back(std::move(face));
  }
  // Fonts resolved before may match the new faces better; their ids stay.
  system_matches_.clear();
  for (ResolvedFont& r : resolved_)
    fill(r);
  return {};
}

std::vector<std::string> FontRegistry::families() const {
  std::vector<std::string> names = family_names_;
  // An alias is in lower case, but lowering ASCII keeps the length, so its size cuts the same
  // words from the original name: the 9 bytes of "mona sans" take "Mona Sans" from "Mona Sans
  // ExtraLight".
  for (const auto& [alias, faces] : aliases_)
    if (!families_.contains(alias))
      names.push_back(faces_[faces.front()]->family.substr(0, alias.size()));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

size_t FontRegistry::FontKeyHash::operator()(const FontKey& key) const {
  size_t h = std::hash<std::string>()(key.family);
  auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<float>()(key.weight));
  mix(static_cast<size_t>(key.style));
  for (const std::string& f : key.fallbacks)
    mix(std::hash<std::string>()(f));
  // Only the value and the first letter of the tag go in, so liga and lnum with equal values
  // collide. That costs a comparison, not a wrong match, as equal keys still hash alike.
  for (const FontFeature& f : key.features)
    mix(f.value ^ (static_cast<size_t>(f.tag[0]) << 24));
  return h;
}

// Names match without regard to ASCII case, and a real family name wins over an alias spelled the
// same. System fonts are not searched: an empty result leaves that to fill().
std::vector<uint32_t> FontRegistry::match_family(std::string_view family, float weight,
                                                 FontStyle style) {
  std::string key = base::ascii::lower(family);
  if (auto it = families_.find(key); it != families_.end())
    return pick(faces_, it->second, weight, style);
  if (auto it = aliases_.find(key); it != aliases_.end())
    return pick(faces_, it->second, weight, style);
  return {};
}

// An id is a position in resolved_, whose entries are refilled in place, so it stays good after
// add_fonts. Fonts that differ only in the case of their family names share one id.
FontId FontRegistry::resolve(const Font& font) {
  FontKey key{
      base::ascii::lower(font.family.view()), font.weight.value, font.style, {}, font.features};
  for (const SharedString& f : font.fallbacks)
    key.fallbacks.push_back(base::ascii::lower(f.view()));
  if (auto it = resolved_ids_.find(key); it != resolved_ids_.end()) return it->second;

  ResolvedFont r;
  r.font = font;
  fill(r);
  FontId id{static_cast<uint32_t>(resolved_.size())};
  resolved_.push_back(std::move(r));
  resolved_ids_.emplace(std::move(key), id);
  return id;
}

// Runs at the first resolve and again after add_fonts, so it starts by emptying the old lists. The
// main family goes to fontconfig when no registered one matches; fallback families come from
// registered fonts only, and unknown ones add nothing.
void FontRegistry::fill(ResolvedFont& r) {
  const Font& font = r.font;
  r.faces.clear();
  r.fallback.clear();
  r.features.clear();
  std::string_view family = font.family.view();
  if (family != kSystemUiFamily) r.faces = match_family(family, font.weight.value, font.style);
  if (r.faces.empty()) {
    r.faces = match_system(family == kSystemUiFamily || family.empty() ? "sans-serif" : family,
                           font.weight.value, font.style);
  }
  for (const SharedString& f : font.fallbacks) {
    for (uint32_t i : match_family(f.view(), font.weight.value, font.style))
      r.fallback.push_back(i);
  }
  for (const FontFeature& f : font.features)
    r.features.push_back(hb_feature_t{HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value,
                                      HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
}

// One face has to hold the whole cluster. Own tries the font's faces and then its fallbacks, in
// order. The other lookup asks the system for the first character only and then checks the rest,
// so it can come back empty when the face found lacks a later one. The id must come from
// resolve().
std::optional<uint32_t> FontRegistry::face_for(FontId id, std::span<const uint32_t> cluster,
                                               Lookup lookup) {
  const ResolvedFont& r = resolved_[id.value];
  if (cluster.empty()) return primary_face(id);
  if (lookup == Lookup::Own) {
    for (uint32_t i : r.faces)
      if (faces_[i]->has_all(cluster)) return i;
    for (uint32_t i : r.fallback)
      if (faces_[i]->has_all(cluster)) return i;
    return std::nullopt;
  }
  if (auto system = system_face_for_char(cluster[0], r.font.weight.value, r.font.style))
    if (faces_[*system]->has_all(cluster)) return system;
  return std::nullopt;
}

std::optional<uint32_t> FontRegistry::primary_face(FontId id) const {
  const ResolvedFont& r = resolved_[id.value];
  if (r.faces.empty()) return std::nullopt;
  return r.faces.front();
}

bool FontRegistry::fontconfig_ready() {
  // A configuration of our own: nothing global to tear down, and other users of
  // fontconfig in the process are left alone.
  if (fontconfig_state_ == 0) {
    fontconfig_ = FcInitLoadConfigAndFonts();
    // 0 is untried, 1 ready and -1 failed; remembering the failure keeps later lookups from
    // loading the configuration again.
    fontconfig_state_ = fontconfig_ ? 1 : -1;
  }
  return fontconfig_state_ == 1;
}

// System faces join the same faces_ list as registered ones, so their indices can be mixed. Path
// and index together form the key, as one file may hold several faces.
std::optional<uint32_t> FontRegistry::load_file_face(const std::string& path, int index) {
  std::string key = fmt::format("{}#{}", path, index);
  if (auto it = file_faces_.find(key); it != file_faces_.end()) return it->second;
  FT_Face ft = nullptr;
  if (FT_New_Face(library_, path.c_str(), index, &ft) != 0) return std::nullopt;
  auto face = make_face(ft, {});
  if (!face) return std::nullopt;
  uint32_t id = static_cast<uint32_t>(faces_.size());
  faces_.push_back(std::move(*face));
  file_faces_.emplace(std::move(key), id);
  return id;
}

// fontconfig's best face for a family name; unknown names get its default substitute.
std::vector<uint32_t> FontRegistry::match_system(std::string_view family, float weight,
                                                 FontStyle style) {
  std::string key =
      fmt::format("{}|{}|{}", base::ascii::lower(family), weight, static_cast<int>(style));
  if (auto it = system_matches_.find(key); it != system_matches_.end()) return it->second;
  std::vector<uint32_t> out;
  if (fontconfig_ready()) {
    FcPattern* pattern = FcPatternCreate();
    std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // fontconfig has a weight scale of its own: 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
    FcPatternAddInteger(pattern, FC_SLANT, fc_slant(style));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern with both substitutions already applied, so they come before
    // it.
    FcConfigSubstitute(fontconfig_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(fontconfig_, pattern, &result)) {
      // The string belongs to match, so the face is loaded before match is destroyed.
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (auto face = load_file_face(reinterpret_cast<const char*>(file), index))
          out.push_back(*face);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  // Without fontconfig or any system font, fall back to the first registered face.
  if (out.empty() && !faces_.empty()) out.push_back(0);
  // The fallback to face 0 and an empty result are cached too, so add_fonts has to clear this map
  // for new faces to be considered.
  system_matches_.emplace(std::move(key), out);
  return out;
}

std::optional<uint32_t> FontRegistry::system_face_for_char(uint32_t codepoint, float weight,
                                                           FontStyle style) {
  // Style takes the low two bits, the weight cut to an integer the next 14 and the codepoint the
  // rest: 400 becomes 1600, well below 65536. Weights 450 and 450.5 share an entry.
  uint64_t key = (static_cast<uint64_t>(codepoint) << 16) | (static_cast<uint64_t>(weight) << 2) |
                 static_cast<uint64_t>(style);
  if (auto it = char_fallbacks_.find(key); it != char_fallbacks_.end()) return it->second;
  std::optional<uint32_t> out;
  if (fontconfig_ready()) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    // A character shown as an emoji by default asks for fontconfig's emoji family, which
    // names the colour emoji font where one is installed.
    const bool emoji = u_hasBinaryProperty(static_cast<UChar32>(codepoint), UCHAR_EMOJI_PRESENTATION);
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(emoji ? "emoji" : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
    FcPatternAddInteger(pattern, FC_SLANT, fc_slant(style));
    if (emoji) {
      FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    } else {
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    }
    FcConfigSubstitute(fontconfig_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // The closest match may still lack the character: take the first sorted font
    // whose character set has it.
    if (FcFontSet* set = FcFontSort(fontconfig_, pattern, FcFalse, nullptr, &result)) {
      // Fonts come sorted by closeness to the pattern, so the first usable one wins. A file that
      // won't load, or a face that turns out to lack the character, is passed over.
      for (int i = 0; i < set->nfont && !out; ++i) {
        FcCharSet* font_chars = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &font_chars) != FcResultMatch ||
            !FcCharSetHasChar(font_chars, codepoint))
          continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        if (auto face = load_file_face(reinterpret_cast<const char*>(file), index))
          if (faces_[*face]->has(codepoint)) out = face;
      }
      FcFontSetDestroy(set);
    }
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
  }
  // A miss is cached as well, so a character that no system font has is searched for once per
  // weight and style.
  char_fallbacks_.emplace(key, out);
  return out;
}

} // namespace ui::text_detail
