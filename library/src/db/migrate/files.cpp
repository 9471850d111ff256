/*
 * Clears away the files SQLite leaves beside a database, dropping any error code so that a failed
 * removal does not stop the caller.
 */
#include "db/migrate/files.hpp"

#include <system_error>

namespace tembro_library::db::migrate {

namespace {

// The += operator joins without a separator: "lib.db" becomes "lib.db-wal", where /= would give
// "lib.db/-wal".
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

} // namespace

void remove_stale_journal_files(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(with_suffix(path, "-wal"), ignored);
  std::filesystem::remove(with_suffix(path, "-shm"), ignored);
}

void remove_with_journal(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(with_suffix(path, "-journal"), ignored);
}

} // namespace tembro_library::db::migrate
