#include <kelvane/kbd/shortcut.hpp>

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvane::kbd {

// Decodes the code point at `i` and moves past it; malformed bytes count as U+FFFD.
// (File-local; the key labels below use it too.)
static UChar32 next_code_point(std::string_view text, std::size_t& i) {
  int32_t index = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index,
          static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? 0xFFFD : c;
}

namespace {

bool is_white_space(UChar32 c) {
  return u_isUWhiteSpace(c) != 0;
}

std::string_view trimmed(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end) {
    std::size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  while (end > start) {
    // Walk back to the start of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t probe = begin;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

} // namespace

std::vector<std::string> split_shortcut(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  bool key_expected = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const UChar32 c = next_code_point(text, i);
    if (c == '+') {
      if (key_expected && trimmed(current).empty()) {
        parts.emplace_back("+");
        current.clear();
        key_expected = false;
      } else {
        if (std::string_view part = trimmed(current); !part.empty()) parts.emplace_back(part);
        current.clear();
        key_expected = true;
      }
      continue;
    }
    current.append(text.substr(start, i - start));
    if (!is_white_space(c)) key_expected = false;
  }
  if (std::string_view part = trimmed(current); !part.empty()) parts.emplace_back(part);
  return parts;
}

} // namespace kelvane::kbd

namespace kelvane::menu {
namespace {

std::string upper(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// "f" followed by an unsigned decimal number from 0 to 255 (optional leading plus).
bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key[0] != 'f') return false;
  std::string_view rest = key.substr(1);
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return false;
  unsigned value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;
  }
  return true;
}

} // namespace

std::string key_label(std::string_view key) {
  if (key == "pagedown") return "PgDn";
  if (key == "pageup") return "PgUp";
  if (key == "escape") return "Esc";
  if (key == "delete") return "Del";
  if (key.empty()) return {};
  std::size_t first_end = 0;
  kbd::next_code_point(key, first_end);
  if (first_end == key.size()) return upper(key);
  if (is_function_key(key)) return upper(key);
  return upper(key.substr(0, first_end)) + std::string(key.substr(first_end));
}

} // namespace kelvane::menu
