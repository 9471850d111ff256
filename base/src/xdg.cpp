/*
 * Works out the user's data, cache and runtime directories from environment variables alone;
 * nothing is looked up or created on disk.
 */
#include <base/xdg.hpp>

#include <cstdlib>

namespace base::xdg {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // The rules say a relative value is invalid and must be ignored.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// An unset, empty or relative variable falls through to HOME, which must be absolute too:
// HOME=/home/u gives /home/u/.cache for the cache.
std::optional<std::filesystem::path> home_or(const char* variable, const char* below_home) {
  if (auto path = absolute_env(variable)) return path;
  if (auto home = absolute_env("HOME")) return *home / below_home;
  return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> data_home() {
  return home_or("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_home() {
  return home_or("XDG_CACHE_HOME", ".cache");
}

// Has no fallback below HOME, so callers must handle nullopt.
std::optional<std::filesystem::path> runtime_dir() {
  return absolute_env("XDG_RUNTIME_DIR");
}

} // namespace base::xdg
