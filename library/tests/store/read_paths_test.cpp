// The card lists and the search read faster than their plain statements, with the same
// rows in the same order: each is compared with the plain statement on one seeded
// library, before and after the read indexes exist, and the search again after another
// connection changed what it must find.
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/songs.hpp>

#include "store_test_support.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

namespace tembro_library::store {
namespace {

std::string opt(const std::optional<std::string>& text) {
  return text ? *text : "-";
}
template <class T> std::string opt(const std::optional<T>& number) {
  return number ? std::to_string(*number) : "-";
}

std::vector<std::string> shown(const StoreResult<std::vector<tembro_core::Song>>& songs) {
  EXPECT_TRUE(songs.has_value()) << songs.error().message();
  std::vector<std::string> lines;
  if (!songs) return lines;
  for (const tembro_core::Song& s : *songs) {
    lines.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", *s.id.library_id(),
                                opt(s.title), opt(s.artist), opt(s.album), opt(s.album_artist),
                                opt(s.album_id), opt(s.folder_id), s.file_path.string(), s.filename,
                                s.duration, opt(s.track_no), opt(s.disc_no), opt(s.cover_hash)));
  }
  return lines;
}

class ReadPaths : public store_test::StoreFixture {
 protected:
  // Folders with present songs, with only missing ones and with none; albums likewise;
  // search keys of a few words so that many songs share words, lines and whole keys.
  void SetUp() override {
    static const char* const kWords[] = {"rain", "mưa", "love", "night", "đêm", "sky", "rainbow"};
    std::vector<std::int64_t> folders, albums;
    for (int i = 0; i < 30; ++i)
      folders.push_back(add_folder(fmt::format("/m/f{}", i), fmt::format("F{}", i % 7)));
    for (int i = 0; i < 25; ++i)
      albums.push_back(add_album(fmt::format("A{}", i % 9), fmt::format("g{}", i)));
    store_test::exec(db(), "INSERT INTO covers (hash, accent_color) VALUES ('c1', '#010203')");
    store_test::exec(db(), "UPDATE albums SET cover_hash = 'c1' WHERE id % 3 = 0");
    store_test::exec(db(), "UPDATE folders SET cover_hash = 'c1' WHERE id % 4 = 0");
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int i = 0; i < 1200; ++i) {
      SongSeed song;
      song.path = fmt::format("/m/f{}/{}.mp3", i % 27, i);
      song.folder_id = folders[static_cast<std::size_t>(i % 27)];
      // Folders 24 to 26 and albums 20 to 22 end up with missing songs only.
      const bool gone = i % 27 >= 24 || next() % 10 == 0;
      if (i % 11 != 0) song.album_id = albums[static_cast<std::size_t>(i % 23)];
      if (song.album_id && i % 23 >= 20) song.missing_since = 5;
      if (gone) song.missing_since = 5;
      song.title = fmt::format("{} {}", kWords[next() % 7], kWords[next() % 7]);
      song.search_key = fmt::format("{}\n{}\n{}.mp3", *song.title, kWords[next() % 7], i % 50);
      add_song(song);
    }
  }
};

TEST_F(ReadPaths, CardListsAreTheRowsOfThePlainStatements) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with the read indexes" : "without them");
    if (indexed) {
      ASSERT_TRUE(add_read_indexes(db()).has_value());
    }
    const auto plain_albums = albums(db(), std::nullopt);
    const auto plain_folders = folders(db(), std::nullopt);
    ASSERT_TRUE(plain_albums && plain_folders);
    ASSERT_GT(plain_albums->size(), 10u);
    EXPECT_EQ(all_albums(db()).value(), *plain_albums);
    EXPECT_EQ(all_folders(db()).value(), *plain_folders);
    Categories sorted = categories(db()).value();
    std::vector<CategoryRow> expected_albums = *plain_albums, expected_folders = *plain_folders;
    sort_by_name(expected_albums);
    sort_by_name(expected_folders);
    EXPECT_EQ(sorted.albums, expected_albums);
    EXPECT_EQ(sorted.folders, expected_folders);
  }
  // Adding them again changes nothing.
  EXPECT_TRUE(add_read_indexes(db()).has_value());
}

// A file an earlier version opened has the songs by folder with missing_since; the
// present songs by folder and album take its place, so a song written updates as many
// indexes as before, and the card lists read that index alone.
TEST_F(ReadPaths, ReadIndexesReplaceTheEarlierFolderIndex) {
  store_test::exec(db(),
                   "CREATE INDEX idx_songs_folder_present ON songs(folder_id, missing_since)");
  ASSERT_TRUE(add_read_indexes(db()).has_value());
  const auto indexes = [&] {
    return store_test::query_rows(db(),
                                  "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                  "tbl_name = 'songs' AND name LIKE 'idx_songs_%' ORDER BY name");
  };
  const std::vector<std::string> added = indexes();
  EXPECT_EQ(std::count(added.begin(), added.end(), "idx_songs_folder_present"), 0);
  EXPECT_EQ(std::count(added.begin(), added.end(), "idx_songs_present_pairs"), 1);
  const std::vector<std::string> plan = store_test::query_rows(
      db(), "EXPLAIN QUERY PLAN SELECT folder_id, album_id, COUNT(*) FROM songs WHERE "
            "missing_since IS NULL GROUP BY folder_id, album_id ORDER BY folder_id, album_id");
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan.back().find("COVERING INDEX idx_songs_present_pairs"), std::string::npos)
      << plan.back();
  ASSERT_TRUE(add_read_indexes(db()).has_value());
  EXPECT_EQ(indexes(), added);
}

TEST_F(ReadPaths, SearchFindsTheRowsOfThePlainStatementAndSeesOtherConnectionsCommit) {
  ASSERT_TRUE(add_read_indexes(db()).has_value());
  auto reader = db::Connection::open(dir_ / "library.db", db::OpenFlags::ReadOnly);
  ASSERT_TRUE(reader.has_value());
  const std::pair<const char*, std::uint64_t> queries[] = {
      {"rain", 50}, {"rain", 3}, {"RAIN", 2000},  {"Mưa", 50},    {"love\nn", 50},
      {"y\n", 10},  {".mp3", 7}, {"đêm sky", 50}, {"absent", 50}, {"a", 1},
  };
  const auto compare_all = [&] {
    for (const auto& [query, limit] : queries) {
      SCOPED_TRACE(fmt::format("{} / {}", query, limit));
      const auto expected = shown(search_songs_by_statement(*reader, query, limit));
      EXPECT_EQ(shown(search_songs(*reader, query, limit)), expected);
      // The writing connection always runs the statement.
      EXPECT_EQ(shown(search_songs(db(), query, limit)), expected);
    }
  };
  compare_all();
  ASSERT_FALSE(shown(search_songs(*reader, "rain", 50)).empty());
  // Another connection commits: the kept keys are read again.
  store_test::exec(db(), "UPDATE songs SET missing_since = 9 WHERE id % 5 = 0");
  store_test::exec(db(), "UPDATE songs SET search_key = 'zzz rain' WHERE id % 7 = 0");
  store_test::exec(db(), "UPDATE songs SET missing_since = NULL WHERE id % 13 = 0");
  compare_all();
  EXPECT_EQ(shown(search_songs(*reader, "zzz", 2000)).size(),
            shown(search_songs_by_statement(*reader, "zzz", 2000)).size());
}

// After each commit of this process the kept keys are brought up to date from the rows
// it changed, and give what the statement gives, without reading every key again: songs
// added, keys changed, songs gone missing and back, deleted one by one and with their
// folder, several changes in one transaction and a transaction rolled back. A commit of
// another process makes them read every key again.
TEST_F(ReadPaths, KeptKeysFollowEachCommitAsTheStatementSeesIt) {
  auto reader = db::Connection::open(dir_ / "library.db", db::OpenFlags::ReadOnly);
  ASSERT_TRUE(reader.has_value());
  const std::pair<const char*, std::uint64_t> queries[] = {
      {"rain", 50}, {"rain", 2000}, {"mưa", 50}, {"new", 50}, {"zzz", 2000}, {"sky\n", 10}};
  const auto compare_all = [&](const std::string& step) {
    for (const auto& [query, limit] : queries) {
      SCOPED_TRACE(fmt::format("{}: {} / {}", step, query, limit));
      EXPECT_EQ(shown(search_songs(*reader, query, limit)),
                shown(search_songs_by_statement(*reader, query, limit)));
    }
  };
  compare_all("first read");
  const std::uint64_t reloads = search_key_reloads();

  const std::int64_t folder = add_folder("/m/new", "New");
  for (int i = 0; i < 5; ++i) {
    SongSeed song;
    song.path = fmt::format("/m/new/{}.mp3", i);
    song.folder_id = folder;
    song.title = fmt::format("new rain {}", i);
    song.search_key = fmt::format("new rain {}\nsky\n{}.mp3", i, i);
    add_song(song);
  }
  compare_all("songs added");
  const struct {
    const char* step;
    const char* sql;
  } steps[] = {
      {"keys changed", "UPDATE songs SET search_key = 'zzz mưa' WHERE id % 17 = 0"},
      {"gone missing",
       "UPDATE songs SET missing_since = 9 WHERE id % 19 = 0 AND missing_since IS NULL"},
      {"back again", "UPDATE songs SET missing_since = NULL WHERE id % 38 = 0"},
      {"deleted", "DELETE FROM songs WHERE id % 23 = 0"},
      {"folder deleted", "DELETE FROM folders WHERE path = '/m/new'"},
      {"one transaction", "BEGIN; UPDATE songs SET search_key = 'zzz' WHERE id % 29 = 0; "
                          "DELETE FROM songs WHERE id % 31 = 0; "
                          "UPDATE songs SET search_key = 'zzz again' WHERE id % 31 = 1; COMMIT"},
      {"rolled back", "BEGIN; UPDATE songs SET search_key = 'gone' WHERE id % 2 = 0; ROLLBACK"},
  };
  for (const auto& step : steps) {
    store_test::exec(db(), step.sql);
    compare_all(step.step);
  }
  EXPECT_TRUE(shown(search_songs(*reader, "new", 50)).empty());
  EXPECT_EQ(search_key_reloads(), reloads);

  // Another process's commit: a connection that is none of ours.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "library.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE songs SET search_key = 'zzz other' WHERE id % 37 = 0",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  compare_all("another process");
  EXPECT_EQ(search_key_reloads(), reloads + 1);
}

} // namespace
} // namespace tembro_library::store
