#include <tembro_library/fs/normal_path.hpp>

namespace tembro_library::fs {

std::filesystem::path normal_path(const std::filesystem::path& path) {
  if (path.empty()) return path;
  std::filesystem::path normal = path.lexically_normal();
  // "a/b/" normalises to "a/b/" (an empty last element): drop it.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

} // namespace tembro_library::fs
