/*
 * Runs the category queries on a database filled by the tests: albums, folders and playlists with
 * their song counts, the watched roots and the excluded keys. Songs with a missing_since are not
 * counted, but the lists differ in whether a category with no present songs is shown, while
 * category() finds it by id in any case tested here. Lists of several rows are put in order with
 * sort_by_name() before they are compared; categories() does that itself.
 */
#include <tembro_library/store/categories.hpp>

#include "store_test_support.hpp"

#include <tembro_library/store/fold.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace tembro_library::store {
namespace {

using store_test::exec;

class CategoryQueries : public store_test::StoreFixture {
 protected:
  // Joins name and count, as in "Mixed:1", so one comparison covers both the order and the counts.
  static std::vector<std::string> names(const std::vector<CategoryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
      out.push_back(row.name + ":" + std::to_string(row.song_count));
    return out;
  }
};

TEST_F(CategoryQueries, AlbumListShowsAlbumsWithPresentSongs) {
  const auto folder = add_folder("/m");
  const auto present = add_album("Present", "g", "Artist");
  const auto gone = add_album("Gone");
  add_album("Empty");
  add_song({.path = "/m/1", .folder_id = folder, .album_id = present});
  add_song({.path = "/m/2", .folder_id = folder, .album_id = present, .missing_since = 1});
  add_song({.path = "/m/3", .folder_id = folder, .album_id = gone, .missing_since = 1});
  // The hash 'no-row' has no row in covers. The album must still come back with its hash and
  // simply lack a colour, so a missing cover row must not drop the album.
  exec(db(), "INSERT INTO covers VALUES ('h', '#abc', NULL, NULL);"
             "UPDATE albums SET cover_hash = 'h' WHERE name = 'Present';"
             "UPDATE albums SET cover_hash = 'no-row' WHERE name = 'Gone';");

  const auto all = albums(db(), std::nullopt).value();
  ASSERT_EQ(all.size(), 1u);
  // The album has two songs and a count of 1, since the missing one is left out.
  EXPECT_EQ(all[0], (CategoryRow{LibraryCategoryKind::Album, present, "Present", "Artist",
                                 std::nullopt, std::nullopt, "h", "#abc", 1}));

  // Asked by id, an album whose songs are all missing still comes back, with count 0.
  const auto one = category(db(), LibraryCategoryKind::Album, gone).value();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->song_count, 0u);
  EXPECT_EQ(one->cover_hash, "no-row");
  EXPECT_FALSE(one->accent_color.has_value());
  // An unknown id is not an error: the call succeeds with an empty optional.
  EXPECT_FALSE(category(db(), LibraryCategoryKind::Album, 999).value().has_value());
}

TEST_F(CategoryQueries, FolderListHidesFoldersWhoseSongsAreAllMissing) {
  const auto with_song = add_folder("/a", "with song");
  const auto all_missing = add_folder("/b", "all missing");
  // A folder without songs stays in the list, unlike the album "Empty" in the test above; a folder
  // is hidden when it has songs and they are all missing.
  add_folder("/c", "no songs at all");
  add_song({.path = "/a/1", .folder_id = with_song});
  add_song({.path = "/b/1", .folder_id = all_missing, .missing_since = 1});

  auto rows = folders(db(), std::nullopt).value();
  sort_by_name(rows);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"no songs at all:0", "with song:1"}));
  EXPECT_EQ(rows[0].path, std::filesystem::path("/c"));
  const auto one = category(db(), LibraryCategoryKind::Folder, all_missing).value();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->song_count, 0u);
}

TEST_F(CategoryQueries, PlaylistsCountPresentSongs) {
  const auto folder = add_folder("/m");
  const auto a = add_song({.path = "/m/a", .folder_id = folder});
  const auto b = add_song({.path = "/m/b", .folder_id = folder, .missing_since = 1});
  // Playlist 1 holds the present song and the missing one, playlist 2 just the missing one and
  // playlist 3 nothing. Playlists are listed even with a count of 0.
  exec(db(), "INSERT INTO playlists (id, name, color) VALUES (1, 'Mixed', '#f00'), (2, 'Gone', "
             "'#0f0'), (3, 'Empty', '#00f');"
             "INSERT INTO playlist_songs VALUES (1, " +
                 std::to_string(a) + ", 0, 0), (1, " + std::to_string(b) + ", 1, 0), (2, " +
                 std::to_string(b) + ", 0, 0)");
  auto rows = playlists(db(), std::nullopt).value();
  sort_by_name(rows);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Empty:0", "Gone:0", "Mixed:1"}));
  EXPECT_EQ(rows[2].color, "#f00");
  EXPECT_FALSE(rows[2].cover_hash.has_value());
}

TEST_F(CategoryQueries, NameThatIsNotUtf8FailsTheStatement) {
  exec(db(), "INSERT INTO playlists (name, color) VALUES ('p', '#000')");
  // A name that is not text fails the row conversion.
  exec(db(), "UPDATE playlists SET name = CAST(x'ff' AS TEXT)");
  // SQLite stores the byte ff as TEXT without checking it, though it cannot occur in UTF-8. The
  // one bad row fails the whole list instead of being left out.
  auto rows = playlists(db(), std::nullopt);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind(), StoreErrorKind::Sqlite);
}

TEST_F(CategoryQueries, SortByNameFoldsAndKeepsTheOrderOfEqualKeys) {
  std::vector<CategoryRow> rows;
  for (const char* name : {"zoe", "Ágata", "Zoë", "beta", "ZOE"}) {
    CategoryRow row;
    row.name = name;
    // The id is the row's place in the input, read before the row is added, so the sorted ids show
    // how the rows moved.
    row.id = static_cast<std::int64_t>(rows.size());
    rows.push_back(row);
  }
  sort_by_name(rows);
  std::vector<std::int64_t> ids;
  for (const auto& row : rows)
    ids.push_back(row.id);
  // The names fold to "agata", "beta" and three times "zoe". The three equal keys keep their input
  // order 0, 2, 4.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 0, 2, 4}));
}

// Rows move into their places in one buffer: a long list whose order is many cycles
// comes out as a stable sort of copies gives, every row whole.
TEST_F(CategoryQueries, SortByNameMovesEveryRowWholeInALongList) {
  std::vector<CategoryRow> rows;
  std::uint32_t state = 12345;
  for (int i = 0; i < 500; ++i) {
    // The fixed seed gives the same names on each run, and the unsigned arithmetic wraps without
    // undefined behaviour. A shift by 25 leaves the numbers 0 to 127, so 500 rows must contain
    // equal names.
    state = state * 1664525u + 1013904223u;
    CategoryRow row;
    row.id = i;
    // Few distinct names, so that equal keys keep their order too.
    row.name = (state >> 28) % 2 ? "Name " + std::to_string(state >> 25)
                                 : "name " + std::to_string(state >> 25);
    row.path = std::filesystem::path("/music/a folder long enough to live on the heap/" +
                                     std::to_string(i));
    // Neighbouring rows get different letters, and 64 characters are too long for the usual
    // in-place string buffer. A row mixed with another or left empty by a move would therefore
    // fail the comparison.
    row.cover_hash = std::string(64, static_cast<char>('a' + i % 26));
    row.song_count = static_cast<std::uint32_t>(i);
    rows.push_back(std::move(row));
  }
  // The reference is sorted on a copy, so sort_by_name() still starts from the original order.
  std::vector<CategoryRow> expected = rows;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const CategoryRow& a, const CategoryRow& b) {
                     return fold_key(a.name) < fold_key(b.name);
                   });
  sort_by_name(rows);
  EXPECT_EQ(rows, expected);
}

TEST_F(CategoryQueries, CategoriesSortBothLists) {
  const auto folder_b = add_folder("/x/b", "Bravo");
  const auto folder_a = add_folder("/x/a", "alpha");
  const auto album_b = add_album("bravo");
  const auto album_a = add_album("Älpha");
  add_song({.path = "/x/b/1", .folder_id = folder_b, .album_id = album_b});
  add_song({.path = "/x/a/1", .folder_id = folder_a, .album_id = album_a});
  const Categories result = categories(db()).value();
  // Folding puts "Älpha" before "bravo", though by bytes its first letter would come after. Among
  // the folders, byte order would put "Bravo" ahead of "alpha".
  EXPECT_EQ(names(result.albums), (std::vector<std::string>{"Älpha:1", "bravo:1"}));
  EXPECT_EQ(names(result.folders), (std::vector<std::string>{"alpha:1", "Bravo:1"}));
}

TEST_F(CategoryQueries, RootsDropRootsInsideOthers) {
  exec(db(),
       "INSERT INTO watched_roots (path) VALUES ('/music/rock'), ('/music'), ('/Music/jazz'), "
       "('/books/'), ('/books'), ('/musicals')");
  // root_paths() returns the six stored texts in byte order, capitals first, with nested and
  // repeated roots still among them.
  EXPECT_EQ(root_paths(db()).value(),
            (std::vector<std::string>{"/Music/jazz", "/books", "/books/", "/music", "/music/rock",
                                      "/musicals"}));
  // Keys keep case here, so "/Music/jazz" is not inside "/music"; "/books/" equals
  // "/books" by key.
  EXPECT_EQ(roots(db()).value(),
            (std::vector<std::filesystem::path>{"/Music/jazz", "/books", "/music", "/musicals"}));
}

TEST_F(CategoryQueries, ExcludedKeys) {
  // The first column is the key and the second the path as written; the result must hold "/m/b"
  // and not "/m/b/".
  exec(db(), "INSERT INTO excluded_paths VALUES ('/m/a', '/m/a'), ('/m/b', '/m/b/')");
  auto keys = excluded_keys(db()).value();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"/m/a", "/m/b"}));
}

} // namespace
} // namespace tembro_library::store
