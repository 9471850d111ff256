/*
 * Keeps the watched root folders and the excluded paths. A root is added only if no stored root
 * covers it, and it replaces the stored roots beneath it, so roots added here do not nest. Seeding
 * goes through the same step as a single addition, which keeps that rule for both. Exclusions are
 * stored and matched by path key, while roots are stored as text and turned into keys for removal.
 */
#include <tembro_library/store/roots.hpp>

#include "util/try.hpp"

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/categories.hpp>

namespace tembro_library::store {
namespace {

using db::Statement;
namespace paths = tembro_core::paths;

template <class... Args>
StoreResult<std::int64_t> run(db::Connection& connection, std::string_view sql,
                              const Args&... args) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  TEMBRO_TRY_VOID(statement.bind_all(args...));
  return statement.execute();
}

// Returns false, with nothing written, when a stored root already covers the text. With /m/a and
// /m/b stored, adding /m deletes both and leaves /m alone.
StoreResult<bool> add_root_text(db::Connection& connection, const std::string& text) {
  TEMBRO_TRY(const std::vector<std::string> stored, root_paths(connection));
  for (const std::string& root : stored) {
    if (paths::is_under(text, root)) return false;
  }
  for (const std::string& root : stored) {
    if (paths::is_under(root, text)) {
      TEMBRO_TRY_VOID(run(connection, "DELETE FROM watched_roots WHERE path = ?1", root));
    }
  }
  TEMBRO_TRY_VOID(run(connection, "INSERT INTO watched_roots (path) VALUES (?1)", text));
  return true;
}

} // namespace

StoreResult<bool> add_root_row(db::Connection& connection, const std::filesystem::path& root) {
  return add_root_text(connection, paths::path_text(root));
}

// Roots are compared by key but deleted by their stored text, which may be spelled differently
// from the path given. The loop goes on after a match because several texts can share one key.
StoreResult<bool> remove_root(db::Connection& connection, const std::filesystem::path& root) {
  const std::string key = paths::path_key(paths::path_text(root));
  TEMBRO_TRY(const std::vector<std::string> stored, root_paths(connection));
  bool deleted = false;
  for (const std::string& text : stored) {
    if (paths::path_key(text) != key) continue;
    TEMBRO_TRY(const std::int64_t count,
               run(connection, "DELETE FROM watched_roots WHERE path = ?1", text));
    deleted = deleted || count > 0;
  }
  return deleted;
}

// Fills the roots from the known folders only while there are none, so a later call leaves
// existing roots alone and returns 0.
StoreResult<std::int64_t> seed_roots(db::Connection& connection) {
  TEMBRO_TRY(const std::vector<std::string> stored, root_paths(connection));
  if (!stored.empty()) return 0;
  std::vector<std::string> folder_paths;
  {
    // Shorter paths come first, so a parent is added before its children. For /m and /m/a, /m is
    // recorded and /m/a refused, giving 1; the other way round both would be counted though only
    // /m stayed. The block ends the SELECT before the inserts begin.
    TEMBRO_TRY(Statement select,
               connection.prepare("SELECT path FROM folders ORDER BY length(path)"));
    for (;;) {
      TEMBRO_TRY(const bool row, select.step());
      if (!row) break;
      TEMBRO_TRY(std::string path, select.get<std::string>(0));
      folder_paths.push_back(std::move(path));
    }
  }
  std::int64_t recorded = 0;
  for (const std::string& path : folder_paths) {
    TEMBRO_TRY(const bool added, add_root_text(connection, path));
    if (added) ++recorded;
  }
  return recorded;
}

StoreResult<bool> exclude_path(db::Connection& connection, const std::filesystem::path& path) {
  const std::string text = paths::path_text(path);
  // A path whose key is already excluded keeps its first stored text, and the result is false.
  TEMBRO_TRY(const std::int64_t inserted,
             run(connection,
                 "INSERT INTO excluded_paths (path_key, path) VALUES (?1, ?2) ON "
                 "CONFLICT(path_key) DO NOTHING",
                 paths::path_key(text), text));
  return inserted > 0;
}

StoreResult<std::int64_t> unexclude_covering(db::Connection& connection,
                                             const std::filesystem::path& path) {
  const std::string key = paths::path_key(paths::path_text(path));
  TEMBRO_TRY(const std::vector<std::string> exclusions, excluded_keys(connection));
  std::int64_t deleted = 0;
  for (const std::string& exclusion : exclusions) {
    // Only exclusions that cover the path go. For /m/a/b, an exclusion of /m/a is deleted and one
    // of /m/a/b/c stays.
    if (!paths::is_under(key, exclusion)) continue;
    TEMBRO_TRY(const std::int64_t count,
               run(connection, "DELETE FROM excluded_paths WHERE path_key = ?1", exclusion));
    deleted += count;
  }
  return deleted;
}

} // namespace tembro_library::store
