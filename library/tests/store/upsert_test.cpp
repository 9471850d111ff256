/*
 * Feeds scanned songs to upsert_song and reads the resulting folders, albums and songs rows back
 * as text. The fixture's upsert hands each call the same FolderIdCache, which lives as long as one
 * test, so folder ids met by one call serve the next. Expected rows join their columns with '|'
 * and spell SQL NULL as NULL, the form query_rows gives. Literal ids such as folder:3 hold because
 * folder rows are made in the order of the upserts.
 */
#include <tembro_library/store/upsert.hpp>

#include "store_test_support.hpp"

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

using store_test::exec;
using store_test::query_int;
using store_test::query_rows;
using store_test::query_text;

class SongUpsert : public store_test::StoreFixture {
 protected:
  static ScannedSong scanned(std::string path) {
    ScannedSong song;
    song.path = std::move(path);
    song.duration = 200.0;
    song.modified = 1000;
    song.size = 4096;
    return song;
  }
  UpsertedSong upsert(const ScannedSong& song) {
    auto result = upsert_song(db(), song, cache_);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result.value_or(UpsertedSong{});
  }
  FolderIdCache cache_;
};

TEST_F(SongUpsert, FolderRowsAreMadeOnceAndCached) {
  upsert(scanned("/music/a/1.mp3"));
  upsert(scanned("/music/a/2.mp3"));
  upsert(scanned("/music/b/3.mp3"));
  EXPECT_EQ(query_rows(db(), "SELECT name, path FROM folders ORDER BY id"),
            (std::vector<std::string>{"a|/music/a", "b|/music/b"}));
  EXPECT_EQ(cache_.size(), 2u);
  // A cached id is used without asking the database again.
  const auto elsewhere = add_folder("/elsewhere");
  // The planted id belongs to /elsewhere and no folder row exists for /music/c, so the song can
  // land in that folder only through the cache.
  cache_[std::filesystem::path("/music/c")] = elsewhere;
  upsert(scanned("/music/c/4.mp3"));
  EXPECT_EQ(query_int(db(), "SELECT folder_id FROM songs WHERE filename = '4.mp3'"), elsewhere);
}

TEST_F(SongUpsert, StoredFolderIsFoundByItsKey) {
  // The row is stored with a trailing slash while the song's parent is /music/a, so comparing path
  // texts would miss it and make a second folder.
  const auto folder = add_folder("/music/a/", "a");
  upsert(scanned("/music/a/1.mp3"));
  EXPECT_EQ(query_int(db(), "SELECT folder_id FROM songs"), folder);
  // Another case is another folder on this system.
  upsert(scanned("/Music/A/1.mp3"));
  EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM folders"), 2);
}

// The parent of /top.mp3 is /, whose filename() is empty, so the whole path serves as the folder's
// name.
TEST_F(SongUpsert, SongAtTheFileSystemRootGetsAFolderNamedByItsPath) {
  upsert(scanned("/top.mp3"));
  EXPECT_EQ(query_rows(db(), "SELECT name, path FROM folders"), std::vector<std::string>{"/|/"});
}

struct AlbumCase {
  const char* name;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> artist;
  // Expected album row, "name|group_key|artist", or "" for no album.
  std::string expected;
};

TEST_F(SongUpsert, AlbumGroupingAndArtist) {
  // A group key is the album artist in lower case without its marks, or the folder's id when
  // nothing is left of it. Marks alone fold to nothing and group by folder, yet still fill the
  // artist column. The artist tag steps in only when the album artist is absent: with three spaces
  // there, the column is NULL and not Y.
  const AlbumCase cases[] = {
      {"trimmed name, folded album artist", "  Best Of ", "  Various Ârtists ", "X",
       "Best Of|various artists|Various Ârtists"},
      {"no album artist groups by folder", "Live", std::nullopt, " Band ", "Live|folder:1|Band"},
      {"album artist of marks only", "Marks", "\u0301\u0302", "Y", "Marks|folder:1|\u0301\u0302"},
      {"album artist of white space only", "Blank", "   ", "Y", "Blank|folder:1|NULL"},
      {"no album tag", std::nullopt, "Z", "Z", ""},
      {"blank album tag", " \t", "Z", "Z", ""},
  };
  for (const AlbumCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing sqlite_sequence restarts the AUTOINCREMENT ids, so the folder of each case is
    // number 1 again, as folder:1 expects.
    exec(db(), "DELETE FROM songs; DELETE FROM albums; DELETE FROM folders;"
               "DELETE FROM sqlite_sequence");
    // A cached id is taken unchecked, so an entry left from the last case would name a deleted
    // folder.
    cache_.clear();
    ScannedSong song = scanned("/m/song.mp3");
    song.album = c.album;
    song.album_artist = c.album_artist;
    song.artist = c.artist;
    upsert(song);
    const auto rows = query_rows(db(), "SELECT name, group_key, artist FROM albums");
    if (c.expected.empty()) {
      EXPECT_TRUE(rows.empty());
      EXPECT_EQ(query_int(db(), "SELECT album_id FROM songs"), std::nullopt);
    } else {
      EXPECT_EQ(rows, std::vector<std::string>{c.expected});
      // The song row keeps the tags as read.
      EXPECT_EQ(query_text(db(), "SELECT album_artist FROM songs"), c.album_artist);
    }
  }
}

TEST_F(SongUpsert, AlbumsOfOneNameSplitByAlbumArtistOrFolder) {
  const auto with = [](std::string path, std::optional<std::string> album_artist) {
    ScannedSong song = scanned(std::move(path));
    song.album = "Greatest Hits";
    song.album_artist = std::move(album_artist);
    return song;
  };
  upsert(with("/a/1.mp3", "Queen"));
  upsert(with("/b/1.mp3", "ABBA"));
  upsert(with("/c/1.mp3", std::nullopt));
  upsert(with("/c/2.mp3", std::nullopt));
  upsert(with("/d/1.mp3", std::nullopt));
  // The folders /a to /d get ids 1 to 4, so the two songs in /c share folder:3 and the one in /d
  // stands alone.
  EXPECT_EQ(query_rows(db(), "SELECT group_key, (SELECT COUNT(*) FROM songs WHERE album_id = "
                             "albums.id) FROM albums ORDER BY id"),
            (std::vector<std::string>{"queen|1", "abba|1", "folder:3|2", "folder:4|1"}));
}

TEST_F(SongUpsert, RescanKeepsLyricsAndReplacesTags) {
  ScannedSong song = scanned("/m/a.mp3");
  song.title = "Old";
  song.lyrics = "words";
  const UpsertedSong first = upsert(song);
  EXPECT_TRUE(first.inserted);
  song.title = "New";
  song.lyrics.reset();
  const UpsertedSong second = upsert(song);
  EXPECT_EQ(second, (UpsertedSong{first.id, false}));
  // The search key is built again from the new title and the file name, in lower case and joined
  // by a line break.
  EXPECT_EQ(query_rows(db(), "SELECT title, lyrics, search_key FROM songs"),
            std::vector<std::string>{"New|words|new\na.mp3"});
}

TEST_F(SongUpsert, UpsertOfAMissingSongBringsItBack) {
  const UpsertedSong first = upsert(scanned("/m/a.mp3"));
  exec(db(), "UPDATE songs SET missing_since = 5, tags_read_at = NULL");
  EXPECT_EQ(upsert(scanned("/m/a.mp3")), (UpsertedSong{first.id, false}));
  EXPECT_EQ(query_rows(db(), "SELECT missing_since, tags_read_at IS NOT NULL FROM songs"),
            std::vector<std::string>{"NULL|1"});
}

TEST_F(SongUpsert, FileFactsAreStoredAndAnOversizedSizeIsNull) {
  ScannedSong song = scanned("/m/a.mp3");
  // SQLite integers are signed with 64 bits, so the largest unsigned value does not fit the
  // column.
  song.size = std::numeric_limits<std::uint64_t>::max();
  upsert(song);
  EXPECT_EQ(query_rows(db(), "SELECT file_mtime, file_size, duration FROM songs"),
            std::vector<std::string>{"1000|NULL|200"});
}

TEST_F(SongUpsert, FirstCoverGivesGroupsTheirCoverAndChosenCoversStay) {
  ScannedSong first = scanned("/m/1.mp3");
  first.album = "A";
  first.cover_hash = "first";
  upsert(first);
  ScannedSong second = scanned("/m/2.mp3");
  second.album = "A";
  second.cover_hash = "second";
  upsert(second);
  EXPECT_EQ(query_text(db(), "SELECT cover_hash FROM folders"), "first");
  EXPECT_EQ(query_text(db(), "SELECT cover_hash FROM albums"), "first");

  // Both covers are emptied, but only the album is marked as chosen. The next upsert fills the
  // folder and leaves the album at NULL, as the mark guards an empty cover too.
  exec(db(), "UPDATE albums SET cover_hash = NULL, cover_is_custom = 1;"
             "UPDATE folders SET cover_hash = NULL");
  upsert(second);
  EXPECT_EQ(query_text(db(), "SELECT cover_hash FROM folders"), "second");
  EXPECT_EQ(query_text(db(), "SELECT cover_hash FROM albums"), std::nullopt);
}

TEST_F(SongUpsert, PruneFoldersDeletesOnlyFoldersWithoutSongs) {
  upsert(scanned("/m/a.mp3"));
  EXPECT_EQ(prune_folders(db()).value(), 0);
  add_folder("/empty");
  // A missing song still holds its folder, so the prune removes and counts just /empty.
  exec(db(), "UPDATE songs SET missing_since = 1");
  EXPECT_EQ(prune_folders(db()).value(), 1);
  EXPECT_EQ(query_rows(db(), "SELECT path FROM folders"), std::vector<std::string>{"/m"});
}

} // namespace
} // namespace tembro_library::store
