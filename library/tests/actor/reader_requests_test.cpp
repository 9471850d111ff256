/*
 * Sends read requests to a Library over a database file and compares each answer, turned into one
 * line of text, with the text expected. The show() overloads and shown() do that turning, so one
 * table can hold requests with different reply types. The table's tests share a single seeded
 * library, opened before the suite and closed after it, which works because those requests only
 * read. The other tests each open their own database, to look at paging, at a row that does not
 * convert and at a callback that throws.
 */
#include <tembro_library/actor/library.hpp>

#include "store_library_support.hpp"
#include "store_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tembro_library::actor {
namespace {

using store_test::receive;
using store_test::receive_ok;
using store_test::TempDir;

std::string show(const std::optional<tembro_core::Song>& song) {
  return song ? song->filename : "none";
}

std::string show(const std::vector<tembro_core::Song>& songs) {
  std::string text;
  for (const auto& song : songs)
    text += (text.empty() ? "" : ",") + song.filename;
  return "[" + text + "]";
}

// Each row reads name:count, so two rows give "[empty:0,m:2]"; the order is the one received,
// which lets the expected text check sorting too.
std::string show(const std::vector<store::CategoryRow>& rows) {
  std::string text;
  for (const auto& row : rows) {
    text += (text.empty() ? "" : ",") + row.name + ":" + std::to_string(row.song_count);
  }
  return "[" + text + "]";
}

// Waits for the reply and hands its value to show_value, which runs on success only. A failure
// turns into text as well, so it appears as a plain mismatch against the expected string instead
// of ending the table early.
template <class T, class F> std::string shown(Reply<T> reply, F show_value) {
  LibraryResult<T> result = receive(std::move(reply));
  if (!result) return "error: " + result.error().message();
  return show_value(*result);
}

class ReaderRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    store_test::seed_small_library(*dir_ / "library.db");
    library_ = new Library(store_test::open_test_library(*dir_ / "library.db"));
  }
  static void TearDownTestSuite() {
    // close() is waited for before the Library is deleted, and the directory object goes last
    // because the library's file lies in it.
    library_->close().wait_blocking();
    delete library_;
    delete dir_;
  }
  static Library& library() { return *library_; }

  static inline TempDir* dir_ = nullptr;
  static inline Library* library_ = nullptr;
};

struct ReaderCase {
  const char* name;
  std::function<std::string()> request;
  const char* expected;
};

TEST_F(ReaderRequests, EachRequestAgainstTheSeededLibrary) {
  Library& l = library();
  // An overloaded name cannot be deduced as a template argument; this generic lambda picks the
  // show() overload once the value's type is known, an optional song or a list of songs.
  const auto song_of = [](const auto& value) { return show(value); };
  const ReaderCase cases[] = {
      {"song by id", [&] { return shown(l.song(store::SongKey::id(1)), song_of); }, "a.mp3"},
      {"a missing song is not found", [&] { return shown(l.song(store::SongKey::id(3)), song_of); },
       "none"},
      {"song by path", [&] { return shown(l.song(store::SongKey::path("/m/b.mp3/")), song_of); },
       "b.mp3"},
      {"songs by paths skip what is not present",
       [&] {
         // Asked for 2, an unknown path, 1 and 3: the answer keeps the order of the request, b.mp3
         // before a.mp3, and drops the unknown path and song 3, which is marked missing.
         return shown(l.songs_by_paths({store::SongKey::id(2), store::SongKey::path("/nowhere"),
                                        store::SongKey::id(1), store::SongKey::id(3)}),
                      song_of);
       },
       "[b.mp3,a.mp3]"},
      {"songs of an album",
       [&] { return shown(l.songs_in(store::SongListKey::album(1)), song_of); }, "[a.mp3,b.mp3]"},
      {"songs of a folder leave the missing out",
       [&] { return shown(l.songs_in(store::SongListKey::folder(2)), song_of); }, "[d.mp3]"},
      {"songs of a playlist",
       [&] { return shown(l.songs_in(store::SongListKey::playlist(1)), song_of); }, "[a.mp3]"},
      {"categories leave out albums without present songs",
       [&] {
         // Folders stay in the list with a count of 0, as empty does, while an album with no
         // present song is left out; Lonely is therefore absent here.
         return shown(l.categories(), [](const store::Categories& c) {
           return show(c.albums) + " " + show(c.folders);
         });
       },
       "[A:2] [empty:0,m:2,sub:1]"},
      {"albums alone, as in the categories",
       [&] { return shown(l.albums(), [](const auto& rows) { return show(rows); }); }, "[A:2]"},
      {"folders alone, sorted, as in the categories",
       [&] { return shown(l.folders(), [](const auto& rows) { return show(rows); }); },
       "[empty:0,m:2,sub:1]"},
      {"one album without present songs still comes back",
       [&] {
         return shown(l.category(store::SongListKey::album(2)), [](const auto& row) {
           return row ? row->name + ":" + std::to_string(row->song_count) : "none";
         });
       },
       "Lonely:0"},
      {"unknown category",
       [&] {
         return shown(l.category(store::SongListKey::playlist(99)),
                      [](const auto& row) { return row ? row->name : "none"; });
       },
       "none"},
      {"playlists by folded name, equal keys in query order",
       [&] { return shown(l.playlists(), [](const auto& rows) { return show(rows); }); },
       "[Alpha:0,Zoë:1,zoe:0]"},
      {"lyrics of a missing song",
       [&] {
         // Song 3 has a row even though it is missing, so the outer optional is set and its two
         // empty texts each give "-". Id 99 further down has no row and gives "none".
         return shown(l.lyrics(3), [](const auto& texts) {
           return texts ? std::string(texts->lyrics ? *texts->lyrics : "-") +
                              (texts->timeline ? *texts->timeline : "-")
                        : "none";
         });
       },
       "--"},
      {"lyrics",
       [&] {
         return shown(l.lyrics(1), [](const auto& texts) { return texts->lyrics.value_or("-"); });
       },
       "la"},
      {"lyrics of no song",
       [&] {
         return shown(l.lyrics(99), [](const auto& texts) { return texts ? "some" : "none"; });
       },
       "none"},
      {"roots",
       [&] { return shown(l.roots(), [](const auto& roots) { return roots.at(0).string(); }); },
       "/m"},
      {"excluded keys",
       [&] {
         return shown(l.excluded_keys(), [](auto keys) {
           std::sort(keys.begin(), keys.end());
           return keys.at(0) + " " + keys.at(1);
         });
       },
       "/m/sub/skip.mp3 /x"},
      {"song files include missing songs",
       [&] {
         return shown(l.song_files(), [](const auto& files) {
           return std::to_string(files.size()) + " " + std::to_string(*files.at(0).file_size);
         });
       },
       "4 100"},
      {"untagged count",
       [&] { return shown(l.untagged_count(), [](auto n) { return std::to_string(n); }); }, "1"},
      {"untagged page",
       [&] {
         return shown(l.untagged_page(0), [](const auto& page) {
           return std::to_string(page.size()) + " " + page.at(0).file_path.string();
         });
       },
       "1 /m/sub/d.mp3"},
      {"untagged page past the last id",
       [&] {
         // The argument is the last id already seen, and rows start after it. The only untagged
         // song is the fourth, so nothing follows and the page is empty rather than an error.
         return shown(l.untagged_page(4),
                      [](const auto& page) { return std::to_string(page.size()); });
       },
       "0"},
      {"stored cover",
       [&] { return shown(l.cover_exists("h1"), [](bool b) { return b ? "yes" : "no"; }); }, "yes"},
      {"cover not stored",
       [&] { return shown(l.cover_exists("nope"), [](bool b) { return b ? "yes" : "no"; }); },
       "no"},
      {"path of a present song",
       [&] {
         return shown(l.song_ref_for_path("/m/a.mp3"), [](const tembro_core::queue::SongRef& r) {
           return r.is_library() ? "library " + std::to_string(*r.library_id()) : "external";
         });
       },
       "library 1"},
      {"a path with dots is keyed as written out",
       [&] {
         // "." is dropped and ".." takes away the part before it: /m/sub/.././a.mp3 becomes
         // /m/a.mp3, the path of song 1.
         return shown(
             l.song_ref_for_path("/m/sub/.././a.mp3"), [](const tembro_core::queue::SongRef& r) {
               return r.is_library() ? "library " + std::to_string(*r.library_id()) : "external";
             });
       },
       "library 1"},
      {"song by a path with dots",
       [&] { return shown(l.song(store::SongKey::path("/x/../m/./b.mp3")), song_of); }, "b.mp3"},
      {"a path that climbs out of the root is not under it",
       [&] { return shown(l.song(store::SongKey::path("/m/../b.mp3")), song_of); }, "none"},
      {"path of a missing song is outside the library",
       [&] {
         // Song 3 still has a row, yet while it is missing its path yields an external reference
         // that carries the path itself.
         return shown(
             l.song_ref_for_path("/m/sub/c.mp3"), [](const tembro_core::queue::SongRef& r) {
               return r.is_library() ? "library" : "external " + r.external_path()->string();
             });
       },
       "external /m/sub/c.mp3"},
      {"snapshot",
       [&] {
         auto snapshot = l.snapshot_blocking();
         if (!snapshot) return "error: " + snapshot.error().message();
         const auto& missing = snapshot->at(2);
         // Reads as four rows, the third missing since 50, the fourth without its tags read, and
         // the first lasting 61.5, which std::to_string prints with six decimals.
         return std::to_string(snapshot->size()) + " " + std::to_string(*missing.missing_since) +
                " " + (snapshot->at(3).tags_read ? "read" : "unread") + " " +
                std::to_string(snapshot->at(0).duration);
       },
       "4 50 unread 61.500000"},
      {"cover hashes",
       [&] {
         auto hashes = l.cover_hashes_blocking();
         return hashes ? std::to_string(hashes->size()) + " " + *hashes->begin()
                       : "error: " + hashes.error().message();
       },
       "1 h1"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(), c.expected);
  }
}

TEST(ReaderRequestsPaging, UntaggedSongsComeInPagesOfAHundred) {
  TempDir dir;
  {
    // The inner block ends the seeding connection before the library opens the same file.
    db::Connection connection = store_test::open_library(dir / "library.db");
    // The recursion adds rows while i is below 260, so ids run from 1 to 260. CASE without ELSE
    // leaves tags_read_at NULL except at multiples of 26: 260 / 26 = 10 tagged songs and 250
    // untagged.
    store_test::exec(connection,
                     "INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 260)"
                     "INSERT INTO songs (id, folder_id, file_path, path_key, filename, duration, "
                     "tags_read_at) SELECT i, 1, '/m/' || i, '/m/' || i, i, 1, "
                     "CASE WHEN i % 26 = 0 THEN 1 END FROM n");
  }
  Library library = store_test::open_test_library(dir / "library.db");
  EXPECT_EQ(receive_ok(library.untagged_count()), 250);
  std::vector<std::size_t> sizes;
  std::int64_t after = 0;
  for (;;) {
    const auto page = receive_ok(library.untagged_page(after));
    // Recorded before the emptiness test, so the final empty page counts too: 100, 100, 50, 0.
    sizes.push_back(page.size());
    if (page.empty()) break;
    // The last id of a page becomes the start of the next one, which would skip or repeat songs if
    // it were not the highest id on the page.
    ASSERT_TRUE(std::is_sorted(page.begin(), page.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    after = page.back().id;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 0}));
  library.close().wait_blocking();
}

TEST(ReaderRequestsFailures, RowThatDoesNotConvertFailsTheSnapshot) {
  TempDir dir;
  {
    db::Connection connection = store_test::open_library(dir / "library.db");
    // SQLite keeps 'long' as text when a numeric column cannot convert it, so the insert succeeds
    // and the row fails only when it is read as a number.
    store_test::exec(connection,
                     "INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');"
                     "INSERT INTO songs (folder_id, file_path, path_key, filename, duration) "
                     "VALUES (1, '/m/a', '/m/a', 'a', 'long')");
  }
  Library library = store_test::open_test_library(dir / "library.db");
  auto snapshot = library.snapshot_blocking();
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().kind(), LibraryErrorKind::Sqlite);
  // A store statement's failure comes as Store.
  auto songs = receive(library.songs_in(store::SongListKey::folder(1)));
  ASSERT_FALSE(songs);
  EXPECT_EQ(songs.error().kind(), LibraryErrorKind::Store);
  library.close().wait_blocking();
}

TEST(ReaderRequestsFailures, FaultInAReadIsAnsweredAndTheReaderGoesOn) {
  TempDir dir;
  store_test::LogCapture log;
  Library library = store_test::open_test_library(dir / "library.db");
  // An int does not derive from std::exception, so there is no what() text to quote and the
  // message ends in "unknown panic".
  auto faulty = library.read([](db::Connection&) -> LibraryResult<int> { throw 42; });
  auto result = receive(std::move(faulty));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "library task panicked: unknown panic");
  EXPECT_TRUE(receive(library.roots()));
  EXPECT_EQ(log.messages(tembro_core::logging::Level::Error, "tembro_library::actor"),
            std::vector<std::string>{"library task panicked: unknown panic"});
  library.close().wait_blocking();
}

} // namespace
} // namespace tembro_library::actor
