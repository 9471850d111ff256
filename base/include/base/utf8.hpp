// UTF-8 for every layer, on ICU's utf8.h: decoding and encoding one character, finding
// character boundaries, checking and repairing whole texts, and counting characters. An ill-formed
// sequence counts as one U+FFFD covering its longest valid prefix (at least one byte), the
// replacement practice Unicode recommends. Nothing here reads past the end of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point = kReplacement; // U+FFFD for an ill-formed sequence
  std::size_t length = 1;             // bytes taken from the text, at least 1
  bool valid = false;
};

// Decodes the character that starts at text[pos] (pos < text.size()).
Decoded decode_at(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of c; a surrogate or a value above U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t c);
std::string encode(char32_t c);

// True when `at` starts a character or is the end: 0, text.size(), or a byte that is not
// a continuation byte (at <= text.size()).
bool is_boundary(std::string_view text, std::size_t at);

// The start of the character that ends at `at` (0 < at <= text.size()): the boundary
// before it, never below `floor`.
std::size_t previous_boundary(std::string_view text, std::size_t at, std::size_t floor = 0);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid(std::string_view text);

// How to_valid replaces what is ill-formed: one U+FFFD for each maximal part of an ill-formed
// sequence (as everywhere above), or one for each byte that does not start a character.
enum class Repair { MaximalPart, EachByte };

// The text with every ill-formed sequence replaced by U+FFFD.
std::string to_valid(std::string_view text, Repair repair = Repair::MaximalPart);

// The first `count` characters of text (all of it when shorter); an ill-formed sequence
// counts as one character and is kept as it stands.
std::string_view first_chars(std::string_view text, std::size_t count);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// text without White_Space at either end; ill-formed UTF-8 at an end is kept.
std::string_view trim_white_space(std::string_view text);

} // namespace base::utf8
