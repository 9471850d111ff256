// The user's base folders as the XDG Base Directory rules define them.
#pragma once

#include <filesystem>
#include <optional>

namespace base::xdg {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; nullopt when
// neither gives an absolute path.
std::optional<std::filesystem::path> data_home();

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; nullopt likewise.
std::optional<std::filesystem::path> cache_home();

// $XDG_RUNTIME_DIR when it is an absolute path; nullopt otherwise.
std::optional<std::filesystem::path> runtime_dir();

} // namespace base::xdg
