// UTF-8 checks the store needs before it hands text on.
#pragma once

#include <string_view>

namespace tembro_library::util {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

} // namespace tembro_library::util
