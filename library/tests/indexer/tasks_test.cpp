/*
 * Runs the indexing tasks against a library with a real database and generated song files. A test
 * prepares rows or files, subscribes to events if it checks them, starts a task and waits on its
 * reply, and then compares the outcome, the events and the database. Subscribing has to come
 * before the start, and draining after the reply, or events could be missed. Some tests call the
 * chunk loop directly with their own progress and outcome, and others hold the indexing lock to
 * keep a task from starting its work.
 */
#include <tembro_library/indexer/tasks.hpp>

#include <gtest/gtest.h>

#include "../e2e/scan_fixtures.hpp"

namespace tembro_library::indexer {
namespace {

namespace fs = std::filesystem;
using actor::LibraryEvent;
using scan_fixtures::SongRecipe;
using tembro_core::logging::Level;

// An upper bound only: a task that hangs fails its test instead of blocking the run.
constexpr auto kReplyWait = std::chrono::seconds(60);

// Two results are nested here: the outer one tells whether a reply came, the inner one whether the
// task succeeded. ASSERT macros need a function that returns void, so a missing reply is recorded
// with EXPECT and handed on as a closed error, which the caller's own checks then meet.
IndexResult wait(IndexReply& reply) {
  auto result = reply.recv_timeout(kReplyWait);
  EXPECT_TRUE(result.has_value()) << "no reply";
  if (!result) return tl::unexpected(ScanError(LibraryError::closed()));
  return std::move(*result);
}

class IndexTasks : public ::testing::Test {
 protected:
  const actor::Library& library() const { return scan_.library(); }

  // No song belongs to this album, so it shows whether a task pruned: the album count falls to 0
  // if it did and stays at 1 if not.
  void add_orphan_album() const {
    scan_.exec("INSERT INTO albums (name, group_key) VALUES ('Orphan', 'orphan')");
  }
  std::int64_t albums() const { return *scan_.number("SELECT COUNT(*) FROM albums"); }

  // Copies of one generated song file, under music/<folder>/.
  std::vector<fs::path> copies(const std::string& folder, int count) const {
    const fs::path first = scan_fixtures::make_song(scan_.music() / folder / "000.mp3",
                                                    SongRecipe{.title = "Copy", .album = folder});
    std::vector<fs::path> files{first};
    for (int i = 1; i < count; ++i) {
      // Adding 1000 keeps the names at four digits for counts up to 9000, so sorting by name gives
      // the order of the vector: 000, 1001, 1002 and so on.
      files.push_back(scan_.music() / folder / (std::to_string(1000 + i) + ".mp3"));
      fs::copy_file(first, files.back());
    }
    return files;
  }

  scan_fixtures::ScanLibrary scan_;
};

TEST_F(IndexTasks, AddingNoFilesStillPrunesAlbumsAndSendsNoEvent) {
  add_orphan_album();
  auto events = library().subscribe();
  IndexReply reply = add_files(library(), {});
  const IndexResult result = wait(reply);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(*result, IndexOutcome{});
  EXPECT_EQ(albums(), 0);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(IndexTasks, AddingFilesWritesNewSongsThenUpdatesThem) {
  const fs::path a =
      scan_fixtures::make_song(scan_.music() / "a.flac", SongRecipe{.title = "A", .album = "X"});
  const fs::path b =
      scan_fixtures::make_song(scan_.music() / "b.ogg", SongRecipe{.title = "B", .album = "X"});
  // The third path was never created. It must end up in the missing list without failing the two
  // songs beside it.
  IndexReply first = add_files(library(), {a, b, scan_.music() / "gone.mp3"});
  const IndexResult added = wait(first);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->added, 2u);
  EXPECT_EQ(added->missing, std::vector<fs::path>{scan_.music() / "gone.mp3"});
  EXPECT_EQ(scan_.rows("SELECT title FROM songs ORDER BY title"),
            (std::vector<std::string>{"A", "B"}));

  // The same paths again: their rows exist now, so both songs count as updated and none as added.
  IndexReply second = add_files(library(), {a, b});
  const IndexResult updated = wait(second);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->added, 0u);
  EXPECT_EQ(updated->updated, 2u);
}

TEST_F(IndexTasks, StepsGoInChunksOfAHundredWithOneProgressEventEach) {
  // Files that do not exist: every chunk is read, none is written.
  std::vector<fs::path> files;
  for (int i = 0; i < 250; ++i)
    files.push_back(scan_.music() / ("absent" + std::to_string(i) + ".mp3"));
  auto context = load_cover_context(library());
  ASSERT_TRUE(context.has_value());
  auto events = library().subscribe();
  // The total of 400 is deliberately not the number of files. The events must repeat the caller's
  // total, while done grows from the caller's starting value.
  Progress progress{0, 400, ProgressPhase::Refresh};
  IndexOutcome outcome;
  ASSERT_TRUE(run_steps(library(), files, **context, progress, outcome).has_value());

  std::vector<std::uint64_t> done;
  for (const auto& event :
       scan_fixtures::events_of<LibraryEvent::Progress>(scan_fixtures::drain(events))) {
    EXPECT_EQ(event.total, 400u);
    EXPECT_EQ(event.phase, ProgressPhase::Refresh);
    done.push_back(event.done);
  }
  // 250 files make chunks of 100, 100 and 50, and done is reported as the running sum after each.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{100, 200, 250}));
  EXPECT_EQ(outcome.missing, files);
  EXPECT_EQ(outcome.added + outcome.updated, 0u);
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs"), 0);
}

TEST_F(IndexTasks, NoProgressPhaseSendsNoProgress) {
  auto context = load_cover_context(library());
  ASSERT_TRUE(context.has_value());
  auto events = library().subscribe();
  Progress progress{0, 1, std::nullopt};
  IndexOutcome outcome;
  ASSERT_TRUE(
      run_steps(library(), {scan_.music() / "x.mp3"}, **context, progress, outcome).has_value());
  // Progress is still counted without a phase; only the event is left out.
  EXPECT_EQ(progress.done, 1u);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(IndexTasks, BackfillWithNothingUnreadRepliesAtOnceWithoutPruning) {
  add_orphan_album();
  auto events = library().subscribe();
  IndexReply reply = start_backfill(library());
  const IndexResult result = wait(reply);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, IndexOutcome{});
  // Unlike adding an empty list of files, a backfill with nothing to do leaves the orphan album in
  // place.
  EXPECT_EQ(albums(), 1);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

TEST_F(IndexTasks, BackfillReadsUntaggedSongsAndLeavesUnreadableOnesUntagged) {
  const fs::path good =
      scan_fixtures::make_song(scan_.music() / "good.mp3", SongRecipe{.title = "Good"});
  const fs::path bad = scan_.music() / "bad.mp3";
  scan_fixtures::write_bytes(bad, scan_fixtures::Bytes(3000, 0x11));
  scan_.exec("INSERT INTO folders (id, name, path) VALUES (1, 'music', '" + scan_.music().string() +
             "')");
  // Rows written by hand have neither a title nor a tags_read_at time, which is what makes the
  // backfill pick them up. The good file goes in first, so ordering by id below lists it first.
  for (const fs::path& path : {good, bad}) {
    scan_.exec(
        "INSERT INTO songs (folder_id, file_path, path_key, filename, duration) VALUES (1, '" +
        path.string() + "', '" + path.string() + "', '" + path.filename().string() + "', 0)");
  }
  auto events = library().subscribe();
  IndexReply reply = start_backfill(library());
  const IndexResult result = wait(reply);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->updated, 1u);
  EXPECT_EQ(result->unreadable, std::vector<fs::path>{bad});
  // The second column is 1 while tags_read_at is still NULL. The good song gets its title and a
  // read time, giving Good|0; the bad one keeps both columns NULL.
  EXPECT_EQ(scan_.rows("SELECT title, tags_read_at IS NULL FROM songs ORDER BY id"),
            (std::vector<std::string>{"Good|0", "NULL|1"}));

  const std::vector<LibraryEvent> received = scan_fixtures::drain(events);
  const auto progress = scan_fixtures::events_of<LibraryEvent::Progress>(received);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].phase, ProgressPhase::Backfill);
  // An unreadable file counts as done too, so progress reaches 2 of 2 although only one song was
  // updated.
  EXPECT_EQ(progress[0].done, 2u);
  EXPECT_EQ(progress[0].total, 2u);
  const auto counts = scan_fixtures::events_of<LibraryEvent::Changed>(received);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].summary, (actor::ChangeSummary{{}, 0, 1}));
}

TEST_F(IndexTasks, RefreshOfAnEmptyLibraryPrunesAndSendsZeroCounts) {
  add_orphan_album();
  auto events = library().subscribe();
  IndexReply reply = start_refresh(library());
  const IndexResult result = wait(reply);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, IndexOutcome{});
  EXPECT_EQ(albums(), 0);
  // A refresh announces its counts even when they are all zero, whereas adding no files sends no
  // event.
  const auto counts = scan_fixtures::events_of<LibraryEvent::Changed>(scan_fixtures::drain(events));
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].summary, (actor::ChangeSummary{{}, 0, 0}));
}

TEST_F(IndexTasks, AFailedSecondChunkKeepsTheFirstAndItsCounts) {
  const std::vector<fs::path> files = copies("many", 150);
  IndexReply added = add_files(library(), files);
  ASSERT_TRUE(wait(added).has_value());
  // The files still say Copy, so after the refresh the title tells the rows that were rewritten
  // from those that were not.
  scan_.exec("UPDATE songs SET title = 'stale'");
  // The 120th song can no longer be written.
  scan_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON songs WHEN NEW.path_key = '" +
             files[120].string() + "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  auto events = library().subscribe();
  IndexReply reply = start_refresh(library());
  const IndexResult result = wait(reply);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message().find("refused by test"), std::string::npos)
      << result.error().message();
  // With 150 songs the refused one falls in the second chunk. The first chunk's 100 rows stay
  // rewritten, and no row of the second chunk does, not even those the trigger would let through.
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs WHERE title = 'Copy'"), 100);
  // The reply is an error, yet the 100 songs already written are still announced, so subscribers
  // learn of the change.
  const auto counts = scan_fixtures::events_of<LibraryEvent::Changed>(scan_fixtures::drain(events));
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].summary, (actor::ChangeSummary{{}, 0, 100}));
}

TEST_F(IndexTasks, RefreshListsASongWhoseFileIsGoneAndLeavesItsRow) {
  const fs::path song = scan_fixtures::make_song(scan_.music() / "s.wav", SongRecipe{.title = "S"});
  IndexReply added = add_files(library(), {song});
  ASSERT_TRUE(wait(added).has_value());
  fs::remove(song);
  IndexReply reply = start_refresh(library());
  const IndexResult result = wait(reply);
  ASSERT_TRUE(result.has_value());
  // A file that is gone is reported to the caller, not treated as an error, and the refresh does
  // not delete its row.
  EXPECT_EQ(result->missing, std::vector<fs::path>{song});
  EXPECT_EQ(scan_.rows("SELECT title FROM songs"), std::vector<std::string>{"S"});
}

TEST_F(IndexTasks, ATaskThatCannotStartLogsAndItsReplyIsClosed) {
  store_test::LogCapture log;
  // Takes the place of the thread starter and fails as a system out of threads would. The function
  // it receives is dropped without being run.
  auto refuse = [](base::ThreadName,
                   base::UniqueFunction<void()>) -> tl::expected<std::thread, std::error_code> {
    return tl::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  IndexReply reply = spawn_task<IndexResult>(
      library(), [](actor::Library, base::oneshot::Sender<IndexResult>) { ADD_FAILURE() << "ran"; },
      refuse);
  auto result = reply.recv_timeout(kReplyWait);
  ASSERT_FALSE(result.has_value());
  // Closed rather than Timeout: the sender went away with the task that never started, so a
  // waiting caller learns of it at once.
  EXPECT_EQ(result.error(), base::RecvTimeoutError::Closed);
  const auto errors = log.messages(Level::Error, "tembro_library::indexer");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "could not start the indexer: " +
                std::make_error_code(std::errc::resource_unavailable_try_again).message());
}

TEST_F(IndexTasks, ATaskWaitsForTheIndexingLock) {
  std::optional<actor::IndexingLock> held = library().lock_indexing_blocking();
  IndexReply reply = add_files(library(), {});
  // While the lock is held the task cannot have replied.
  EXPECT_EQ(reply.recv_timeout(std::chrono::milliseconds(100)).error(),
            base::RecvTimeoutError::Timeout);
  held.reset();
  EXPECT_TRUE(wait(reply).has_value());
  // The task let the lock go before it replied.
  EXPECT_TRUE(library().try_lock_indexing().has_value());
}

TEST_F(IndexTasks, ACancelledTaskStopsBeforeItsNextChunkAndItsThreadIsJoined) {
  const std::vector<fs::path> files = copies("album", 150);
  // Holding the lock keeps the task from its first chunk until the cancel is in place. Without it
  // the task might write 100 songs before the cancel arrives, and the empty table expected below
  // would depend on timing.
  std::optional<actor::IndexingLock> held = library().lock_indexing_blocking();
  {
    IndexReply reply = add_files(library(), files);
    reply.cancel();
    held.reset();
    const IndexResult result = wait(reply);
    ASSERT_FALSE(result.has_value());
    // The error may hold something other than a library error, in which case this pointer is null,
    // so it is checked before use. A cancel is reported with the same kind as a closed library.
    ASSERT_NE(result.error().library(), nullptr);
    EXPECT_EQ(result.error().library()->kind(), LibraryErrorKind::Closed);
  }
  EXPECT_EQ(scan_.number("SELECT COUNT(*) FROM songs"), 0);
  // The handle went, and with it the task's thread: the lock is free, the task gone.
  EXPECT_TRUE(library().try_lock_indexing().has_value());
}

TEST_F(IndexTasks, StepsStopWhenTheLibraryCloses) {
  std::vector<fs::path> files;
  for (int i = 0; i < 250; ++i)
    files.push_back(scan_.music() / ("absent" + std::to_string(i) + ".mp3"));
  // The known hashes have to be read while the library is still open.
  auto known = library().cover_hashes_blocking();
  ASSERT_TRUE(known.has_value());
  // Built by hand with a stop token tied to the library, so closing the library is what asks the
  // steps to stop.
  CoverContext context(scan_.dir() / "covers", std::move(*known), StopToken(library()));
  EXPECT_FALSE(context.stop_requested());
  // Waiting for the close to finish makes the stop request certain before the steps begin.
  library().close().wait_blocking();
  EXPECT_TRUE(context.stop_requested());

  Progress progress{0, 250, ProgressPhase::Refresh};
  IndexOutcome outcome;
  const LibraryResult<void> ran = run_steps(library(), files, context, progress, outcome);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().kind(), LibraryErrorKind::Closed);
  // The stop is noticed before the first chunk: nothing is counted as done, and the absent files
  // are not even listed as missing.
  EXPECT_EQ(progress.done, 0u);
  EXPECT_TRUE(outcome.missing.empty());
}

} // namespace
} // namespace tembro_library::indexer
