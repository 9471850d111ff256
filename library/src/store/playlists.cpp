/*
 * Creates and deletes playlists and adds or removes their songs, with one SQL statement per call.
 * Duplicates are settled by the conflict clauses of the inserts, so nothing is looked up
 * beforehand. Where a call returns a bool, false means that it changed no row; a database failure
 * comes back as an error instead.
 */
#include <tembro_library/store/playlists.hpp>

#include "util/text.hpp"
#include "util/try.hpp"

namespace tembro_library::store {
namespace {

using db::Statement;

template <class... Args>
StoreResult<std::int64_t> run(db::Connection& connection, std::string_view sql,
                              const Args&... args) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  TEMBRO_TRY_VOID(statement.bind_all(args...));
  return statement.execute();
}

} // namespace

StoreResult<std::int64_t> create_playlist(db::Connection& connection, std::string_view name,
                                          std::string_view color) {
  const std::string_view trimmed = util::trim_white_space(name);
  // Checked after trimming, so a name made only of white space is refused too.
  if (trimmed.empty()) return tl::unexpected(StoreError::empty_playlist_name());
  TEMBRO_TRY(Statement insert,
             connection.prepare("INSERT INTO playlists (name, color) VALUES (?1, ?2) ON "
                                "CONFLICT(name) DO NOTHING RETURNING id"));
  TEMBRO_TRY_VOID(insert.bind_all(trimmed, color));
  TEMBRO_TRY(const bool row, insert.step());
  // DO NOTHING also keeps RETURNING from giving a row, so no row here means the name is taken.
  if (!row) return tl::unexpected(StoreError::playlist_exists(std::string(trimmed)));
  return insert.get<std::int64_t>(0);
}

StoreResult<bool> delete_playlist(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(const std::int64_t deleted,
             run(connection, "DELETE FROM playlists WHERE id = ?1", id));
  return deleted > 0;
}

StoreResult<bool> add_to_playlist(db::Connection& connection, std::int64_t playlist_id,
                                  std::int64_t song_id) {
  // The new song goes after the highest position: 0, 1 and 4 give 5, and an empty playlist, where
  // MAX is NULL, gives 0. A song already in the playlist keeps its old position.
  TEMBRO_TRY(const std::int64_t inserted,
             run(connection,
                 "INSERT INTO playlist_songs (playlist_id, song_id, position, added_at)\n"
                 "             VALUES (?1, ?2,\n"
                 "                 (SELECT COALESCE(MAX(position) + 1, 0) FROM playlist_songs "
                 "WHERE playlist_id = ?1), ?3)\n"
                 "             ON CONFLICT(playlist_id, song_id) DO NOTHING",
                 playlist_id, song_id, util::now_millis()));
  return inserted > 0;
}

StoreResult<bool> remove_from_playlist(db::Connection& connection, std::int64_t playlist_id,
                                       std::int64_t song_id) {
  // The other songs keep their positions, so a gap can remain; reading needs only their order.
  TEMBRO_TRY(const std::int64_t deleted,
             run(connection, "DELETE FROM playlist_songs WHERE playlist_id = ?1 AND song_id = ?2",
                 playlist_id, song_id));
  return deleted > 0;
}

} // namespace tembro_library::store
