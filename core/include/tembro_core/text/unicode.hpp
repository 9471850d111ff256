// Unicode helpers over UTF-8 text: case mapping and the White_Space property.
//
// Ill-formed UTF-8 is read as U+FFFD wherever a character is looked at, so every text
// gives a result. Case mappings are the Unicode default (root locale) full mappings,
// which can change the length of the text. Safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tembro_core::text {

// The Unicode default full lower-case mapping of the whole text, with its context rule
// (a capital sigma that ends a word becomes the final small sigma).
std::string to_lower(std::string_view text);

// The text with only its first character upper-cased by the full mapping (which can
// give more than one character: "ß" becomes "SS"); the rest stays as it is.
std::string upper_first(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end; a view into the argument.
std::string_view trim(std::string_view text);

// The pieces between runs of White_Space, without empty pieces; views into the argument.
std::vector<std::string_view> split_white_space(std::string_view text);

// Where the first White_Space character starts and how many bytes it takes;
// position is npos when there is none.
struct WhiteSpaceAt {
  std::size_t position = std::string_view::npos;
  std::size_t length = 0;
};
WhiteSpaceAt find_white_space(std::string_view text);

} // namespace tembro_core::text
