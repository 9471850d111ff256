// ASCII-only case and white space, for keywords, extensions and formats that are ASCII by
// definition. Bytes above 0x7F are never letters or white space here, so a UTF-8 text
// passes through unchanged; text meant for people goes through tembro_core::text instead.
#pragma once

#include <string>
#include <string_view>

namespace base::ascii {

// The white space of C's isspace in the "C" locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy with A-Z made a-z.
inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = lower(c);
  return out;
}

// Equal when A-Z and a-z are taken as the same letters.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

constexpr bool is_white_space(char c, std::string_view white_space = kWhiteSpace) {
  return white_space.find(c) != std::string_view::npos;
}

// text without the characters of `white_space` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view white_space = kWhiteSpace) {
  const std::size_t first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return text.substr(text.size());
  const std::size_t last = text.find_last_not_of(white_space);
  return text.substr(first, last - first + 1);
}

} // namespace base::ascii
