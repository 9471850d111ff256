/*
 * Calls the row-level writers for songs, albums, folders and covers one at a time and reads the
 * tables back to see what changed. Each test starts with the folder /m in place, so song rows have
 * a folder to point at, and adds further rows through the fixture or plain SQL. Where a test takes
 * .value() of a failed result, the exception fails it; expected failures are checked by kind or
 * message instead. Several writers answer with a bool or a count that tells whether rows were
 * really changed.
 */
#include <tembro_library/store/writes.hpp>

#include "store_test_support.hpp"

#include <tembro_core/paths/paths.hpp>

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

using store_test::exec;
using store_test::query_int;
using store_test::query_rows;
using store_test::query_text;

class SongWrites : public store_test::StoreFixture {
 protected:
  SongRowValues row(std::string path) {
    SongRowValues values;
    values.path = std::move(path);
    values.folder_id = folder_;
    values.duration = 12.5;
    return values;
  }
  // This runs while the fixture is constructed, so the base class must have its database open by
  // then and not only in SetUp.
  std::int64_t folder_ = add_folder("/m");
};

TEST_F(SongWrites, UpsertKeepsStoredTextsWhenTheNewOnesAreEmpty) {
  SongRowValues first = row("/m/a.mp3");
  first.title = "Old";
  first.lyrics = "stored lyrics";
  first.timeline = "0:10 Verse";
  const UpsertedSong inserted = upsert_song_row(db(), first).value();
  EXPECT_TRUE(inserted.inserted);

  struct Case {
    const char* name;
    std::optional<std::string> lyrics;
    const char* expected;
  };
  // The cases share one row that is not reset between them, so the replacing case has to come
  // last: after it the stored text is no longer what the keeping cases expect.
  const Case cases[] = {{"absent keeps", std::nullopt, "stored lyrics"},
                        {"empty keeps", std::string(), "stored lyrics"},
                        {"new replaces", std::string("new lyrics"), "new lyrics"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Title and timeline stay unset here. The update therefore empties the title, while the
    // timeline is kept under the same rule as the lyrics.
    SongRowValues again = row("/m/a.mp3");
    again.lyrics = c.lyrics;
    const UpsertedSong updated = upsert_song_row(db(), again).value();
    EXPECT_EQ(updated, (UpsertedSong{inserted.id, false}));
    EXPECT_EQ(query_text(db(), "SELECT lyrics FROM songs"), c.expected);
  }
  // Every other column takes the new value, NULL included.
  EXPECT_EQ(query_rows(db(), "SELECT title, timeline, duration, search_key FROM songs"),
            std::vector<std::string>{"NULL|0:10 Verse|12.5|a.mp3"});
}

TEST_F(SongWrites, UpsertOfAMissingSongClearsTheMarkAndIsNotNew) {
  // A row marked missing still counts as the same song: the upsert reuses its id and reports
  // inserted as false.
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder_, .missing_since = 9});
  EXPECT_EQ(upsert_song_row(db(), row("/m/a.mp3")).value(), (UpsertedSong{id, false}));
  EXPECT_EQ(query_int(db(), "SELECT missing_since FROM songs"), std::nullopt);
}

TEST_F(SongWrites, UpsertReadsTheAlbumNameIntoTheSearchKey) {
  SongRowValues values = row("/m/01 Rain.MP3");
  values.title = "Rain";
  // Only the id is passed in; the name comes from the albums row. The key then holds title, album
  // and file name in lower case, one per line.
  values.album_id = add_album("Best Of");
  upsert_song_row(db(), values).value();
  EXPECT_EQ(query_text(db(), "SELECT search_key FROM songs"), "rain\nbest of\n01 rain.mp3");
  SongRowValues unknown = row("/m/b.mp3");
  unknown.album_id = 999;
  auto failed = upsert_song_row(db(), unknown);
  ASSERT_FALSE(failed); // the album's foreign key
  EXPECT_EQ(failed.error().kind(), StoreErrorKind::Sqlite);
}

// Name and group key together identify an album. The artist is filled in only while it is NULL, so
// First lands on the existing row, Second is ignored there, and the group key "other" makes a new
// row.
TEST_F(SongWrites, AlbumUpsertKeepsTheFirstArtist) {
  const auto none = upsert_album(db(), "A", "k", std::nullopt).value();
  EXPECT_EQ(upsert_album(db(), "A", "k", "First").value(), none);
  EXPECT_EQ(upsert_album(db(), "A", "k", "Second").value(), none);
  EXPECT_NE(upsert_album(db(), "A", "other", "Second").value(), none);
  EXPECT_EQ(query_rows(db(), "SELECT name, group_key, artist FROM albums ORDER BY id"),
            (std::vector<std::string>{"A|k|First", "A|other|Second"}));
}

TEST_F(SongWrites, EnsureFolderFindsTheStoredFolderByKey) {
  // A hit leaves the row as it is: the stored name stays "folder" although "m" is passed, and the
  // path keeps its spelling without the slash.
  EXPECT_EQ(ensure_folder(db(), "m", "/m/").value(), folder_);
  const auto other = ensure_folder(db(), "M", "/M").value();
  EXPECT_NE(other, folder_);
  EXPECT_EQ(query_rows(db(), "SELECT name, path FROM folders ORDER BY id"),
            (std::vector<std::string>{"folder|/m", "M|/M"}));
}

TEST_F(SongWrites, FolderKeyColumnMatchesThePathKey) {
  // The stored key is computed by SQL; it must agree with the key the writer looks up.
  const char* const paths[] = {"/m/Sub", "/m/sub//", "/m\\x/", "/", "//", "/Tình ca/"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const auto id = ensure_folder(db(), "f", path).value();
    EXPECT_EQ(query_text(db(), "SELECT path_key FROM folders WHERE id = " + std::to_string(id)),
              tembro_core::paths::path_key(path));
    // The key given as a path must lead to the same row, so making a key of a key may not change
    // it.
    EXPECT_EQ(ensure_folder(db(), "again", tembro_core::paths::path_key(path)).value(), id);
  }
}

TEST_F(SongWrites, EnsureFolderUsesTheKeyIndexAndKeepsTheOlderOfTwoRows) {
  // Two rows of one key can come from an imported library; the older one is the folder.
  exec(db(), "INSERT INTO folders (name, path) VALUES ('late', '/m/')");
  EXPECT_EQ(ensure_folder(db(), "m", "/m").value(), folder_);
  // A scan of the table would make every new folder cost the whole library.
  const std::vector<std::string> plan = query_rows(
      db(), "EXPLAIN QUERY PLAN SELECT id FROM folders WHERE path_key = ?1 ORDER BY id LIMIT 1");
  // One plan row means one step: SQLite would list a separate sort for ORDER BY as a second row.
  // The row also holds the plan's number columns, so the detail is searched for and not compared
  // whole.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("INDEX idx_folders_path_key (path_key=?)"),
            std::string::npos)
      << plan[0];
}

TEST_F(SongWrites, MoveOntoAMissingSongReplacesIt) {
  const auto moving = add_song({.path = "/m/7.mp3", .folder_id = folder_, .title = "Seven"});
  const auto missing = add_song({.path = "/m/9.mp3", .folder_id = folder_, .missing_since = 1});
  // The playlist entry belongs to the missing song. It must vanish with that row and not pass to
  // the song that takes over the path.
  exec(db(), "INSERT INTO playlists (id, name, color) VALUES (1, 'p', '#000');"
             "INSERT INTO playlist_songs VALUES (1, " +
                 std::to_string(missing) + ", 0, 0)");
  const auto other_folder = add_folder("/n");
  ASSERT_TRUE(move_song(db(), moving, "/m/9.mp3", other_folder));
  // The moved song keeps its own id and title, while path, key, file name, search key and folder
  // all follow the target and leave one row in the table.
  EXPECT_EQ(query_rows(db(), "SELECT id, file_path, path_key, filename, search_key, folder_id, "
                             "missing_since FROM songs"),
            std::vector<std::string>{std::to_string(moving) +
                                     "|/m/9.mp3|/m/9.mp3|9.mp3|seven\n9.mp3|" +
                                     std::to_string(other_folder) + "|NULL"});
  EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM playlist_songs"), 0);
}

TEST_F(SongWrites, MoveOntoAPresentSongFailsAndChangesNothing) {
  const auto moving = add_song({.path = "/m/7.mp3", .folder_id = folder_});
  add_song({.path = "/m/9.mp3", .folder_id = folder_});
  // The target is held by a song that is not missing, so the move is refused before either row
  // changes.
  auto moved = move_song(db(), moving, "/m/9.mp3", std::nullopt);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), StoreErrorKind::PathTaken);
  EXPECT_EQ(moved.error().message(), "another song already uses /m/9.mp3");
  EXPECT_EQ(query_rows(db(), "SELECT file_path FROM songs ORDER BY id"),
            (std::vector<std::string>{"/m/7.mp3", "/m/9.mp3"}));
  auto unknown = move_song(db(), 999, "/m/x.mp3", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "song 999 does not exist");
}

TEST_F(SongWrites, MoveToItsOwnKeyKeepsTheFolder) {
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder_, .missing_since = 3});
  // The trailing slash drops out of the key, so the song's target is its own row and not a
  // collision. With no folder given the old one stays, the path takes the new spelling and the
  // missing mark is cleared.
  ASSERT_TRUE(move_song(db(), id, "/m/a.mp3/", std::nullopt));
  EXPECT_EQ(query_rows(db(), "SELECT file_path, folder_id, missing_since FROM songs"),
            std::vector<std::string>{"/m/a.mp3/|" + std::to_string(folder_) + "|NULL"});
}

TEST_F(SongWrites, MissingMarksKeepTheFirstTime) {
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder_});
  EXPECT_TRUE(mark_missing(db(), id, 100).value());
  // The answer tells whether the mark changed. A second marking finds one in place, returns false
  // and leaves 100 standing.
  EXPECT_FALSE(mark_missing(db(), id, 200).value());
  EXPECT_EQ(query_int(db(), "SELECT missing_since FROM songs"), 100);
  EXPECT_TRUE(mark_present(db(), id).value());
  EXPECT_FALSE(mark_present(db(), id).value());
}

TEST_F(SongWrites, ClearingATextNeedsTheRow) {
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder_});
  exec(db(), "UPDATE songs SET lyrics = 'l', timeline = 't'");
  ASSERT_TRUE(clear_song_column(db(), SongTextColumn::Timeline, id));
  EXPECT_EQ(query_rows(db(), "SELECT lyrics, timeline FROM songs"),
            std::vector<std::string>{"l|NULL"});
  // An id without a row is an error here, unlike the deletes, which answer false.
  auto missing = clear_song_column(db(), SongTextColumn::Lyrics, 999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), StoreErrorKind::SongMissing);
}

TEST_F(SongWrites, DeletesFollowTheSchema) {
  const auto album = add_album("A");
  const auto present = add_song({.path = "/m/a", .folder_id = folder_, .album_id = album});
  // A song that is present is refused by this delete, so the row survives for the steps below.
  EXPECT_FALSE(delete_missing_song(db(), present).value());
  // Deleting an album only empties album_id in its songs, whereas deleting a folder takes its
  // songs along. That is why the last delete_song finds nothing.
  EXPECT_TRUE(delete_album(db(), album).value());
  EXPECT_EQ(query_int(db(), "SELECT album_id FROM songs"), std::nullopt);
  EXPECT_TRUE(delete_folder(db(), folder_).value());
  EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM songs"), 0);
  EXPECT_FALSE(delete_song(db(), present).value());
}

TEST_F(SongWrites, PruneKeepsAlbumsWithMissingSongs) {
  const auto kept = add_album("kept");
  add_album("empty");
  const auto song =
      add_song({.path = "/m/a", .folder_id = folder_, .album_id = kept, .missing_since = 1});
  // Only "empty" goes in the first prune, because a missing song still holds "kept". Once that
  // song is deleted, the second prune takes "kept" as well.
  EXPECT_EQ(prune_albums(db()).value(), 1);
  EXPECT_TRUE(delete_missing_song(db(), song).value());
  EXPECT_EQ(prune_albums(db()).value(), 1);
  EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM albums"), 0);
}

TEST_F(SongWrites, ChosenAlbumCoverIsNeverReplacedByAFoundOne) {
  const auto album = add_album("A");
  ASSERT_TRUE(set_album_cover(db(), album, "found", CoverOrigin::Found));
  // Choosing no cover is a choice too: it stores NULL and sets the mark. The later found cover
  // still reports success but changes nothing.
  ASSERT_TRUE(set_album_cover(db(), album, std::nullopt, CoverOrigin::ChosenByUser));
  ASSERT_TRUE(set_album_cover(db(), album, "found again", CoverOrigin::Found));
  EXPECT_EQ(query_rows(db(), "SELECT cover_hash, cover_is_custom FROM albums"),
            std::vector<std::string>{"NULL|1"});
}

TEST_F(SongWrites, CoverUpsertRefreshesItsRow) {
  ASSERT_TRUE(upsert_cover(db(), {"h", "#111", 10, std::nullopt}));
  // The hash identifies the row, so the second call overwrites colour, width and height instead of
  // adding a row.
  ASSERT_TRUE(upsert_cover(db(), {"h", "#222", 20, 30}));
  EXPECT_EQ(query_rows(db(), "SELECT hash, accent_color, width, height FROM covers"),
            std::vector<std::string>{"h|#222|20|30"});
  ASSERT_TRUE(set_folder_cover(db(), folder_, "h"));
  EXPECT_EQ(query_text(db(), "SELECT cover_hash FROM folders"), "h");
}

TEST_F(SongWrites, FileStats) {
  const auto id = add_song({.path = "/m/a", .folder_id = folder_});
  ASSERT_TRUE(set_file_stats(db(), id, 5, std::nullopt));
  EXPECT_EQ(query_rows(db(), "SELECT file_mtime, file_size FROM songs"),
            std::vector<std::string>{"5|NULL"});
}

} // namespace
} // namespace tembro_library::store
