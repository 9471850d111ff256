// The target the metadata worker logs under.
#pragma once

#include <string_view>

namespace tembro_library::metadata_ops {

inline constexpr std::string_view kTarget = "tembro_library::metadata_ops";

} // namespace tembro_library::metadata_ops
