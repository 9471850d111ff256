// Modification times as the library stores them: whole milliseconds since 1970-01-01 UTC.
//
// The root walk and the tag reader both take a file's time from here, and the change plan
// compares the two exactly, so there is one conversion and only one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <tl/expected.hpp>

namespace tembro_library::fs {

// st_mtim in milliseconds, truncated; 0 for any time before 1970.
[[nodiscard]] std::int64_t mtime_millis(const struct ::stat& status);

// The size and the modification time of the file a path names, following links.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime = 0; // as mtime_millis

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

[[nodiscard]] FileStamp file_stamp(const struct ::stat& status);
[[nodiscard]] tl::expected<FileStamp, std::error_code> stat_file(const std::filesystem::path& path);

} // namespace tembro_library::fs
