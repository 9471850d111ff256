/*
 * Builds the database writes that follow a tag edit, as jobs for the library actor to run on its
 * SQLite connection. One job brings a song's row in line with its saved file, carries a chosen
 * album cover along and returns the fresh song; the other sets or removes the cover of an album or
 * folder. The jobs own the data they need, and each stops at its first error.
 */
#include <tembro_library/metadata_ops/rows.hpp>

#include <tembro_library/store/songs.hpp>
#include <tembro_library/store/store_error.hpp>
#include <tembro_library/store/writes.hpp>

#include "util/try.hpp"

namespace tembro_library::metadata_ops {
namespace {

// Arguments bind in order, the first to ?1; a number repeated in the SQL still takes one argument.
template <class... Args>
db::SqliteResult<std::int64_t> run(db::Connection& connection, std::string_view sql,
                                   const Args&... args) {
  TEMBRO_TRY(db::Statement statement, connection.prepare(sql));
  TEMBRO_TRY_VOID(statement.bind_all(args...));
  return statement.execute();
}

} // namespace

// Carries a user-chosen cover along when an edit moves the last song out of an album. If album 3
// has such a cover and its only song goes to album 8, album 8 gets the hash and the mark. Nothing
// changes if album 3 still has a song, if album 8 has a chosen cover of its own, or if both ids
// are equal.
db::SqliteResult<void> copy_group_cover(db::Connection& connection,
                                        std::optional<std::int64_t> album_before,
                                        std::optional<std::int64_t> album_after) {
  if (!album_before || !album_after) return {};
  TEMBRO_TRY_VOID(run(connection,
                      "UPDATE albums SET cover_is_custom = 1,\n"
                      "cover_hash = (SELECT cover_hash FROM albums WHERE id = ?1)\n"
                      "WHERE id = ?2 AND ?1 <> ?2 AND cover_is_custom = 0\n"
                      "AND EXISTS (SELECT 1 FROM albums WHERE id = ?1 AND cover_is_custom = 1)\n"
                      "AND NOT EXISTS (SELECT 1 FROM songs WHERE album_id = ?1)",
                      *album_before, *album_after));
  return {};
}

actor::WriteJob<tembro_core::Song> save_song_rows(SavedRows rows) {
  return actor::WriteJob<tembro_core::Song>{
      [rows = std::move(rows)](db::Connection& connection) -> LibraryResult<tembro_core::Song> {
        // The row follows the file first, so that the upsert below finds it by the final
        // path's key instead of adding a second row.
        TEMBRO_TRY_VOID(store::move_song(connection, rows.song_id, rows.final_path, std::nullopt));
        // Empty when the song has no cover or the library already knows it.
        if (rows.cover) {
          TEMBRO_TRY_VOID(store::upsert_cover(connection, *rows.cover));
        }
        store::FolderIdCache folders;
        TEMBRO_TRY_VOID(store::upsert_song(connection, rows.scanned, folders));
        // The upsert never clears a stored text; only the user's own clearing does.
        if (rows.lyrics_cleared) {
          TEMBRO_TRY_VOID(
              store::clear_song_column(connection, store::SongTextColumn::Lyrics, rows.song_id));
        }
        if (rows.timeline_cleared) {
          TEMBRO_TRY_VOID(
              store::clear_song_column(connection, store::SongTextColumn::Timeline, rows.song_id));
        }
        // Read back after the upsert, which may have put the song in another album; the cover copy
        // needs that new id.
        TEMBRO_TRY(std::optional<tembro_core::Song> song,
                   store::song_by_id(connection, rows.song_id));
        if (!song)
          return tl::unexpected(LibraryError(store::StoreError::song_missing(rows.song_id)));
        // Must come before the prune, because it reads the row of the album that the song may just
        // have left empty.
        TEMBRO_TRY_VOID(copy_group_cover(connection, rows.album_before, song->album_id));
        TEMBRO_TRY_VOID(store::prune_albums(connection));
        return std::move(*song);
      },
      std::nullopt};
}

actor::WriteJob<void> set_group_cover(store::SongListKey group, std::optional<std::string> hash,
                                      std::optional<covers::CoverInfo> info) {
  return actor::WriteJob<void>{
      [group, hash = std::move(hash),
       info = std::move(info)](db::Connection& connection) -> LibraryResult<void> {
        // A cover the library already knows comes as a hash without info, and a removal has
        // neither; both skip this insert.
        if (hash && info) {
          TEMBRO_TRY_VOID(store::upsert_cover(connection, *info));
        }
        if (group.kind == store::LibraryCategoryKind::Album) {
          if (hash) {
            TEMBRO_TRY_VOID(store::set_album_cover(connection, group.id, hash,
                                                   store::CoverOrigin::ChosenByUser));
          } else {
            // Removing is the user's choice too: it takes a chosen cover away with its mark,
            // so that the album's songs may give it a cover again.
            TEMBRO_TRY_VOID(run(connection,
                                "UPDATE albums SET cover_hash = NULL, cover_is_custom = 0 "
                                "WHERE id = ?1",
                                group.id));
          }
        } else if (group.kind == store::LibraryCategoryKind::Folder) {
          // A missing hash is passed on as it is for a removal. Other kinds of group have no
          // branch, so the job succeeds without changing a cover.
          TEMBRO_TRY_VOID(store::set_folder_cover(connection, group.id, hash));
        }
        return {};
      },
      std::nullopt};
}

} // namespace tembro_library::metadata_ops
