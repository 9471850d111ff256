/*
 * Prepares shortcut text for display. split_shortcut cuts a combination into its keys, and
 * key_label turns a single key name into a short or capitalised label; neither depends on the
 * other.
 */
#include <kelvane/kbd/shortcut.hpp>

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <base/utf8.hpp>

namespace kelvane::kbd {

// A plus separates keys unless a key is due, when it is the key itself. "Ctrl++" gives "Ctrl" and
// "+": the first plus ends "Ctrl", and the second finds nothing before it. Surrounding white space
// is trimmed and empty parts are dropped.
std::vector<std::string> split_shortcut(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  bool key_expected = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const base::utf8::Decoded decoded = base::utf8::decode_at(text, i);
    const char32_t c = decoded.code_point;
    i += decoded.length;
    if (c == U'+') {
      if (key_expected && base::utf8::trim_white_space(current).empty()) {
        parts.emplace_back("+");
        current.clear();
        key_expected = false;
      } else {
        if (std::string_view part = base::utf8::trim_white_space(current); !part.empty())
          parts.emplace_back(part);
        current.clear();
        key_expected = true;
      }
      continue;
    }
    current.append(text.substr(start, i - start));
    // White space does not count as the start of a key, so "Ctrl + +" splits like "Ctrl++".
    if (!base::utf8::is_white_space(c)) key_expected = false;
  }
  if (std::string_view part = base::utf8::trim_white_space(current); !part.empty())
    parts.emplace_back(part);
  return parts;
}

} // namespace kelvane::kbd

namespace kelvane::menu {
namespace {

std::string upper(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps labels the same for all users; Turkish rules, for instance, would turn
  // "i" into a dotted capital.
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
    // Checked after each digit, so a long run of digits stops early and cannot overflow.
    if (value > 255) return false;
  }
  return true;
}

} // namespace

// Fixed short forms come first, then single characters and function keys in capitals, then names
// with just the first letter raised: "f5" gives "F5" and "home" gives "Home". The fixed names are
// matched in lower case only.
std::string key_label(std::string_view key) {
  if (key == "pagedown") return "PgDn";
  if (key == "pageup") return "PgUp";
  if (key == "escape") return "Esc";
  if (key == "delete") return "Del";
  if (key.empty()) return {};
  // Measured by decoding, so a first character of several bytes is not cut apart.
  const std::size_t first_end = base::utf8::decode_at(key, 0).length;
  if (first_end == key.size()) return upper(key);
  if (is_function_key(key)) return upper(key);
  return upper(key.substr(0, first_end)) + std::string(key.substr(first_end));
}

} // namespace kelvane::menu
