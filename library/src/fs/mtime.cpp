/*
 * Reduces a file's status to a stamp of its size and its modification time in milliseconds.
 */
#include <tembro_library/fs/mtime.hpp>

#include <cerrno>

namespace tembro_library::fs {

std::int64_t mtime_millis(const struct ::stat& status) {
  const std::int64_t seconds = status.st_mtim.tv_sec;
  // Times before 1970 all become 0.
  if (seconds < 0) return 0;
  return seconds * 1000 + status.st_mtim.tv_nsec / 1'000'000;
}

FileStamp file_stamp(const struct ::stat& status) {
  return FileStamp{static_cast<std::uint64_t>(status.st_size), mtime_millis(status)};
}

tl::expected<FileStamp, std::error_code> stat_file(const std::filesystem::path& path) {
  struct ::stat status {};
  // stat() follows links, so a symlink gets its target's stamp.
  if (::stat(path.c_str(), &status) != 0)
    return tl::unexpected(std::error_code(errno, std::system_category()));
  return file_stamp(status);
}

} // namespace tembro_library::fs
