/*
 * Runs the playlist calls against a test library and reads the tables back with plain SQL to see
 * what was stored. Results have two layers: one without a value means the call was refused or
 * failed, while a bool inside a good result says whether anything changed. The fixture adds a
 * folder up front for the songs to refer to, and rows in playlist_songs tie songs to playlists.
 */
#include <tembro_library/store/playlists.hpp>

#include "store_test_support.hpp"

#include <tembro_library/store/songs.hpp>
#include <tembro_library/store/writes.hpp>

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

using store_test::query_int;
using store_test::query_rows;

class PlaylistStatements : public store_test::StoreFixture {
 protected:
  // This initializer runs while the fixture is constructed, before SetUp(), so the base class must
  // be able to add rows as soon as its own constructor is done.
  std::int64_t folder_ = add_folder("/m");
};

TEST_F(PlaylistStatements, NamesAreTrimmedAndUnique) {
  // Trimming covers Unicode white space, here a tab and a no-break space, and leaves the space
  // between the words alone.
  const auto id = create_playlist(db(), " \t Road Trip \u00A0", "#ff0000").value();
  EXPECT_EQ(query_rows(db(), "SELECT id, name, color FROM playlists"),
            std::vector<std::string>{std::to_string(id) + "|Road Trip|#ff0000"});
  // The name is trimmed before it is compared, so this one counts as taken, and the message quotes
  // the trimmed form.
  auto again = create_playlist(db(), "Road Trip  ", "#000");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), StoreErrorKind::PlaylistExists);
  EXPECT_EQ(again.error().message(), "a playlist named Road Trip already exists");
  auto blank = create_playlist(db(), " \u3000 ", "#000");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "playlist name is empty");
  // Names compare exactly: another case is another playlist.
  EXPECT_TRUE(create_playlist(db(), "road trip", "#000"));
}

TEST_F(PlaylistStatements, AdditionsGoAfterTheLastPositionAndGapsStay) {
  const auto playlist = create_playlist(db(), "p", "#000").value();
  std::vector<std::int64_t> songs;
  for (const char* path : {"/m/1", "/m/2", "/m/3", "/m/4"}) {
    songs.push_back(add_song({.path = path, .folder_id = folder_}));
  }
  EXPECT_TRUE(add_to_playlist(db(), playlist, songs[0]).value());
  EXPECT_TRUE(add_to_playlist(db(), playlist, songs[1]).value());
  EXPECT_TRUE(add_to_playlist(db(), playlist, songs[2]).value());
  // A song already in the playlist gives false, not an error, and keeps position 0 instead of
  // moving to the end.
  EXPECT_FALSE(add_to_playlist(db(), playlist, songs[0]).value());
  EXPECT_TRUE(remove_from_playlist(db(), playlist, songs[1]).value());
  EXPECT_FALSE(remove_from_playlist(db(), playlist, songs[1]).value());
  // Positions 0 and 2 are left, so the new entry gets 2 + 1 = 3. Using the number of entries would
  // give 2, which is taken.
  EXPECT_TRUE(add_to_playlist(db(), playlist, songs[3]).value());
  EXPECT_EQ(
      query_rows(db(), "SELECT song_id, position FROM playlist_songs ORDER BY position"),
      (std::vector<std::string>{std::to_string(songs[0]) + "|0", std::to_string(songs[2]) + "|2",
                                std::to_string(songs[3]) + "|3"}));
}

TEST_F(PlaylistStatements, UnknownSongOrPlaylistIsRefusedByTheSchema) {
  const auto playlist = create_playlist(db(), "p", "#000").value();
  const auto song = add_song({.path = "/m/1", .folder_id = folder_});
  // EXPECT_FALSE tests the result itself here, not a bool inside it: an id without a row is an
  // error, unlike a repeated song.
  EXPECT_FALSE(add_to_playlist(db(), playlist, 999));
  EXPECT_FALSE(add_to_playlist(db(), 999, song));
}

TEST_F(PlaylistStatements, DeletingAPlaylistOrASongDropsTheEntries) {
  const auto first = create_playlist(db(), "a", "#000").value();
  const auto second = create_playlist(db(), "b", "#000").value();
  const auto song = add_song({.path = "/m/1", .folder_id = folder_});
  const auto other = add_song({.path = "/m/2", .folder_id = folder_});
  ASSERT_TRUE(add_to_playlist(db(), first, song));
  ASSERT_TRUE(add_to_playlist(db(), second, song));
  ASSERT_TRUE(add_to_playlist(db(), second, other));
  EXPECT_TRUE(delete_playlist(db(), first).value());
  EXPECT_FALSE(delete_playlist(db(), first).value());
  // Three entries were added; the one in the first playlist went with it, which leaves the two of
  // the second.
  EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM playlist_songs"), 2);
  ASSERT_TRUE(delete_song(db(), song));
  EXPECT_EQ(query_rows(db(), "SELECT playlist_id, song_id FROM playlist_songs"),
            std::vector<std::string>{std::to_string(second) + "|" + std::to_string(other)});
}

TEST_F(PlaylistStatements, EntryOfAMissingSongComesBackWithIt) {
  const auto playlist = create_playlist(db(), "p", "#000").value();
  const auto song = add_song({.path = "/m/1", .folder_id = folder_});
  ASSERT_TRUE(add_to_playlist(db(), playlist, song));
  ASSERT_TRUE(mark_missing(db(), song, 1));
  // Marking a song missing only hides it from the list. Its playlist_songs row stays, so
  // mark_present brings the entry back without adding it again.
  EXPECT_TRUE(songs_in(db(), SongListKey::playlist(playlist)).value().empty());
  ASSERT_TRUE(mark_present(db(), song));
  EXPECT_EQ(songs_in(db(), SongListKey::playlist(playlist)).value().size(), 1u);
}

} // namespace
} // namespace tembro_library::store
