// The target the tag reader and writer log under.
#pragma once

#include <string_view>

namespace tembro_library::tags {

inline constexpr std::string_view kTarget = "tembro_library::tags";

} // namespace tembro_library::tags
