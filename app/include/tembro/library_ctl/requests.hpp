// The library controller's own write transactions: removing a root, a folder or an album,
// and recording a chosen cover. Each runs on the library's writer thread inside the one
// transaction of its request (Library::write), so a failing statement leaves the
// database as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/library_error.hpp>
#include <tembro_library/store/keys.hpp>

namespace tembro::library_ctl {

// True when the path is the root itself or lies inside it, compared by path key, so a
// trailing separator on either side changes nothing.
[[nodiscard]] bool path_under_root(std::string_view path, std::string_view root);

// Deletes every song (missing ones too) and folder under the root, then the albums left
// without songs, except what lies under one of `keep_under`: those songs are still
// covered by a root that stays. Answers the deleted song ids in listing order.
[[nodiscard]] tembro_library::LibraryResult<std::vector<std::int64_t>>
purge_root(tembro_library::db::Connection& connection, const std::filesystem::path& root,
           const std::vector<std::filesystem::path>& keep_under);

// Purges the root and deletes its root row, both matched by path key. Songs under another
// remaining root (one inside it, or one it lies inside) stay.
[[nodiscard]] tembro_library::LibraryResult<std::vector<std::int64_t>>
remove_root_request(tembro_library::db::Connection& connection, const std::filesystem::path& root);

struct Removal {
  std::vector<std::int64_t> removed; // song ids
  bool roots_changed = false;        // a watched root went with it
};

// Purges the folder, deletes its row and its root row when it is a root (by path key),
// and excludes its path from later scans unless it was a root that no other root covers.
[[nodiscard]] tembro_library::LibraryResult<Removal>
remove_folder_request(tembro_library::db::Connection& connection, std::int64_t folder_id);

// Excludes and deletes the album's songs, missing ones included, then the album row.
[[nodiscard]] tembro_library::LibraryResult<Removal>
remove_album_request(tembro_library::db::Connection& connection, std::int64_t album_id);

// Stores the cover row and makes it the album's chosen cover or the folder's cover. A
// playlist has no cover: that fails, and nothing is written.
[[nodiscard]] tembro_library::LibraryResult<void>
set_cover_request(tembro_library::db::Connection& connection,
                  tembro_library::store::SongListKey key,
                  const tembro_library::covers::CoverInfo& cover);

} // namespace tembro::library_ctl
