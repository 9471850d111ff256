/*
 * Runs the whole reconcile pass on a library with song files on disk, and tests expired_missing()
 * and root_for_path() on scans made by hand. The fixture indexes files, adds root rows and starts
 * a pass; in between, the tests change the disk or the songs table, then check the reply, the rows
 * and the events. Songs are indexed before their files are removed, since a song has to be in the
 * library to go missing. Where the setup writes to the library, the test subscribes after it, so
 * that drain() returns what the pass itself sent.
 */
#include <tembro_library/reconcile/reconcile_pass.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/reconcile/walk_root.hpp>

#include "../e2e/scan_fixtures.hpp"

namespace tembro_library::reconcile {
namespace {

namespace fs = std::filesystem;
using actor::LibraryEvent;
using scan_fixtures::SongRecipe;

// A fixed time in milliseconds lets the tests land exactly on the purge limit.
constexpr std::int64_t kNow = 1'800'000'000'000;

// The key has to come from key_of(), because the root, the exclusions and the seen keys it is
// compared with are made the same way.
SnapshotSong missing_song(std::int64_t id, const fs::path& path, std::int64_t since) {
  SnapshotSong song;
  song.id = id;
  song.file_path = path;
  song.path_key = key_of(path);
  song.missing_since = since;
  return song;
}

TEST(ExpiredMissing, SelectsSongsGoneForThirtyDaysAndStillGone) {
  store_test::TempDir dir;
  const fs::path root = dir / "root";
  scan_fixtures::write_bytes(root / "back.mp3", {1});
  scan_fixtures::write_bytes(root / "unlisted.txt", {1});
  // Songs 1 and 2 sit on both sides of the limit: gone for exactly kPurgeAfterMillis is expired,
  // one millisecond less is not. Songs 3 to 7 have been gone twice as long as needed, so age
  // cannot be what spares them; each has its own reason.
  const Snapshot snapshot = {
      missing_song(1, root / "exactly.mp3", kNow - kPurgeAfterMillis),
      missing_song(2, root / "almost.mp3", kNow - kPurgeAfterMillis + 1),
      missing_song(3, root / "back.mp3", kNow - 2 * kPurgeAfterMillis), // the scan found it
      missing_song(4, root / "locked" / "x.mp3",
                   kNow - 2 * kPurgeAfterMillis), // under a failed folder
      missing_song(5, root / "private" / "y.mp3", kNow - 2 * kPurgeAfterMillis), // excluded
      missing_song(6, root / "unlisted.txt", kNow - 2 * kPurgeAfterMillis), // on disk, not scanned
      missing_song(7, dir / "other" / "z.mp3", kNow - 2 * kPurgeAfterMillis), // another root
      missing_song(8, root / "ancient.mp3", std::numeric_limits<std::int64_t>::min()),
      missing_song(9, root / "future.mp3", std::numeric_limits<std::int64_t>::max()),
  };
  // Song 10 has no file either, but it was not marked missing, so there is no time to count the
  // thirty days from.
  SnapshotSong present = missing_song(10, root / "present_gone.mp3", 0);
  present.missing_since.reset();
  Snapshot with_present = snapshot;
  with_present.push_back(present);

  DiskScan scan;
  scan.entries = {ScanEntry{root / "back.mp3", 1, 0}};
  scan.errors = {{root / "locked", "Permission denied"}};
  const std::vector<std::int64_t> expired =
      expired_missing(with_present, kNow, key_of(root), {key_of(root / "private")},
                      {key_of(root / "back.mp3")}, scan);
  // The extreme times guard against overflow. Subtracting song 8's time from kNow would leave the
  // signed 64-bit range, and so would adding the limit to song 9's, yet the first must count as
  // long gone and the second as not yet due.
  EXPECT_EQ(expired, (std::vector<std::int64_t>{1, 8}));
}

// The root matches "/music/" despite the trailing slash. The error of "/music/sub" comes first in
// the list and is still passed over, and a folder without an error of its own gives nullopt.
TEST(RootForPath, FindsOnlyTheErrorOfTheScannedFolderItself) {
  DiskScan scan;
  scan.errors = {{"/music/sub", "Permission denied"}, {"/music/", "not a directory"}};
  EXPECT_EQ(root_for_path(scan, "/music"), (PathError{"/music/", "not a directory"}));
  EXPECT_EQ(root_for_path(scan, "/music/other"), std::nullopt);
}

class ReconcilePass : public ::testing::Test {
 protected:
  const actor::Library& library() const { return scan_.library(); }

  void add_root_row(const fs::path& root) const {
    // Waiting for the reply makes sure the row is stored before a pass reads the roots.
    ASSERT_TRUE(actor::reply_blocking(library().send(actor::jobs::add_root(root))).has_value());
  }
  void index(std::vector<fs::path> files) const {
    indexer::IndexReply reply = indexer::add_files(library(), std::move(files));
    auto result = reply.recv_timeout(std::chrono::seconds(60));
    // Two layers can fail: the outer value is empty when no reply came within 60 seconds, the
    // inner one when indexing itself failed.
    ASSERT_TRUE(result.has_value() && result->has_value());
  }
  ReconcileResult reconcile() const {
    ReconcileReply reply = indexer::start_reconcile(library());
    auto result = reply.recv_timeout(std::chrono::seconds(60));
    // ASSERT macros return without a value and so cannot be used in this function. A reply that
    // did not come is recorded as a failure and turned into an error, so the caller still has a
    // result to look at.
    EXPECT_TRUE(result.has_value()) << "no reply";
    if (!result) return tl::unexpected(ScanError(LibraryError::closed()));
    return std::move(*result);
  }

  scan_fixtures::ScanLibrary scan_;
};

// A crash between copying a song and renaming the copy over it leaves the copy; the pass
// run when the library opens takes it away, but never the copy a running save holds.
TEST_F(ReconcilePass, CopiesAnInterruptedSaveLeftAreSweptAndOneInUseStays) {
  const fs::path root = scan_.music();
  const fs::path song = scan_fixtures::make_song(root / "a.mp3", SongRecipe{.title = "A"});
  const fs::path stale = root / "a.mp3.tembro-tmp";
  const fs::path deep = root / "deeper" / "b.flac.tembro-tmp";
  const fs::path held = root / "c.ogg.tembro-tmp";
  const fs::path other = root / "notes.txt.tembro-tmp";
  fs::create_directories(deep.parent_path());
  for (const fs::path& p : {stale, deep, held, other})
    scan_fixtures::write_bytes(p, {1, 2, 3});
  // A flock belongs to the open file description, so a lock taken through this descriptor stands
  // in the way of other openings of the file, even in the same process. That lets the test play
  // the running save.
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  add_root_row(root);

  // The lock must last until the pass has replied. It is released before the first ASSERT that
  // could leave the test early, so the descriptor does not leak.
  const ReconcileResult result = reconcile();
  ::close(lock);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other)); // not a song's copy
  EXPECT_TRUE(fs::exists(song));
  // The song was not indexed beforehand, so the one row shows that the pass added a.mp3 and took
  // none of the copies for a song.
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs"), 1);
}

TEST_F(ReconcilePass, NoRootsGiveAnEmptyReportAndNoEvent) {
  auto events = library().subscribe();
  const ReconcileResult result = reconcile();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, SyncReport{});
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(ReconcilePass, UnreadableAndOfflineRootsAreLeftAloneHoweverLongTheirSongsAreGone) {
  const fs::path file_root = scan_.dir() / "not_a_folder.mp3";
  scan_fixtures::write_bytes(file_root, {1});
  const fs::path offline = scan_.dir() / "unplugged";
  const fs::path song = scan_fixtures::make_song(offline / "a.mp3", SongRecipe{.title = "A"});
  // The song must be on record. An empty root counts as offline only while the library holds songs
  // there; otherwise it would pass for an empty folder that is online.
  index({song});
  fs::remove(song); // the folder stays, empty, like an unmounted drive's mount point
  scan_.exec("UPDATE songs SET missing_since = 1"); // missing for decades
  add_root_row(file_root);
  add_root_row(offline);

  auto events = library().subscribe();
  const ReconcileResult result = reconcile();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->roots.size(), 2u);
  // Roots come in path order.
  EXPECT_EQ(result->roots[0],
            (std::pair<fs::path, RootOutcome>{file_root, RootSkipped{"not a directory"}}));
  EXPECT_EQ(result->roots[1], (std::pair<fs::path, RootOutcome>{offline, RootOffline{}}));
  // With missing_since at 1 the song is far past the limit, and its file really is gone. That it
  // stays shows that an offline root is left out of the purge as well as the marking.
  EXPECT_TRUE(result->purged.empty());
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs"), 1);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(ReconcilePass, PurgesSongsMissingThirtyDaysAndMarksNewlyGoneOnes) {
  const fs::path root = scan_.music();
  const fs::path old_gone = scan_fixtures::make_song(root / "old.mp3", SongRecipe{.title = "Old"});
  const fs::path new_gone =
      scan_fixtures::make_song(root / "new.flac", SongRecipe{.title = "New", .frequency = 500});
  const fs::path stays =
      scan_fixtures::make_song(root / "stays.ogg", SongRecipe{.title = "Stays", .frequency = 600});
  index({old_gone, new_gone, stays});
  add_root_row(root);
  const std::int64_t old_id = *scan_.number("SELECT id FROM songs WHERE title = 'Old'");
  const std::int64_t new_id = *scan_.number("SELECT id FROM songs WHERE title = 'New'");
  fs::remove(old_gone);
  fs::remove(new_gone);
  // Only the old song gets a time far in the past. The new one is still unmarked, so the same pass
  // purges one and merely marks the other.
  scan_.exec("UPDATE songs SET missing_since = 1000 WHERE title = 'Old'");

  auto events = library().subscribe();
  const ReconcileResult result = reconcile();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->purged, std::vector<std::int64_t>{old_id});
  EXPECT_EQ(result->marked_missing, std::vector<std::int64_t>{new_id});
  EXPECT_EQ(result->unchanged, 1u);
  // The second column is 1 while a song is not marked missing. "New|0" was marked by this pass and
  // "Stays|1" was not; the purged song has no row left.
  EXPECT_EQ(scan_.rows("SELECT title, missing_since IS NULL FROM songs ORDER BY title"),
            (std::vector<std::string>{"New|0", "Stays|1"}));

  const std::vector<LibraryEvent> received = scan_fixtures::drain(events);
  ASSERT_EQ(received.size(), 2u);
  // The summary puts marked and purged songs into one list of removed ids, the marked one first.
  // Changed and Synced agree here because nothing was moved.
  EXPECT_EQ(std::get<LibraryEvent::Changed>(received[0].value).summary,
            (actor::ChangeSummary{{new_id, old_id}, 0, 0}));
  EXPECT_EQ(std::get<LibraryEvent::Synced>(received[1].value).summary,
            (actor::ChangeSummary{{new_id, old_id}, 0, 0}));
}

TEST_F(ReconcilePass, AFailureAfterWritesRepliesWithTheErrorYetTellsWhatWasWritten) {
  const fs::path root = scan_.music();
  const fs::path gone = scan_fixtures::make_song(root / "gone.mp3", SongRecipe{.title = "Gone"});
  index({gone});
  add_root_row(root);
  fs::remove(gone);
  // The new file has another title than the gone song, so it cannot be matched as a move and has
  // to be added.
  scan_fixtures::make_song(root / "new.flac", SongRecipe{.title = "New", .frequency = 700});
  // Marking the gone song missing, the step after the new file was written, fails.
  scan_.exec("CREATE TRIGGER refuse BEFORE UPDATE OF missing_since ON songs "
             "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

  auto events = library().subscribe();
  const ReconcileResult result = reconcile();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message().find("refused by test"), std::string::npos)
      << result.error().message();
  // The added row outlives the error, so the writes before the failing step were kept. That is why
  // the events below must still go out, with one song added and none removed.
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs WHERE title = 'New'"), 1);
  const std::vector<LibraryEvent> received = scan_fixtures::drain(events);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(std::get<LibraryEvent::Changed>(received[0].value).summary,
            (actor::ChangeSummary{{}, 1, 0}));
  EXPECT_EQ(std::get<LibraryEvent::Synced>(received[1].value).summary,
            (actor::ChangeSummary{{}, 1, 0}));
}

TEST_F(ReconcilePass, AClosedLibraryRepliesWithItsErrorAndSendsNothing) {
  auto events = library().subscribe();
  // Waiting for the close to finish makes sure the pass meets a closed library and not one that is
  // still closing.
  library().close().wait_blocking();
  const ReconcileResult result = reconcile();
  ASSERT_FALSE(result.has_value());
  // The pointer is checked first because the next line reads the kind through it.
  ASSERT_NE(result.error().library(), nullptr);
  EXPECT_EQ(result.error().library()->kind(), LibraryErrorKind::Closed);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(ReconcilePass, AWalkStoppedMidwayRepliesClosedAndWritesNothing) {
  const fs::path root = scan_.music();
  // The three folders show different effects if the walk went on or its partial result were used:
  // "a" holds a song to be marked missing, "b" is where the stop comes and "c" holds a song to be
  // added.
  const fs::path gone =
      scan_fixtures::make_song(root / "a" / "gone.mp3", SongRecipe{.title = "Gone"});
  const fs::path stays = scan_fixtures::make_song(root / "b" / "stays.flac",
                                                  SongRecipe{.title = "Stays", .frequency = 500});
  index({gone, stays});
  add_root_row(root);
  fs::remove(gone);
  scan_fixtures::make_song(root / "c" / "new.ogg", SongRecipe{.title = "New", .frequency = 600});

  // The pass runs on this thread as its task would, with this thread's cancel flag.
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  indexer::detail::task_cancel_flag() = cancel;
  // The source shares the flag with the pass and sets it when "b" is opened, so the stop falls in
  // the middle of the walk.
  scan_fixtures::CancelOnOpen source(root / "b", cancel);
  auto events = library().subscribe();
  auto [sender, receiver] = base::oneshot::channel<ReconcileResult>();
  reconcile_roots(library(), std::move(sender), source);
  // The flag is still set to true; left in place, it would cancel later work on this thread.
  indexer::detail::task_cancel_flag().reset();

  const std::optional<ReconcileResult> result = receiver.recv();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  ASSERT_NE(result->error().library(), nullptr);
  EXPECT_EQ(result->error().library()->kind(), LibraryErrorKind::Closed);
  // No folder was listed after the stop, and the library is as it was.
  ASSERT_FALSE(source.opened.empty());
  EXPECT_EQ(source.opened.back(), root / "b");
  // "Gone|1" means that the song is still unmarked although its file was removed: an unfinished
  // walk is not taken as proof.
  EXPECT_EQ(scan_.rows("SELECT title, missing_since IS NULL FROM songs ORDER BY title"),
            (std::vector<std::string>{"Gone|1", "Stays|1"}));
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

} // namespace
} // namespace tembro_library::reconcile
