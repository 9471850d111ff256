// Which paths handed to the program are opened, and how they are made absolute.
#pragma once

#include <filesystem>
#include <vector>

namespace tembro::cli {

// The paths whose file name has a supported audio extension, made absolute against
// `working_dir` and rebuilt lexically ("." left out, ".." removing the component before
// it, repeated "/" collapsed), in input order. A relative path is dropped when the
// working folder is not absolute; a path holding a NUL is dropped. The file system is
// never looked at, so a path need not name an existing file.
std::vector<std::filesystem::path>
resolve_audio_paths(const std::vector<std::filesystem::path>& paths,
                    const std::filesystem::path& working_dir);

} // namespace tembro::cli
