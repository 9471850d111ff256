/*
 * Drives the library's write requests and checks most of them twice: by the reply, and by the rows
 * found in the database file on a separate read-only connection. The fixture seeds a fresh file
 * and expects the library to settle as ready, and the table test repeats that by hand before each
 * case so that no case sees another's changes. The remaining tests cover what surrounds a request:
 * rollback after a failure or an exception, the event sent between commit and reply, a reply
 * nobody waits for, and a closed library.
 */
#include <tembro_library/actor/jobs.hpp>

#include "store_library_support.hpp"
#include "store_test_support.hpp"

#include <tembro_library/actor/library.hpp>
#include <tembro_library/reconcile/purge.hpp>
#include <tembro_library/store/playlists.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace tembro_library::actor {
namespace {

using store_test::query_rows;
using store_test::receive;
using store_test::receive_ok;
using store_test::TempDir;
using tembro_core::logging::Level;

std::string join(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (auto id : ids)
    text += (text.empty() ? "" : ",") + std::to_string(id);
  return "[" + text + "]";
}

std::string join(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& t : texts)
    text += (text.empty() ? "" : ",") + t;
  return "[" + text + "]";
}

// T has to be spelled out at each call: a lambda is not a std::function, so deduction from the
// second argument would fail.
template <class T>
std::string failed_or(const LibraryResult<T>& result,
                      const std::function<std::string(const T&)>& show) {
  if (!result) return "error: " + result.error().message();
  return show(*result);
}

std::string done(const LibraryResult<void>& result) {
  return result ? "ok" : "error: " + result.error().message();
}

store::ScannedSong scanned(std::string path, std::string title) {
  store::ScannedSong song;
  song.path = std::move(path);
  song.title = std::move(title);
  song.duration = 30;
  song.modified = 5;
  song.size = 6;
  return song;
}

class WriterRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    store_test::seed_small_library(dir_ / "library.db");
    library_.emplace(store_test::open_test_library(dir_ / "library.db"));
    ASSERT_EQ(store_test::settled_state(*library_).kind, OpenState::Kind::Ready);
  }
  void TearDown() override { library_->close().wait_blocking(); }

  // The rows as the committed file holds them, read on a connection of the test's own.
  std::vector<std::string> rows(std::string_view sql) {
    auto connection = db::Connection::open(dir_ / "library.db", db::OpenFlags::ReadOnly);
    // ASSERT macros need a function returning void, so a failed open is thrown instead and gtest
    // reports it as a failure of the test.
    if (!connection) throw std::runtime_error(connection.error().message());
    return query_rows(*connection, sql);
  }

  Library& library() { return *library_; }

  TempDir dir_;
  std::optional<Library> library_;
};

struct WriterCase {
  const char* name;
  std::function<std::string(Library&)> request; // sends it and shows the reply
  const char* reply;
  // Run after the reply has arrived. In check_rows the columns of a row are joined with "|" and
  // NULL is written out, as in "1|0".
  const char* check_sql;
  std::vector<std::string> check_rows;
};

TEST_F(WriterRequests, EachRequestAgainstTheSeededLibrary) {
  const WriterCase cases[] = {
      {"add a root inside a root changes nothing",
       [](Library& l) { return done(receive(l.send(jobs::add_root("/m/sub")))); },
       "ok",
       "SELECT path FROM watched_roots",
       {"/m"}},
      {"add a parent root replaces the root inside",
       [](Library& l) { return done(receive(l.send(jobs::add_root("/")))); },
       "ok",
       "SELECT path FROM watched_roots",
       {"/"}},
      {"unexclude lifts the covering exclusion only",
       [](Library& l) {
         // /x/y lies under the excluded /x, so /x is what gets lifted. The reply lists the
         // exclusions that remain, the same rows the query finds.
         return failed_or<std::vector<std::string>>(receive(l.send(jobs::unexclude_root("/x/y"))),
                                                    [](const auto& keys) { return join(keys); });
       },
       "[/m/sub/skip.mp3]",
       "SELECT path_key FROM excluded_paths",
       {"/m/sub/skip.mp3"}},
      {"mark missing keeps the earlier mark and skips unknown ids",
       [](Library& l) {
         // Only song 1 is newly marked. Song 3 keeps its mark of 50 and 999 has no row, so neither
         // is in the reply. The query compares with 50, so the expected rows need not hold the
         // value of song 1's new mark.
         return failed_or<std::vector<std::int64_t>>(
             receive(l.send(jobs::mark_missing({1, 3, 999}))),
             [](const auto& ids) { return join(ids); });
       },
       "[1]",
       "SELECT id, missing_since = 50 FROM songs WHERE missing_since IS NOT NULL ORDER BY id",
       {"1|0", "3|1"}},
      {"file changes: present again, stats, then moves",
       [](Library& l) {
         // Songs 3 and 2 are reported present, but only 3 was missing, so the reply is [3]. Song 1
         // gets mtime 7 and size 8; song 2 moves, which also rewrites the file name in its
         // search_key and leaves its mtime and size alone.
         return failed_or<std::vector<std::int64_t>>(
             receive(l.send(jobs::apply_file_changes({3, 2}, {{1, 7, 8}}, {{2, "/m/b2.mp3"}}))),
             [](const auto& ids) { return join(ids); });
       },
       "[3]",
       "SELECT id, file_path, folder_id, missing_since, file_mtime, file_size, search_key FROM "
       "songs WHERE id IN (1, 2, 3) ORDER BY id",
       {"1|/m/a.mp3|1|NULL|7|8|alpha\na\na.mp3", "2|/m/b2.mp3|1|NULL|11|101|beta\na\nb2.mp3",
        "3|/m/sub/c.mp3|2|NULL|NULL|NULL|c.mp3"}},
      {"purge deletes only missing songs, then empty groups",
       [](Library& l) {
         // Song 1 is present and survives although it was asked for. Song 3 goes together with its
         // playlist entry, and Lonely, left without songs by that, goes too.
         return failed_or<std::vector<std::int64_t>>(reconcile::purge_missing({3, 1}, l),
                                                     [](const auto& ids) { return join(ids); });
       },
       "[3]",
       "SELECT 'album ' || name FROM albums UNION ALL SELECT 'folder ' || path FROM folders "
       "UNION ALL SELECT 'entry ' || song_id FROM playlist_songs",
       {"album A", "folder /m", "folder /m/sub", "entry 1"}},
      {"prune albums counts the albums without songs",
       [](Library& l) {
         // Lonely has no present song but is kept: a missing song still counts as one here, so a
         // single album is deleted.
         return failed_or<std::int64_t>(receive(l.send(jobs::prune_albums())),
                                        [](auto n) { return std::to_string(n); });
       },
       "1",
       "SELECT name FROM albums ORDER BY id",
       {"A", "Lonely"}},
      {"prune groups deletes albums then folders without songs",
       [](Library& l) { return done(receive(l.send(jobs::prune_groups()))); },
       "ok",
       "SELECT path FROM folders UNION ALL SELECT name FROM albums",
       {"/m", "/m/sub", "A", "Lonely"}},
      {"index batch stores covers first and counts new and updated songs",
       [](Library& l) {
         // The cover h2 comes in the same batch as the song that refers to it, so the joined
         // accent colour shows that both were stored. Song 1 is found again by its path and
         // updated, giving 1+1.
         store::ScannedSong fresh = scanned("/m/new/n.mp3", "New");
         fresh.cover_hash = "h2";
         return failed_or<IndexCounts>(
             receive(l.send(jobs::index_batch({{"h2", "#222222", 2, 2}},
                                              {fresh, scanned("/m/a.mp3", "Alpha 2")}))),
             [](const IndexCounts& c) {
               return std::to_string(c.inserted) + "+" + std::to_string(c.updated);
             });
       },
       "1+1",
       "SELECT s.title, f.path, f.cover_hash, c.accent_color FROM songs s JOIN folders f ON "
       "f.id = s.folder_id LEFT JOIN covers c ON c.hash = s.cover_hash WHERE s.id = 1 OR "
       "s.title = 'New' ORDER BY s.id",
       {"Alpha 2|/m|NULL|NULL", "New|/m/new|h2|#222222"}},
      {"scanned batch relocates matched songs and upserts a taken path as a plain file",
       [](Library& l) {
         // Song 3 moves to a free path and keeps its id. The second entry names song 1, but
         // /m/b.mp3 belongs to song 2, so song 1 stays as it was and song 2 takes the new title;
         // nothing is inserted.
         std::vector<ScannedEntry> entries = {{3, scanned("/m/moved.mp3", "Moved")},
                                              {1, scanned("/m/b.mp3", "Beta read again")}};
         return failed_or<ScannedBatchOutcome>(receive(l.send(jobs::apply_scanned_batch(
                                                   {}, std::move(entries), {{3, "/m/sub/c.mp3"}}))),
                                               [](const ScannedBatchOutcome& o) {
                                                 std::string text = std::to_string(o.inserted);
                                                 for (const auto& m : o.moved) {
                                                   text += " " + m.earlier_path.string() + ">" +
                                                           m.new_path.string() + "#" +
                                                           std::to_string(m.song_id);
                                                 }
                                                 return text;
                                               });
       },
       "0 /m/sub/c.mp3>/m/moved.mp3#3",
       "SELECT id, file_path, title, missing_since FROM songs WHERE id IN (1, 2, 3) ORDER BY id",
       {"1|/m/a.mp3|Alpha|NULL", "2|/m/b.mp3|Beta read again|NULL", "3|/m/moved.mp3|Moved|NULL"}},
      {"delete playlist takes its entries",
       [](Library& l) { return done(receive(l.delete_playlist(1))); },
       "ok",
       "SELECT COUNT(*) FROM playlist_songs",
       {"0"}},
      {"add to playlist appends",
       [](Library& l) { return done(receive(l.add_to_playlist(1, 2))); },
       "ok",
       "SELECT song_id, position FROM playlist_songs WHERE playlist_id = 1 ORDER BY position",
       {"1|0", "3|1", "2|2"}},
      {"remove from playlist",
       [](Library& l) { return done(receive(l.remove_from_playlist(1, 1))); },
       "ok",
       "SELECT song_id FROM playlist_songs",
       {"3"}},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already opened a library for this test, and each round leaves one open. It has to
    // be closed before its directory is removed; the library of the last round is closed by
    // gtest's own call of TearDown().
    TearDown();
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    SetUp();
    EXPECT_EQ(c.request(library()), c.reply);
    EXPECT_EQ(rows(c.check_sql), c.check_rows);
  }
}

TEST_F(WriterRequests, FailureOfTheSecondStatementLeavesNoTraceOfTheFirst) {
  // Song 3 is marked present first; moving song 1 onto present song 2's path then fails.
  auto reply = receive(library().send(jobs::apply_file_changes({3}, {}, {{1, "/m/b.mp3"}})));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), LibraryErrorKind::Store);
  EXPECT_EQ(reply.error().message(), "another song already uses /m/b.mp3");
  // 50 is the seeded mark: had the first statement been committed on its own, this would be NULL.
  EXPECT_EQ(rows("SELECT missing_since FROM songs WHERE id = 3"), std::vector<std::string>{"50"});
  // The next request opens its own transaction as usual.
  EXPECT_TRUE(receive(library().send(jobs::mark_missing({2}))));
}

TEST_F(WriterRequests, FaultRollsBackAnswersPanickedAndTheWriterGoesOn) {
  store_test::LogCapture log;
  // Deletes inside the request's transaction and then throws, so the three playlists counted below
  // are there only if the writer rolled back.
  auto faulty = library().write([](db::Connection& connection) -> LibraryResult<void> {
    (void)connection.execute_batch("DELETE FROM playlists");
    throw std::runtime_error("disk gremlin");
  });
  auto reply = receive(std::move(faulty));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), LibraryErrorKind::Panicked);
  EXPECT_EQ(reply.error().message(), "library task panicked: disk gremlin");
  EXPECT_EQ(log.messages(Level::Error, "tembro_library::actor"),
            std::vector<std::string>{"library task panicked: disk gremlin"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM playlists"), std::vector<std::string>{"3"});

  auto next = library().write([](db::Connection& connection) -> LibraryResult<bool> {
    auto created = store::create_playlist(connection, "After", "#000");
    if (!created) return tl::unexpected(LibraryError(std::move(created.error())));
    // SQLite is out of autocommit mode while a transaction is open, so the reply is true when the
    // writer began one for this request.
    return !connection.is_autocommit();
  });
  EXPECT_EQ(receive_ok(std::move(next)), true); // ran inside its own fresh transaction
  EXPECT_EQ(rows("SELECT COUNT(*) FROM playlists"), std::vector<std::string>{"4"});
}

TEST_F(WriterRequests, EventIsBroadcastAfterTheCommitAndBeforeTheReply) {
  auto events = library().subscribe();
  // Song 2 is not in playlist 2's list yet, song 1 is in playlist 1: the second changes
  // nothing and still tells the subscribers.
  const std::pair<std::int64_t, std::int64_t> additions[] = {{2, 2}, {1, 1}};
  for (const auto& [playlist, song] : additions) {
    ASSERT_TRUE(receive(library().add_to_playlist(playlist, song)));
    // Already queued when the reply arrives; the open's Ready may come first.
    auto event = events.try_recv();
    while (event && std::holds_alternative<LibraryEvent::Ready>(event->value)) {
      event = events.try_recv();
    }
    // try_recv() does not wait, so an event sent only after the reply could be absent here.
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<LibraryEvent::PlaylistsChanged>(event->value));
  }
  // A failed request sends nothing.
  ASSERT_FALSE(receive(library().add_to_playlist(1, 999)));
  // Nothing is left after the events taken above, so an event from the failed request would be
  // found here.
  EXPECT_EQ(events.try_recv().error(), base::RecvError::Empty);
}

// The Reply is destroyed at the end of the inner block without being waited for; the delete of
// playlist 3 must still reach the file.
TEST_F(WriterRequests, DroppedReceiverStillCommits) {
  { auto ignored = library().delete_playlist(3); }
  // The writer runs requests in order: once this answers, the first has run.
  ASSERT_TRUE(receive(library().send(jobs::prune_albums())));
  EXPECT_EQ(rows("SELECT name FROM playlists ORDER BY id"),
            (std::vector<std::string>{"Zoë", "zoe"}));
}

TEST(WriterRequestsClosed, EmptyPurgeNeverReachesTheWriter) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  // With the library closed, a purge that has to send a request fails with Closed. The empty list
  // succeeds, so it returned before sending; the list with id 1 shows the other outcome.
  library.close().wait_blocking();
  EXPECT_EQ(reconcile::purge_missing({}, library).value(), std::vector<std::int64_t>{});
  auto queued = reconcile::purge_missing({1}, library);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind(), LibraryErrorKind::Closed);
}

} // namespace
} // namespace tembro_library::actor
