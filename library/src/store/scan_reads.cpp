/*
 * Reads what a library scan needs from the songs and covers tables, and writes nothing. Songs
 * whose tags have not been read come in pages, with a count over the same condition, while the
 * snapshot and the cover hashes are loaded whole. Songs marked missing are not filtered out of any
 * of these reads. An error while stepping or reading a column ends the call, so a partly filled
 * result is not returned.
 */
#include <tembro_library/store/scan_reads.hpp>

#include "util/try.hpp"

namespace tembro_library::store {

using db::Statement;

// Pages by id instead of by offset, so songs that get their tags between calls do not shift the
// next page. With ids 3, 5 and 9 and a limit of 2, after_id 0 gives 3 and 5, and after_id 5 gives
// 9. Passing the last id also moves past songs that are still untagged, so they do not come back
// in the same pass. An empty page, for a limit above 0, means no untagged song is left after that
// id.
db::SqliteResult<std::vector<UntaggedSong>>
untagged_songs(db::Connection& connection, std::int64_t after_id, std::int64_t limit) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT id, file_path FROM songs WHERE tags_read_at IS NULL AND "
                                "id > ?1 ORDER BY id LIMIT ?2"));
  TEMBRO_TRY_VOID(statement.bind_all(after_id, limit));
  std::vector<UntaggedSong> page;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    UntaggedSong song;
    TEMBRO_TRY(song.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string path, statement.get<std::string>(1));
    song.file_path = path;
    page.push_back(std::move(song));
  }
  return page;
}

db::SqliteResult<std::int64_t> untagged_count(db::Connection& connection) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT COUNT(*) FROM songs WHERE tags_read_at IS NULL"));
  // COUNT gives one row even for an empty table, so a row is required here.
  TEMBRO_TRY_VOID(statement.step_row());
  TEMBRO_TRY(const std::int64_t count, statement.get<std::int64_t>(0));
  return count;
}

db::SqliteResult<bool> cover_exists(db::Connection& connection, const std::string& hash) {
  TEMBRO_TRY(Statement statement, connection.prepare("SELECT 1 FROM covers WHERE hash = ?1"));
  TEMBRO_TRY_VOID(statement.bind_all(hash));
  TEMBRO_TRY(const bool row, statement.step());
  return row;
}

db::SqliteResult<reconcile::Snapshot> snapshot(db::Connection& connection) {
  // The columns are read below by index, so the list and the numbers must change together. The NOT
  // NULL test yields 0 or 1, which is read as a bool in place of the time itself.
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT id, file_path, path_key, file_mtime, file_size, "
                                "tags_read_at NOT NULL, missing_since, title,\n"
                                "                        duration\n"
                                "                 FROM songs"));
  reconcile::Snapshot snapshot;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    reconcile::SnapshotEntry entry;
    TEMBRO_TRY(entry.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string path, statement.get<std::string>(1));
    entry.file_path = path;
    TEMBRO_TRY(entry.path_key, statement.get<std::string>(2));
    TEMBRO_TRY(entry.file_mtime, statement.get<std::optional<std::int64_t>>(3));
    TEMBRO_TRY(entry.file_size, statement.get<std::optional<std::int64_t>>(4));
    TEMBRO_TRY(entry.tags_read, statement.get<bool>(5));
    TEMBRO_TRY(entry.missing_since, statement.get<std::optional<std::int64_t>>(6));
    TEMBRO_TRY(entry.title, statement.get<std::optional<std::string>>(7));
    TEMBRO_TRY(entry.duration, statement.get<double>(8));
    snapshot.push_back(std::move(entry));
  }
  return snapshot;
}

// Loads the hashes in one pass, so that many covers can be checked without a query for each, as
// cover_exists makes.
db::SqliteResult<std::unordered_set<std::string>> cover_hashes(db::Connection& connection) {
  TEMBRO_TRY(Statement statement, connection.prepare("SELECT hash FROM covers"));
  std::unordered_set<std::string> hashes;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    TEMBRO_TRY(std::string hash, statement.get<std::string>(0));
    hashes.insert(std::move(hash));
  }
  return hashes;
}

} // namespace tembro_library::store
