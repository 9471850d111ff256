/*
 * Carries out removals and cover changes on the library's database. Removing a root or a folder
 * goes through purge_root, which deletes by path and reports the ids of the deleted songs;
 * removing an album works from its song rows instead. A folder or album removal also records
 * excluded paths where dropping the rows alone would not settle the matter. The first store call
 * that fails ends a request with its error, so the order of the steps decides what is still in
 * place then.
 */
#include <tembro/library_ctl/requests.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <base/try.hpp>

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/roots.hpp>
#include <tembro_library/store/songs.hpp>
#include <tembro_library/store/writes.hpp>

namespace tembro::library_ctl {

namespace paths = tembro_core::paths;
namespace store = tembro_library::store;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

namespace {

bool under_any(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return path_under_root(path, root); });
}

struct FolderPath {
  std::int64_t id = 0;
  std::string path;
};

// Every folder row with a path, hidden ones (all songs missing) included.
LibraryResult<std::vector<FolderPath>> folder_paths(tembro_library::db::Connection& connection) {
  TEMBRO_TRY(auto statement,
             connection.prepare("SELECT id, path FROM folders WHERE path IS NOT NULL ORDER BY id"));
  std::vector<FolderPath> rows;
  for (;;) {
    TEMBRO_TRY(const bool has_row, statement.step());
    if (!has_row) break;
    FolderPath row;
    TEMBRO_TRY(row.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(row.path, statement.get<std::string>(1));
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace

// The one containment test here: purging, keeping and the choice to exclude a folder all go
// through it, so they agree on what lies under a root.
bool path_under_root(std::string_view path, std::string_view root) {
  return paths::is_under(path, root);
}

LibraryResult<std::vector<std::int64_t>>
purge_root(tembro_library::db::Connection& connection, const std::filesystem::path& root,
           const std::vector<std::filesystem::path>& keep_under) {
  const std::string root_text = paths::path_text(root);
  std::vector<std::string> kept_roots;
  for (const std::filesystem::path& keep : keep_under)
    kept_roots.push_back(paths::path_text(keep));

  // Both listings are read before anything is deleted.
  TEMBRO_TRY(std::vector<store::SongFile> files, store::song_files(connection));
  TEMBRO_TRY(std::vector<FolderPath> folders, folder_paths(connection));

  std::vector<std::int64_t> ids;
  for (const store::SongFile& file : files) {
    const std::string text = paths::path_text(file.file_path);
    if (path_under_root(text, root_text) && !under_any(text, kept_roots)) ids.push_back(file.id);
  }
  for (const std::int64_t id : ids)
    TEMBRO_TRY_VOID(store::delete_song(connection, id));
  for (const FolderPath& folder : folders) {
    if (path_under_root(folder.path, root_text) && !under_any(folder.path, kept_roots)) {
      TEMBRO_TRY_VOID(store::delete_folder(connection, folder.id));
    }
  }
  // Runs after the deletions, so that it sees the albums as they are left without those songs.
  TEMBRO_TRY_VOID(store::prune_albums(connection));
  return ids;
}

// Forgets a root and purges what it alone covered: the other stored roots are passed as the paths
// to keep, so songs in a root nested inside this one survive.
LibraryResult<std::vector<std::int64_t>>
remove_root_request(tembro_library::db::Connection& connection, const std::filesystem::path& root) {
  // Roots are compared by key, not by raw text. If this root slipped into the remaining ones under
  // another spelling, it would be a kept path for its own songs and the purge would delete
  // nothing.
  const std::string key = paths::path_key(paths::path_text(root));
  TEMBRO_TRY(std::vector<std::string> stored, store::root_paths(connection));
  std::vector<std::filesystem::path> remaining;
  for (const std::string& other : stored) {
    if (paths::path_key(other) != key) remaining.emplace_back(other);
  }
  TEMBRO_TRY(std::vector<std::int64_t> ids, purge_root(connection, root, remaining));
  // Comes after the purge, so a purge that fails returns with the root still listed.
  TEMBRO_TRY_VOID(store::remove_root(connection, root));
  return ids;
}

// Removes a folder with everything below it, nested roots' songs included, and returns an empty
// Removal when the id has no row or the row has no path.
LibraryResult<Removal> remove_folder_request(tembro_library::db::Connection& connection,
                                             std::int64_t folder_id) {
  TEMBRO_TRY(std::optional<store::CategoryRow> row,
             store::category(connection, store::LibraryCategoryKind::Folder, folder_id));
  if (!row || !row->path) return Removal{};
  const std::filesystem::path folder = *row->path;

  Removal removal;
  // Nothing is kept here, unlike in remove_root_request: the folder was picked for removal as a
  // whole.
  TEMBRO_TRY(removal.removed, purge_root(connection, folder, {}));
  TEMBRO_TRY_VOID(store::delete_folder(connection, folder_id));
  TEMBRO_TRY(removal.roots_changed, store::remove_root(connection, folder));

  TEMBRO_TRY(std::vector<std::string> remaining, store::root_paths(connection));
  // Checked against the roots left after the removal. With roots /m and /m/a, removing the folder
  // /m/a drops its root, yet /m still covers it, so the path is excluded as well. A folder that
  // was a root and that no other root covers needs no exclusion.
  const bool covered = under_any(paths::path_text(folder), remaining);
  if (covered || !removal.roots_changed) TEMBRO_TRY_VOID(store::exclude_path(connection, folder));
  return removal;
}

// Removes an album's songs and then the album, and excludes each song's file path.
LibraryResult<Removal> remove_album_request(tembro_library::db::Connection& connection,
                                            std::int64_t album_id) {
  TEMBRO_TRY(std::vector<tembro_core::Song> songs,
             store::songs_in(connection, store::SongListKey::album(album_id)));
  // Missing songs are looked up one by one and added when they belong to the album, so that their
  // rows go with the rest.
  TEMBRO_TRY(std::vector<store::MissingSong> missing, store::missing_songs(connection));
  for (const store::MissingSong& entry : missing) {
    TEMBRO_TRY(std::optional<tembro_core::Song> song, store::song_by_id(connection, entry.id));
    if (song && song->album_id == album_id) songs.push_back(std::move(*song));
  }

  Removal removal;
  for (const tembro_core::Song& song : songs) {
    TEMBRO_TRY_VOID(store::exclude_path(connection, song.file_path));
    // A song without a library id has no row to delete: its path is excluded, but it is not
    // reported as removed.
    if (auto id = song.id.library_id()) {
      TEMBRO_TRY_VOID(store::delete_song(connection, *id));
      removal.removed.push_back(*id);
    }
  }
  TEMBRO_TRY_VOID(store::delete_album(connection, album_id));
  return removal;
}

// Stores the cover before the album or folder is pointed at its hash. An album's cover is also
// marked as the user's choice; a playlist gets an error and nothing is written.
LibraryResult<void> set_cover_request(tembro_library::db::Connection& connection,
                                      store::SongListKey key,
                                      const tembro_library::covers::CoverInfo& cover) {
  switch (key.kind) {
  case store::LibraryCategoryKind::Album:
    TEMBRO_TRY_VOID(store::upsert_cover(connection, cover));
    TEMBRO_TRY_VOID(store::set_album_cover(connection, key.id, cover.hash,
                                           store::CoverOrigin::ChosenByUser));
    return {};
  case store::LibraryCategoryKind::Folder:
    TEMBRO_TRY_VOID(store::upsert_cover(connection, cover));
    TEMBRO_TRY_VOID(store::set_folder_cover(connection, key.id, cover.hash));
    return {};
  case store::LibraryCategoryKind::Playlist:
    break;
  }
  return tl::unexpected(LibraryError::other("a playlist has no cover"));
}

} // namespace tembro::library_ctl
