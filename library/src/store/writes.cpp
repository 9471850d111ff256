/*
 * Holds the writes to the songs, albums, folders and covers tables. Rows are recognised by keys
 * and not by ids: path_key for songs and folders, name with group_key for albums, hash for covers.
 * A song's search_key is built from title, artist, album name and file name, so the upsert and the
 * move both rebuild it. A song whose file is gone is first marked through missing_since, which an
 * upsert or a move clears and which delete_missing_song requires. No function here opens a
 * transaction.
 */
#include <tembro_library/store/writes.hpp>

#include "util/try.hpp"

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/fold.hpp>
#include <tembro_library/store/songs.hpp>

namespace tembro_library::store {
namespace {

using db::Statement;

// A file scanned again meets its old row through path_key and updates it, which keeps the id.
// Lyrics and timeline are replaced only by non-empty text: for '' or NULL, NULLIF gives NULL and
// COALESCE falls back to the stored value. The cover has no such guard, so a file that lost its
// picture loses its cover_hash too. The numbered parameters must stay in step with the bind_all
// call in upsert_song_row.
constexpr std::string_view kUpsertSongRow =
    "INSERT INTO songs (title, artist, album_artist, album_id, folder_id, file_path, path_key, "
    "filename, duration,\n"
    "             track_no, disc_no, lyrics, timeline, cover_hash, file_mtime, file_size, "
    "search_key, tags_read_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18)\n"
    "         ON CONFLICT(path_key) DO UPDATE SET\n"
    "             title = excluded.title,\n"
    "             artist = excluded.artist,\n"
    "             album_artist = excluded.album_artist,\n"
    "             album_id = excluded.album_id,\n"
    "             folder_id = excluded.folder_id,\n"
    "             file_path = excluded.file_path,\n"
    "             filename = excluded.filename,\n"
    "             duration = excluded.duration,\n"
    "             track_no = excluded.track_no,\n"
    "             disc_no = excluded.disc_no,\n"
    "             lyrics = COALESCE(NULLIF(excluded.lyrics, ''), songs.lyrics),\n"
    "             timeline = COALESCE(NULLIF(excluded.timeline, ''), songs.timeline),\n"
    "             cover_hash = excluded.cover_hash,\n"
    "             file_mtime = excluded.file_mtime,\n"
    "             file_size = excluded.file_size,\n"
    "             search_key = excluded.search_key,\n"
    "             tags_read_at = excluded.tags_read_at,\n"
    "             missing_since = NULL\n"
    "         RETURNING id";

// DO UPDATE is needed even when nothing changes, because SQLite's RETURNING gives no row after DO
// NOTHING. The first artist that is not NULL wins: after "A", a later "B" leaves "A" in place.
constexpr std::string_view kUpsertAlbum =
    "INSERT INTO albums (name, group_key, artist) VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(name, group_key) DO UPDATE SET artist = COALESCE(albums.artist, "
    "excluded.artist)\n"
    "         RETURNING id";

// Runs a statement with its parameters and answers the number of rows changed.
template <class... Args>
StoreResult<std::int64_t> run(db::Connection& connection, std::string_view sql,
                              const Args&... args) {
  // Arguments bind by number, the first to ?1, so callers follow the numbers and not the order in
  // the SQL text: "SET x = ?2 WHERE id = ?1" takes the id first. A statement that matches no row
  // answers 0 and is no error.
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  TEMBRO_TRY_VOID(statement.bind_all(args...));
  return statement.execute();
}

std::string last_component_text(const std::filesystem::path& path) {
  return tembro_core::paths::path_text(path.filename());
}

} // namespace

// Writes the song and tells whether it is new. RETURNING gives the id for an insert and an update
// alike, so the second field of the result comes from a lookup made beforehand.
StoreResult<UpsertedSong> upsert_song_row(db::Connection& connection, const SongRowValues& values) {
  const std::string file_path = tembro_core::paths::path_text(values.path);
  const std::string key = tembro_core::paths::path_key(file_path);
  const std::string filename = last_component_text(values.path);

  std::optional<std::string> album_name;
  // The values carry only the album's id, while the search key needs its name. If no such album
  // exists, the key is built without one.
  if (values.album_id) {
    TEMBRO_TRY(Statement select, connection.prepare("SELECT name FROM albums WHERE id = ?1"));
    TEMBRO_TRY_VOID(select.bind_all(*values.album_id));
    TEMBRO_TRY(const bool row, select.step());
    if (row) {
      TEMBRO_TRY(album_name, select.get<std::string>(0));
    }
  }
  const std::string search_key = song_search_key(values.title, values.artist, album_name, filename);
  // Must run before the upsert; afterwards the key would be found for new songs as well.
  TEMBRO_TRY(const std::optional<std::int64_t> existing, song_id_by_path_key(connection, key));

  TEMBRO_TRY(Statement upsert, connection.prepare(kUpsertSongRow));
  TEMBRO_TRY_VOID(upsert.bind_all(values.title, values.artist, values.album_artist, values.album_id,
                                  values.folder_id, file_path, key, filename, values.duration,
                                  values.track_no, values.disc_no, values.lyrics, values.timeline,
                                  values.cover_hash, values.file_mtime, values.file_size,
                                  search_key, values.tags_read_at));
  TEMBRO_TRY_VOID(upsert.step_row());
  TEMBRO_TRY(const std::int64_t id, upsert.get<std::int64_t>(0));
  return UpsertedSong{id, !existing.has_value()};
}

// Answers the id of the album with this name and group key, whether it was there before or is
// created now.
StoreResult<std::int64_t> upsert_album(db::Connection& connection, std::string_view name,
                                       std::string_view group_key,
                                       const std::optional<std::string>& artist) {
  TEMBRO_TRY(Statement statement, connection.prepare(kUpsertAlbum));
  TEMBRO_TRY_VOID(statement.bind_all(name, group_key, artist));
  TEMBRO_TRY_VOID(statement.step_row());
  return statement.get<std::int64_t>(0);
}

// The name is used only for a new row; a folder that already exists keeps its stored name and
// path.
StoreResult<std::int64_t> ensure_folder(db::Connection& connection, std::string_view name,
                                        const std::filesystem::path& folder_path) {
  const std::string text = tembro_core::paths::path_text(folder_path);
  const std::string key = tembro_core::paths::path_key(text);
  {
    // The indexed key finds the folder in a logarithm of the library's folders; of two rows
    // with one key (paths stored with and without a trailing "/") the older one is kept.
    TEMBRO_TRY(Statement select,
               connection.prepare("SELECT id FROM folders WHERE path_key = ?1 ORDER BY id LIMIT 1"));
    TEMBRO_TRY_VOID(select.bind_all(key));
    TEMBRO_TRY(const bool row, select.step());
    if (row) return select.get<std::int64_t>(0);
  }
  TEMBRO_TRY_VOID(run(connection, "INSERT INTO folders (name, path) VALUES (?1, ?2)", name, text));
  // Holds the new folder's id only because the insert just above was the last one on this
  // connection; no other insert may come between them.
  return connection.last_insert_rowid();
}

// Gives a song a new path while keeping its id and tags. The path may already belong to another
// row: one marked missing makes way, one still present makes the move fail with path_taken. A new
// spelling with the same path_key finds the song itself as holder and goes through.
StoreResult<void> move_song(db::Connection& connection, std::int64_t id,
                            const std::filesystem::path& new_path,
                            std::optional<std::int64_t> folder_id) {
  const std::string text = tembro_core::paths::path_text(new_path);
  const std::string key = tembro_core::paths::path_key(text);
  TEMBRO_TRY(const std::optional<std::int64_t> holder, song_id_by_path_key(connection, key));
  if (holder && *holder != id) {
    // The old holder has to go before the UPDATE below, because path_key is unique among songs.
    TEMBRO_TRY(const bool deleted, delete_missing_song(connection, *holder));
    if (!deleted) return tl::unexpected(StoreError::path_taken(text));
  }

  std::optional<std::string> title, artist, album;
  {
    // The LEFT JOIN keeps songs without an album, whose album name is then NULL; an inner join
    // would report them as song_missing.
    TEMBRO_TRY(Statement select,
               connection.prepare("SELECT s.title, s.artist, a.name FROM songs s LEFT JOIN "
                                  "albums a ON a.id = s.album_id WHERE s.id = ?1"));
    TEMBRO_TRY_VOID(select.bind_all(id));
    TEMBRO_TRY(const bool row, select.step());
    if (!row) return tl::unexpected(StoreError::song_missing(id));
    TEMBRO_TRY(title, select.get<std::optional<std::string>>(0));
    TEMBRO_TRY(artist, select.get<std::optional<std::string>>(1));
    TEMBRO_TRY(album, select.get<std::optional<std::string>>(2));
  }
  const std::string filename = last_component_text(new_path);
  const std::string search_key = song_search_key(title, artist, album, filename);
  // The file name is part of the search key, so a rename changes both. Without a folder_id the
  // song keeps its present folder.
  TEMBRO_TRY_VOID(run(connection,
                      "UPDATE songs SET file_path = ?2, path_key = ?3, filename = ?4, "
                      "search_key = ?5,\n"
                      "             folder_id = COALESCE(?6, folder_id), missing_since = NULL\n"
                      "         WHERE id = ?1",
                      id, text, key, filename, search_key, folder_id));
  return {};
}

// Keeps the time of the first marking: a second call changes nothing and answers false, as does an
// unknown id.
StoreResult<bool> mark_missing(db::Connection& connection, std::int64_t id, std::int64_t time) {
  TEMBRO_TRY(const std::int64_t changed,
             run(connection,
                 "UPDATE songs SET missing_since = ?2 WHERE id = ?1 AND missing_since IS NULL", id,
                 time));
  return changed > 0;
}

// True only when the song was marked missing until now, so a caller can count the songs that came
// back.
StoreResult<bool> mark_present(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(
      const std::int64_t changed,
      run(connection,
          "UPDATE songs SET missing_since = NULL WHERE id = ?1 AND missing_since IS NOT NULL", id));
  return changed > 0;
}

// Both columns are overwritten together, also when a value is none. An unknown id passes silently,
// unlike in clear_song_column.
StoreResult<void> set_file_stats(db::Connection& connection, std::int64_t id,
                                 std::optional<std::int64_t> mtime,
                                 std::optional<std::int64_t> size) {
  TEMBRO_TRY_VOID(run(connection, "UPDATE songs SET file_mtime = ?2, file_size = ?3 WHERE id = ?1",
                      id, mtime, size));
  return {};
}

// Empties a text that an upsert cannot, since that one keeps the stored text when the new one is
// empty. A later scan that finds text fills the column again.
StoreResult<void> clear_song_column(db::Connection& connection, SongTextColumn column,
                                    std::int64_t id) {
  const std::string_view sql = column == SongTextColumn::Lyrics
                                   ? "UPDATE songs SET lyrics = ?2 WHERE id = ?1"
                                   : "UPDATE songs SET timeline = ?2 WHERE id = ?1";
  TEMBRO_TRY(const std::int64_t changed, run(connection, sql, id, db::null));
  // SQLite counts matched rows even if the value stays the same, so clearing an already empty
  // column succeeds and 0 means that the id is unknown.
  if (changed == 0) return tl::unexpected(StoreError::song_missing(id));
  return {};
}

// Deletes the song whether or not it is marked missing; delete_missing_song is the guarded form.
StoreResult<bool> delete_song(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(const std::int64_t deleted, run(connection, "DELETE FROM songs WHERE id = ?1", id));
  return deleted > 0;
}

// The test and the deletion are one statement, so a song marked present again in the meantime is
// kept. False means either no such song or one that is not missing.
StoreResult<bool> delete_missing_song(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(const std::int64_t deleted,
             run(connection, "DELETE FROM songs WHERE id = ?1 AND missing_since IS NOT NULL", id));
  return deleted > 0;
}

StoreResult<bool> delete_album(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(const std::int64_t deleted, run(connection, "DELETE FROM albums WHERE id = ?1", id));
  return deleted > 0;
}

StoreResult<bool> delete_folder(db::Connection& connection, std::int64_t id) {
  TEMBRO_TRY(const std::int64_t deleted, run(connection, "DELETE FROM folders WHERE id = ?1", id));
  return deleted > 0;
}

// NOT EXISTS copes with songs whose album_id is NULL; with NOT IN a single NULL would keep every
// album. Songs marked missing still hold their album, but a custom cover does not save an empty
// one.
StoreResult<std::int64_t> prune_albums(db::Connection& connection) {
  return run(connection,
             "DELETE FROM albums WHERE NOT EXISTS (SELECT 1 FROM songs WHERE songs.album_id = "
             "albums.id)");
}

// A picture shared by many songs keeps one row; storing it again refreshes its colour and size.
StoreResult<void> upsert_cover(db::Connection& connection, const covers::CoverInfo& cover) {
  TEMBRO_TRY_VOID(run(connection,
                      "INSERT INTO covers (hash, accent_color, width, height) VALUES (?1, ?2, ?3, "
                      "?4)\n"
                      "         ON CONFLICT(hash) DO UPDATE SET accent_color = "
                      "excluded.accent_color,\n"
                      "             width = excluded.width, height = excluded.height",
                      cover.hash, cover.accent_color, cover.width, cover.height));
  return {};
}

// A user's choice sets cover_is_custom, and from then on found covers no longer match the WHERE
// clause. That holds for a choice of none as well.
StoreResult<void> set_album_cover(db::Connection& connection, std::int64_t album_id,
                                  const std::optional<std::string>& hash, CoverOrigin origin) {
  const std::string_view sql =
      origin == CoverOrigin::ChosenByUser
          ? "UPDATE albums SET cover_hash = ?2, cover_is_custom = 1 WHERE id = ?1"
          : "UPDATE albums SET cover_hash = ?2 WHERE id = ?1 AND cover_is_custom = 0";
  // The row count is dropped, so an album skipped for its custom cover still counts as success.
  TEMBRO_TRY_VOID(run(connection, sql, album_id, hash));
  return {};
}

// Folders have no custom flag, so this replaces any cover; upsert_song therefore checks for an
// empty one first.
StoreResult<void> set_folder_cover(db::Connection& connection, std::int64_t folder_id,
                                   const std::optional<std::string>& hash) {
  TEMBRO_TRY_VOID(
      run(connection, "UPDATE folders SET cover_hash = ?2 WHERE id = ?1", folder_id, hash));
  return {};
}

} // namespace tembro_library::store
