/*
 * Case changes go through ICU with the root locale, so results do not vary with the user's
 * language settings. White-space work instead walks the UTF-8 bytes, one decoded character at a
 * time, through char_at. Those walks advance by the decoded length, at least one byte, so they end
 * on ill-formed input too. The words of split_white_space are views into the caller's text, which
 * must outlive them.
 */
#include <tembro_core/text/unicode.hpp>

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <base/utf8.hpp>

namespace tembro_core::text {
namespace {

struct Char {
  char32_t code_point;
  std::size_t length;
};

// The character at text[pos]; an ill-formed sequence reads as U+FFFD and covers at
// least one byte.
Char char_at(std::string_view text, std::size_t pos) {
  const base::utf8::Decoded d = base::utf8::decode_at(text, pos);
  return {d.code_point, d.length};
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

} // namespace

std::string to_lower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(s.toLower(icu::Locale::getRoot()));
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  Char first = char_at(text, 0);
  // Only the first character is mapped and may grow: "ßa" gives "SSa".
  icu::UnicodeString s(static_cast<UChar32>(first.code_point));
  std::string out = to_utf8(s.toUpper(icu::Locale::getRoot()));
  out.append(text.substr(first.length));
  return out;
}

bool is_white_space(char32_t c) {
  return base::utf8::is_white_space(c);
}

WhiteSpaceAt find_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = char_at(text, pos);
    if (is_white_space(c.code_point)) return {pos, c.length};
    pos += c.length;
  }
  return {};
}

std::string_view trim(std::string_view text) {
  return base::utf8::trim_white_space(text);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Char c = char_at(text, pos);
    if (is_white_space(c.code_point)) {
      // The test drops empty words: " a  b" gives "a" and "b".
      if (pos > start) words.push_back(text.substr(start, pos - start));
      start = pos + c.length;
    }
    pos += c.length;
  }
  // A last word has no white space after it to trigger the push above.
  if (pos > start) words.push_back(text.substr(start, pos - start));
  return words;
}

} // namespace tembro_core::text
