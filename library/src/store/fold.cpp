#include <tembro_library/store/fold.hpp>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tembro_library::store {
namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool is_ascii_white_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Only the decomposition, the marks and the case mapping can change an ASCII text, and
// for ASCII they reduce to A-Z becoming a-z. Most library text is ASCII.
std::string fold_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (unsigned char c : text) {
    if (is_ascii_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return out;
}

bool is_mark(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Full lower case of one character, without context: lower-casing it alone means no
// rule that looks at neighbours (final sigma) can apply.
void append_lower(UChar32 c, icu::UnicodeString& out) {
  if (c < 0x80) {
    out.append(static_cast<UChar32>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    return;
  }
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = u_strToLower(lowered, 8, source, length, "", &status);
  if (U_FAILURE(status) || size > 8) {
    out.append(c);
    return;
  }
  out.append(lowered, size);
}

} // namespace

std::string fold_key(std::string_view text) {
  if (is_ascii(text)) return fold_ascii(text);

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text); // ICU data missing: nothing sane to do

  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString decomposed = nfd->normalize(source, status);

  icu::UnicodeString lowered;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (is_mark(c)) continue;
    append_lower(c, lowered);
  }
  // "đ" is the only letter taken as another: Vietnamese users type "d" for it.
  lowered.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x0111)),
                         icu::UnicodeString(static_cast<UChar32>(0x0064)));
  const icu::UnicodeString composed = nfc->normalize(lowered, status);
  if (U_FAILURE(status)) return std::string(text);

  icu::UnicodeString joined;
  bool pending_space = false;
  for (int32_t i = 0; i < composed.length();) {
    const UChar32 c = composed.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      pending_space = !joined.isEmpty();
      continue;
    }
    if (pending_space) {
      joined.append(static_cast<UChar>(0x20));
      pending_space = false;
    }
    joined.append(c);
  }
  std::string out;
  joined.toUTF8String(out);
  return out;
}

std::string song_search_key(const std::optional<std::string>& title,
                            const std::optional<std::string>& artist,
                            const std::optional<std::string>& album, std::string_view file_name) {
  std::string key;
  const auto add = [&key](std::string_view part) {
    std::string folded = fold_key(part);
    if (folded.empty()) return;
    if (!key.empty()) key += '\n';
    key += folded;
  };
  if (title) add(*title);
  if (artist) add(*artist);
  if (album) add(*album);
  add(file_name);
  return key;
}

} // namespace tembro_library::store
