/*
 * Checks how songs are read from the library: single lookups, lists by folder, album and playlist,
 * search, and the smaller reads of lyrics and file facts. A song marked missing keeps its row, so
 * several tests check which calls leave it out and which still find it. Orders are compared by
 * file name through the fixture's helper. A row that cannot be read fails the whole call instead
 * of being dropped from the list.
 */
#include <tembro_library/store/songs.hpp>

#include "store_test_support.hpp"

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

using store_test::exec;

class SongQueries : public store_test::StoreFixture {
 protected:
  // Reduces a result to its file names so that an order can be compared directly. A failed result
  // is reported with its message and gives an empty list, so the caller never reads a value that
  // is not there.
  std::vector<std::string> filenames(const StoreResult<std::vector<tembro_core::Song>>& songs) {
    EXPECT_TRUE(songs) << (songs ? "" : songs.error().message());
    std::vector<std::string> names;
    if (songs) {
      for (const auto& song : *songs)
        names.push_back(song.filename);
    }
    return names;
  }
};

TEST_F(SongQueries, SongRecordReadsEveryColumn) {
  const auto folder = add_folder("/m");
  const auto album = add_album("Best Of");
  // Title, artist and album artist hold different texts, so columns read in the wrong order would
  // show below.
  exec(db(),
       "INSERT INTO covers VALUES ('h1', '#111', 1, 1);"
       "INSERT INTO songs (id, title, artist, album_artist, album_id, folder_id, file_path, "
       "path_key, filename, duration, track_no, disc_no, cover_hash) VALUES (7, 'T', 'A', 'AA', " +
           std::to_string(album) + ", " + std::to_string(folder) +
           ", '/m/t.mp3', '/m/t.mp3', 't.mp3', 215, 3, 1, 'h1')");
  auto song = song_by_id(db(), 7);
  ASSERT_TRUE(song) << song.error().message();
  // The check before this one is for the statement, this one for the row: a good result can still
  // hold an empty optional.
  ASSERT_TRUE(*song);
  const tembro_core::Song& s = **song;
  EXPECT_EQ(s.id, tembro_core::queue::SongRef::library(7));
  EXPECT_EQ(s.title, "T");
  EXPECT_EQ(s.artist, "A");
  // The songs row holds only album_id; this name comes from the album's own row.
  EXPECT_EQ(s.album, "Best Of");
  EXPECT_EQ(s.album_artist, "AA");
  EXPECT_EQ(s.album_id, album);
  EXPECT_EQ(s.folder_id, folder);
  EXPECT_EQ(s.file_path, std::filesystem::path("/m/t.mp3"));
  EXPECT_EQ(s.filename, "t.mp3");
  EXPECT_DOUBLE_EQ(s.duration, 215.0); // stored as an integer
  EXPECT_EQ(s.track_no, 3u);
  EXPECT_EQ(s.disc_no, 1u);
  EXPECT_EQ(s.cover_hash, "h1");
}

TEST_F(SongQueries, OneBadRowFailsTheWholeStatement) {
  const auto folder = add_folder("/m");
  add_song({.path = "/m/a.mp3", .folder_id = folder, .track_no = 1});
  // This is above 4,294,967,295, the most that 32 unsigned bits hold. SQLite stores it without
  // complaint, and the failure comes only when the row is read into a song.
  add_song({.path = "/m/b.mp3", .folder_id = folder, .track_no = 5'000'000'000});
  auto songs = songs_in(db(), SongListKey::folder(folder));
  ASSERT_FALSE(songs);
  EXPECT_EQ(songs.error().kind(), StoreErrorKind::Sqlite);
}

TEST_F(SongQueries, MissingSongsAreFoundOnlyById) {
  const auto folder = add_folder("/m");
  const auto id = add_song({.path = "/m/gone.mp3", .folder_id = folder, .missing_since = 5});
  // song_by_id reads the row whatever its state, while song_by with the same id skips missing
  // songs, so one cannot stand in for the other.
  EXPECT_TRUE(song_by_id(db(), id).value().has_value());
  EXPECT_FALSE(song_by(db(), SongKey::id(id)).value().has_value());
  EXPECT_FALSE(song_by(db(), SongKey::path("/m/gone.mp3")).value().has_value());
  EXPECT_TRUE(songs_in(db(), SongListKey::folder(folder)).value().empty());
  // With no present song at the path this is not an error: the caller gets an external reference
  // that carries the path. song_id_by_path_key below still finds the missing row.
  EXPECT_EQ(present_song_id(db(), "/m/gone.mp3").value(),
            tembro_core::queue::SongRef::external("/m/gone.mp3"));
  EXPECT_EQ(song_id_by_path_key(db(), "/m/gone.mp3").value(), id);
}

TEST_F(SongQueries, PathLookupsCompareByPathKey) {
  const auto folder = add_folder("/m");
  const auto id = add_song({.path = "/m/Song.mp3", .folder_id = folder});
  EXPECT_EQ(present_song_id(db(), "/m/Song.mp3").value(), tembro_core::queue::SongRef::library(id));
  // Linux file names keep their case: another spelling is another file.
  EXPECT_EQ(present_song_id(db(), "/m/song.mp3").value(),
            tembro_core::queue::SongRef::external("/m/song.mp3"));
  EXPECT_FALSE(song_by(db(), SongKey::path("/m/song.mp3")).value().has_value());
}

TEST_F(SongQueries, KeysAreLookedUpInOrderSkippingUnknownOnes) {
  const auto folder = add_folder("/m");
  const auto a = add_song({.path = "/m/a.mp3", .folder_id = folder});
  const auto b = add_song({.path = "/m/b.mp3", .folder_id = folder});
  const std::vector<SongKey> keys = {SongKey::path("/m/b.mp3"), SongKey::id(999), SongKey::id(a),
                                     SongKey::id(b)};
  // The unknown id 999 leaves no gap, and song b, asked for by path and by id, comes back twice.
  // The result can be shorter than the keys, so the two must not be matched by index.
  EXPECT_EQ(filenames(songs_by_keys(db(), keys)),
            (std::vector<std::string>{"b.mp3", "a.mp3", "b.mp3"}));
  EXPECT_TRUE(songs_by_keys(db(), {}).value().empty());
}

TEST_F(SongQueries, AlbumOrderIsDiscTrackThenName) {
  const auto folder = add_folder("/m");
  const auto album = add_album("A");
  add_song({.path = "/m/z-untracked.mp3", .folder_id = folder, .album_id = album});
  add_song({.path = "/m/B-untracked.mp3", .folder_id = folder, .album_id = album});
  add_song({.path = "/m/t2.mp3", .folder_id = folder, .album_id = album, .track_no = 2});
  add_song({.path = "/m/disc2.mp3",
            .folder_id = folder,
            .album_id = album,
            .track_no = 1,
            .disc_no = 2});
  add_song({.path = "/m/t1-b.mp3", .folder_id = folder, .album_id = album, .track_no = 1});
  add_song(
      {.path = "/m/T1-a.mp3", .folder_id = folder, .album_id = album, .track_no = 1, .disc_no = 1});
  add_song({.path = "/m/gone.mp3",
            .folder_id = folder,
            .album_id = album,
            .track_no = 1,
            .missing_since = 1});
  // A song without a disc number sorts as disc 1: t1-b.mp3 has none, yet it follows T1-a.mp3,
  // which has disc 1. Songs without a track number come after the numbered ones of their disc,
  // which puts both untracked files behind t2.mp3 but ahead of disc2.mp3. The missing song is left
  // out.
  EXPECT_EQ(filenames(songs_in(db(), SongListKey::album(album))),
            (std::vector<std::string>{"T1-a.mp3", "t1-b.mp3", "t2.mp3", "B-untracked.mp3",
                                      "z-untracked.mp3", "disc2.mp3"}));
}

TEST_F(SongQueries, FolderAndPlaylistOrders) {
  const auto folder = add_folder("/m");
  const auto b = add_song({.path = "/m/b.mp3", .folder_id = folder});
  const auto a = add_song({.path = "/m/A.mp3", .folder_id = folder});
  const auto c = add_song({.path = "/m/c.mp3", .folder_id = folder});
  EXPECT_EQ(filenames(songs_in(db(), SongListKey::folder(folder))),
            (std::vector<std::string>{"A.mp3", "b.mp3", "c.mp3"}));
  // The positions 0, 5 and 2 have gaps and differ from both name order and the order the songs
  // were added, so only sorting by position gives c, b, A.
  exec(db(), "INSERT INTO playlists (id, name, color) VALUES (1, 'p', '#000');"
             "INSERT INTO playlist_songs VALUES (1, " +
                 std::to_string(c) + ", 0, 0), (1, " + std::to_string(a) + ", 5, 0), (1, " +
                 std::to_string(b) + ", 2, 0)");
  EXPECT_EQ(filenames(songs_in(db(), SongListKey::playlist(1))),
            (std::vector<std::string>{"c.mp3", "b.mp3", "A.mp3"}));
  // An unknown playlist gives an empty list, not an error.
  EXPECT_TRUE(songs_in(db(), SongListKey::playlist(42)).value().empty());
}

TEST_F(SongQueries, SearchRanksFirstLineMatchesFirst) {
  const auto folder = add_folder("/m");
  // Song 1 has the word only in its artist line; song 2 in its title line.
  add_song({.path = "/m/1.mp3", .folder_id = folder, .search_key = "aaa\nrain band\n1.mp3"});
  add_song({.path = "/m/2.mp3", .folder_id = folder, .search_key = "zzz rain\n2.mp3"});
  add_song(
      {.path = "/m/3.mp3", .folder_id = folder, .missing_since = 1, .search_key = "rain\n3.mp3"});
  add_song({.path = "/m/4.mp3", .folder_id = folder, .search_key = "sun\n4.mp3"});
  // Sorting by key text or by id would put song 1 first, so only the rank of the matching line
  // explains this order. The query is folded as the keys are, which turns "  RAIN " into "rain".
  EXPECT_EQ(filenames(search_songs(db(), "  RAIN ", 50)),
            (std::vector<std::string>{"2.mp3", "1.mp3"}));
  // The limit applies after ranking, so a single row is the best match and not merely the first
  // one found.
  EXPECT_EQ(filenames(search_songs(db(), "rain", 1)), std::vector<std::string>{"2.mp3"});
  EXPECT_TRUE(search_songs(db(), "rain", 0).value().empty());
  // A lone accent between spaces folds to an empty query. As a substring that would be in every
  // key, so it has to be handled as finding nothing.
  EXPECT_TRUE(search_songs(db(), " \u0301 ", 50).value().empty());
}

TEST_F(SongQueries, LyricsAndTimelineOfAnySongRow) {
  const auto folder = add_folder("/m");
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder, .missing_since = 1});
  // A row without texts gives a SongTexts with empty fields, while the unknown id at the end gives
  // no SongTexts at all. That the song is missing makes no difference.
  EXPECT_EQ(lyrics_and_timeline(db(), id).value(), SongTexts{});
  exec(db(), "UPDATE songs SET lyrics = 'la' WHERE id = " + std::to_string(id));
  EXPECT_EQ(lyrics_and_timeline(db(), id).value(), (SongTexts{"la", std::nullopt}));
  EXPECT_FALSE(lyrics_and_timeline(db(), 999).value().has_value());
}

TEST_F(SongQueries, FileFactsAndMissingSongs) {
  const auto folder = add_folder("/m");
  const auto a = add_song({.path = "/m/a.mp3", .folder_id = folder, .missing_since = 20});
  const auto b = add_song({.path = "/m/b.mp3", .folder_id = folder, .missing_since = 10});
  const auto c = add_song({.path = "/m/c.mp3", .folder_id = folder});
  exec(db(), "UPDATE songs SET file_mtime = 5, file_size = 6 WHERE id = " + std::to_string(c));
  auto files = song_files(db());
  ASSERT_TRUE(files);
  // Missing songs are counted here too: two of these three rows are marked missing.
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ(files->at(2), (SongFile{c, "/m/c.mp3", "/m/c.mp3", 5, 6}));
  // The song missing longest comes first: b since 10, then a since 20, although a was added before
  // b.
  EXPECT_EQ(missing_songs(db()).value(),
            (std::vector<MissingSong>{{b, "/m/b.mp3", 10}, {a, "/m/a.mp3", 20}}));
}

TEST_F(SongQueries, AlbumIdWithoutAlbumRowGivesNoAlbumName) {
  const auto folder = add_folder("/m");
  // With foreign keys enforced, a song could not point to album 77 without its row. The setting
  // holds for this connection and has to come before the insert.
  exec(db(), "PRAGMA foreign_keys = OFF");
  const auto id = add_song({.path = "/m/a.mp3", .folder_id = folder, .album_id = 77});
  auto song = song_by_id(db(), id).value();
  ASSERT_TRUE(song);
  // The song is returned with its album_id even though no album matches; an inner join on albums
  // would lose it.
  EXPECT_EQ(song->album_id, 77);
  EXPECT_FALSE(song->album.has_value());
}

} // namespace
} // namespace tembro_library::store
