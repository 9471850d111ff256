// UTF-8 decoding helpers shared by the core modules that look at characters: the
// lossy path text, the display title and the timeline's white-space rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tembro_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point = kReplacement; // U+FFFD for an ill-formed sequence
  std::size_t length = 1;             // bytes taken from the text, at least 1
  bool valid = false;
};

// Decodes the character that starts at text[pos] (pos < text.size()). An ill-formed
// sequence yields U+FFFD and covers its longest valid prefix (at least one byte), the
// replacement practice Unicode recommends.
Decoded decode_at(std::string_view text, std::size_t pos);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string to_valid(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

} // namespace tembro_core::utf8
