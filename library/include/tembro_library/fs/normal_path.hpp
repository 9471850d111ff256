// Paths a person gives (roots, opened files) in the one spelling their keys are taken of.
#pragma once

#include <filesystem>

namespace tembro_library::fs {

// The path with "." and ".." resolved lexically and without a trailing separator (the
// root "/" stays), so that "/music/../etc" is "/etc" and not a path under "/music". Links
// are not followed; an empty path stays empty.
[[nodiscard]] std::filesystem::path normal_path(const std::filesystem::path& path);

} // namespace tembro_library::fs
