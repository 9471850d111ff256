// The target the folder watcher logs under.
#pragma once

#include <string_view>

namespace tembro_library::watcher {

inline constexpr std::string_view kTarget = "tembro_library::watcher";

} // namespace tembro_library::watcher
