/*
 * Turns one scanned song into database rows. The folder is found or created first and the album
 * second, because the song row stores both ids; the group covers come last. Folder ids are
 * remembered in the caller's cache, so many songs from one folder cost one lookup. The first store
 * error ends the work, and nothing here opens a transaction, so whether earlier rows survive a
 * later error is up to the caller.
 */
#include <tembro_library/store/upsert.hpp>

#include "util/text.hpp"
#include "util/try.hpp"

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/fold.hpp>

#include <fmt/format.h>

#include <limits>

namespace tembro_library::store {
namespace {

using db::Statement;
namespace paths = tembro_core::paths;

// A cache hit is returned without checking the table, so a cache kept across prune_folders or
// delete_folder can still hand out the id of a deleted row.
StoreResult<std::int64_t> folder_id_for(db::Connection& connection,
                                        const std::filesystem::path& folder, FolderIdCache& cache) {
  if (auto cached = cache.find(folder); cached != cache.end()) return cached->second;
  // A folder without a last component (the file system's root) is named by its whole path.
  std::string name = paths::path_text(folder.filename());
  if (name.empty()) name = paths::path_text(folder);
  TEMBRO_TRY(const std::int64_t id, ensure_folder(connection, name, folder));
  // Reached only after ensure_folder succeeded, so a failed folder is tried again with its next
  // song.
  cache.emplace(folder, id);
  return id;
}

// Blank text becomes none, just like absent text, so a tag of white space creates no album.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = util::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// With an album artist the folder plays no part, so discs kept in several folders share one album.
// Without one, "Hits" in folder 7 gets the group key "folder:7" and stays apart from "Hits" in
// folder 8.
StoreResult<std::optional<std::int64_t>>
album_id_for(db::Connection& connection, const ScannedSong& song, std::int64_t folder_id) {
  const std::optional<std::string> album = trimmed_or_none(song.album);
  if (!album) return std::optional<std::int64_t>{};
  std::string group_key;
  if (song.album_artist) group_key = fold_key(*song.album_artist);
  // Without an album artist, albums of the same name are told apart by their folder.
  if (group_key.empty()) group_key = fmt::format("folder:{}", folder_id);
  // The song's own artist stands in only when the album artist is absent.
  const std::optional<std::string> artist =
      song.album_artist ? trimmed_or_none(song.album_artist) : trimmed_or_none(song.artist);
  TEMBRO_TRY(const std::int64_t id, upsert_album(connection, *album, group_key, artist));
  return std::optional<std::int64_t>(id);
}

// The first song with a cover gives its group the cover; later songs never replace it.
StoreResult<bool> group_has_no_cover(db::Connection& connection, std::string_view sql,
                                     std::int64_t id) {
  TEMBRO_TRY(Statement select, connection.prepare(sql));
  TEMBRO_TRY_VOID(select.bind_all(id));
  TEMBRO_TRY_VOID(select.step_row());
  TEMBRO_TRY(const bool value, select.get<bool>(0));
  return value;
}

} // namespace

StoreResult<UpsertedSong> upsert_song(db::Connection& connection, const ScannedSong& song,
                                      FolderIdCache& cache) {
  const std::filesystem::path folder = song.path.parent_path();
  TEMBRO_TRY(const std::int64_t folder_id, folder_id_for(connection, folder, cache));
  TEMBRO_TRY(const std::optional<std::int64_t> album_id, album_id_for(connection, song, folder_id));

  SongRowValues values;
  values.path = song.path;
  values.title = song.title;
  values.artist = song.artist;
  values.album_artist = song.album_artist;
  values.album_id = album_id;
  values.folder_id = folder_id;
  values.duration = song.duration;
  values.track_no = song.track_no;
  values.disc_no = song.disc_no;
  values.lyrics = song.lyrics;
  values.timeline = song.timeline;
  values.cover_hash = song.cover_hash;
  values.file_mtime = song.modified;
  // The column is a signed 64-bit integer; a larger size leaves file_size at its default instead
  // of wrapping to a negative number.
  if (song.size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    values.file_size = static_cast<std::int64_t>(song.size);
  }
  values.tags_read_at = util::now_millis();
  TEMBRO_TRY(const UpsertedSong upserted, upsert_song_row(connection, values));

  // Folder and album are tested separately, since a folder that already has a cover may hold a new
  // album without one.
  if (song.cover_hash) {
    TEMBRO_TRY(const bool folder_bare,
               group_has_no_cover(
                   connection, "SELECT cover_hash IS NULL FROM folders WHERE id = ?1", folder_id));
    if (folder_bare) TEMBRO_TRY_VOID(set_folder_cover(connection, folder_id, song.cover_hash));
    if (album_id) {
      TEMBRO_TRY(const bool album_bare,
                 group_has_no_cover(
                     connection, "SELECT cover_hash IS NULL FROM albums WHERE id = ?1", *album_id));
      // CoverOrigin::Found touches only albums with cover_is_custom = 0, so an album the user set
      // to no cover passes this test and still stays bare.
      if (album_bare) {
        TEMBRO_TRY_VOID(
            set_album_cover(connection, *album_id, song.cover_hash, CoverOrigin::Found));
      }
    }
  }
  return upserted;
}

// Songs marked missing still count as songs, so their folder stays until those rows are deleted.
StoreResult<std::int64_t> prune_folders(db::Connection& connection) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("DELETE FROM folders WHERE NOT EXISTS (SELECT 1 FROM songs WHERE "
                                "songs.folder_id = folders.id)"));
  return statement.execute();
}

} // namespace tembro_library::store
