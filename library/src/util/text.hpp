// Small text helpers shared by the store and the import.
#pragma once

#include <cstdint>
#include <string_view>

namespace tembro_library::util {

// True for the Unicode White_Space characters.
bool is_white_space(char32_t c);

// text without White_Space at either end (ill-formed UTF-8 at an end is kept).
std::string_view trim_white_space(std::string_view text);

// Milliseconds since 1970-01-01 00:00 UTC by the system clock; 0 when the clock is earlier.
std::int64_t now_millis();

} // namespace tembro_library::util
