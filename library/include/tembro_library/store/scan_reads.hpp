// Reads of the scanner's own: the tag backfill's pages, the snapshot a scan compares
// with the disk, and the cover hashes an indexing task starts from. See songs.hpp for
// the rules all store operations follow; these fail with the database's own error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/reconcile/snapshot.hpp>

namespace tembro_library::store {

// An untagged song of the tag backfill's pages.
struct UntaggedSong {
  std::int64_t id = 0;
  std::filesystem::path file_path;

  friend bool operator==(const UntaggedSong&, const UntaggedSong&) = default;
};

// At most limit songs whose tags were never read, with ids above after_id, by id.
[[nodiscard]] db::SqliteResult<std::vector<UntaggedSong>>
untagged_songs(db::Connection& connection, std::int64_t after_id, std::int64_t limit);
// How many songs have tags never read.
[[nodiscard]] db::SqliteResult<std::int64_t> untagged_count(db::Connection& connection);
// True when the covers table has a row of the hash.
[[nodiscard]] db::SqliteResult<bool> cover_exists(db::Connection& connection,
                                                  const std::string& hash);
// Every song row, present and missing, in the database's row order.
[[nodiscard]] db::SqliteResult<reconcile::Snapshot> snapshot(db::Connection& connection);
// Every hash of the covers table.
[[nodiscard]] db::SqliteResult<std::unordered_set<std::string>>
cover_hashes(db::Connection& connection);

} // namespace tembro_library::store
