// Small text helpers shared by the store and the import.
#pragma once

#include <cstdint>

#include <base/utf8.hpp>

namespace tembro_library::util {

// text without White_Space at either end (ill-formed UTF-8 at an end is kept).
using base::utf8::trim_white_space;

// Milliseconds since 1970-01-01 00:00 UTC by the system clock; 0 when the clock is earlier.
std::int64_t now_millis();

} // namespace tembro_library::util
