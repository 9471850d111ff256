// The card statements of albums, folders and playlists, their order, and the reads of
// the watched roots and the exclusions. See songs.hpp for the rules all store
// operations follow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library::store {

// One card; the same type for the three kinds.
struct CategoryRow {
  LibraryCategoryKind kind = LibraryCategoryKind::Album;
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> artist;         // albums only
  std::optional<std::filesystem::path> path; // folders only
  std::optional<std::string> color;          // playlists only
  std::optional<std::string> cover_hash;     // albums and folders
  std::optional<std::string> accent_color;   // albums and folders, from the covers row
  std::uint32_t song_count = 0;              // present songs only

  friend bool operator==(const CategoryRow&, const CategoryRow&) = default;
};

struct Categories {
  std::vector<CategoryRow> albums;
  std::vector<CategoryRow> folders;
};

// Without an id: the albums that have a present song. With an id: that album, even with
// no present song (count 0).
[[nodiscard]] StoreResult<std::vector<CategoryRow>> albums(db::Connection& connection,
                                                           std::optional<std::int64_t> id);
// Without an id: folders with a present song or with no song rows at all (a folder whose
// songs are all missing is hidden). With an id: that folder always.
[[nodiscard]] StoreResult<std::vector<CategoryRow>> folders(db::Connection& connection,
                                                            std::optional<std::int64_t> id);
// Every playlist (or the one with the id), counting present songs only.
[[nodiscard]] StoreResult<std::vector<CategoryRow>> playlists(db::Connection& connection,
                                                              std::optional<std::int64_t> id);
// The first row of the kind's statement for the id; nullopt when there is none.
[[nodiscard]] StoreResult<std::optional<CategoryRow>>
category(db::Connection& connection, LibraryCategoryKind kind, std::int64_t id);
// The album cards and the folder cards, each sorted by name. The same rows as albums()
// and folders() without an id, their counts from one pass over the present songs.
[[nodiscard]] StoreResult<Categories> categories(db::Connection& connection);

// Adds, when missing, the indexes the card and search reads use: songs by album with
// missing_since, and the present songs by folder and album, so that counting present
// songs reads no table row; the songs by folder with missing_since, which they replace,
// are dropped. The schema version stays: a file with them is read by every version as
// before.
[[nodiscard]] db::SqliteResult<void> add_read_indexes(db::Connection& connection);

// The card lists of categories(), before sorting, by id.
[[nodiscard]] StoreResult<std::vector<CategoryRow>> all_albums(db::Connection& connection);
[[nodiscard]] StoreResult<std::vector<CategoryRow>> all_folders(db::Connection& connection);

// Stable sort by the folded name (fold_key), each row's key computed once.
void sort_by_name(std::vector<CategoryRow>& rows);

// The stored root texts, in text order.
[[nodiscard]] StoreResult<std::vector<std::string>> root_paths(db::Connection& connection);
// The watched roots with none inside another (compared by path key), in text order.
[[nodiscard]] StoreResult<std::vector<std::filesystem::path>> roots(db::Connection& connection);
// Every exclusion key, in the database's order.
[[nodiscard]] StoreResult<std::vector<std::string>> excluded_keys(db::Connection& connection);

} // namespace tembro_library::store
