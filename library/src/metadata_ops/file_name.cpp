/*
 * Checks a proposed file name against a file's current one and words the reason for a refusal.
 * validate_file_name trims the proposal, runs its checks in a fixed order and returns either the
 * first failure or the trimmed name. The helpers work on views into the name, and extensions and
 * reserved names are compared in lower case. Names reserved by Windows are refused on every
 * platform.
 */
#include <tembro_library/metadata_ops/file_name.hpp>

#include <unicode/utf8.h>

#include <array>
#include <optional>

#include <fmt/format.h>

#include <tembro_core/text/unicode.hpp>

namespace tembro_library::metadata_ops {
namespace {

// Covers the control characters, DEL included, and punctuation. Slashes are not listed because
// validate_file_name has already turned them away as a path.
bool forbidden(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  for (char32_t f : {U'"', U'*', U':', U'<', U'>', U'?', U'|'})
    if (c == f) return true;
  return false;
}

// The first forbidden character, reading ill-formed bytes as U+FFFD (which passes).
std::optional<char32_t> first_forbidden(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Moves i past one sequence on each turn, so the loop ends; ill-formed bytes give a negative
    // c, which the next test skips.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && forbidden(static_cast<char32_t>(c))) return static_cast<char32_t>(c);
  }
  return std::nullopt;
}

// The part after the last "."; a name whose only "." is its first character has none.
std::optional<std::string_view> extension_of(std::string_view name) {
  // "a.tar.gz" gives "gz" and ".mp3" gives none, while "song." gives an extension that is present
  // but empty.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool reserved(std::string_view name) {
  std::string_view stem = stem_of(name);
  // Cuts at the first dot as well, so "con.tar.gz" goes from "con.tar" to "con" and is caught.
  // Without a dot, find returns npos and the whole stem stays.
  stem = stem.substr(0, stem.find('.'));
  // The name is trimmed already, so trimming both ends removes only trailing space.
  const std::string key = tembro_core::text::to_lower(tembro_core::text::trim(stem));
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (std::string_view r : kPlain)
    if (key == r) return true;
  // Matches com1 to com9 and lpt1 to lpt9; "com0" fails the digit range and "com10" the length.
  if (key.size() == 4 && (key.starts_with("com") || key.starts_with("lpt")) && key[3] >= '1' &&
      key[3] <= '9')
    return true;
  return false;
}

std::string escaped(char32_t c) {
  switch (c) {
  case U'\t':
    return "\\t";
  case U'\r':
    return "\\r";
  case U'\n':
    return "\\n";
  case U'\0':
    return "\\0";
  case U'\'':
    return "\\'";
  case U'\\':
    return "\\\\";
  default:
    break;
  }
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
    return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  char buffer[4];
  std::int32_t at = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), at, 4, static_cast<UChar32>(c), error);
  // Set when c can't be encoded, such as a lone surrogate; the replacement character stands in for
  // it.
  if (error) return "\uFFFD";
  out.assign(buffer, static_cast<std::size_t>(at));
  return out;
}

} // namespace

std::string FileNameError::message() const {
  switch (kind_) {
  case FileNameErrorKind::Empty:
    return "file name is empty";
  case FileNameErrorKind::ContainsPath:
    return "file name must not contain a path";
  case FileNameErrorKind::ForbiddenCharacter:
    return fmt::format("file name contains the forbidden character '{}'", escaped(character_));
  case FileNameErrorKind::Reserved:
    return "file name is reserved by Windows";
  case FileNameErrorKind::TrailingDot:
    return "file name must not end with a dot";
  case FileNameErrorKind::TooLong:
    return "file name is too long";
  case FileNameErrorKind::ExtensionChanged:
    return "file extension must stay the same";
  }
  // Reached only if kind_ holds none of the values above.
  return "file name is not valid";
}

tl::expected<std::string, FileNameError> validate_file_name(std::string_view proposed,
                                                            const std::filesystem::path& current) {
  using Kind = FileNameErrorKind;
  auto fail = [](Kind kind, char32_t c = 0) { return tl::unexpected(FileNameError(kind, c)); };
  const std::string_view name = tembro_core::text::trim(proposed);
  if (name.empty()) return fail(Kind::Empty);
  if (name.find_first_of("/\\") != std::string_view::npos) return fail(Kind::ContainsPath);
  // These contain no slash, and would otherwise be reported as ending with a dot.
  if (name == "." || name == "..") return fail(Kind::ContainsPath);
  if (std::optional<char32_t> c = first_forbidden(name)) return fail(Kind::ForbiddenCharacter, *c);
  if (name.back() == '.') return fail(Kind::TrailingDot);
  // Needs to be a named local: old_extension is a view into it and would dangle over a temporary.
  const std::string current_name = current.filename().string();
  const std::optional<std::string_view> old_extension = extension_of(current_name);
  // For "song.mp3", a proposal of ".MP3" is an extension with nothing before it. This has to
  // precede the comparison below, since extension_of finds no extension there and the error would
  // be ExtensionChanged.
  if (old_extension && name.front() == '.' &&
      tembro_core::text::to_lower(name.substr(1)) == tembro_core::text::to_lower(*old_extension))
    return fail(Kind::Empty);
  const std::optional<std::string_view> new_extension = extension_of(name);
  // Once both are present or both absent, testing old_extension covers both dereferences.
  // "song.mp3" may become "Tune.MP3", but not "tune.flac" or "tune".
  if (old_extension.has_value() != new_extension.has_value() ||
      (old_extension &&
       tembro_core::text::to_lower(*old_extension) != tembro_core::text::to_lower(*new_extension)))
    return fail(Kind::ExtensionChanged);
  if (reserved(name)) return fail(Kind::Reserved);
  // The limit counts bytes, not characters: an "é" stored as UTF-8 takes two.
  if (name.size() > kMaxFileNameBytes) return fail(Kind::TooLong);
  return std::string(name);
}

} // namespace tembro_library::metadata_ops
