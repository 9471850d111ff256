// The metadata worker over a real library and real files: a save brings file and row in
// step (also when it stops half-way), renames keep the song's row, and clearing a text is
// the user's act only.
#include <tembro_library/metadata_ops/metadata_ops.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/tags/reader.hpp>
#include <tembro_library/tags/writer.hpp>

#include "../e2e/scan_fixtures.hpp"
#include "store_library_support.hpp"

namespace {

using namespace tembro_library;
using namespace tembro_library::metadata_ops;
using scan_fixtures::fs::path;
using tembro_library::store_test::kPatience;
namespace fs = std::filesystem;

// Unwraps a reply in three layers. A wait that runs out and a faulted job become exceptions, which
// fail the test; the job's own result is returned as it is, so a caller can also check an expected
// error.
template <class T> MetadataResult<T> answer(MetadataReply<T> reply) {
  auto value = reply.recv_timeout(kPatience);
  if (!value) throw std::runtime_error("no reply in time");
  if (!*value) throw std::runtime_error("job faulted: " + value->error().message());
  return std::move(**value);
}

// Gives each test a library over two songs in one album folder, an MP3 with a picture and a FLAC
// without one, and a worker that has no write fault. The tests submit jobs through ops_ and then
// compare the reply, the file and the database row.
class MetadataWorker : public ::testing::Test, public scan_fixtures::ScanLibrary {
 protected:
  void SetUp() override {
    cover_ = scan_fixtures::jpeg_picture(32, 32, 4);
    scan_fixtures::make_song(music() / "Album" / "one.mp3",
                             {"One", "Artist", "Album", std::nullopt, "1", 1.0, 440, cover_});
    scan_fixtures::make_song(music() / "Album" / "two.flac",
                             {"Two", "Artist", "Album", std::nullopt, "2", 1.0, 550, {}});
    auto added = library().add_root_blocking(library().lock_indexing_blocking(), music());
    ASSERT_TRUE(added.has_value());
    // Subscribed only after the music folder was added, so that the exact event counts in the
    // tests cover the worker's jobs and not the first scan.
    events_.emplace(library().subscribe());
    start_worker({});
  }
  // Also replaces a running worker: the new one is started first, then emplace drops the old
  // handle. If that was the last handle, dropping it waits until the old worker has finished its
  // queue and ended.
  void start_worker(tags::WriteFault fault) {
    auto started = MetadataOps::start(library(), covers(), std::move(fault));
    ASSERT_TRUE(started.has_value());
    ops_.emplace(std::move(*started));
  }
  std::int64_t id_of(const std::string& file) {
    // The slash in the pattern ties the match to the whole file name, so "one.mp3" does not match
    // "someone.mp3". Without a matching row the result is -1. A rename changes what this finds, so
    // tests take the id before they save.
    return number("SELECT id FROM songs WHERE file_path LIKE '%/" + file + "'").value_or(-1);
  }
  std::optional<std::string> title_row(std::int64_t id) {
    // Keeps two cases apart: no row gives nullopt, a row without a title gives the text "<null>".
    auto rows_found =
        rows("SELECT coalesce(title, '<null>') FROM songs WHERE id = " + std::to_string(id));
    if (rows_found.empty()) return std::nullopt;
    return rows_found.front();
  }

  scan_fixtures::Bytes cover_;
  std::optional<base::Receiver<actor::LibraryEvent>> events_;
  // Declared last and so destroyed first: the worker's handle goes before the event receiver and
  // before the library in the base class, which the worker uses.
  std::optional<MetadataOps> ops_;
};

TEST_F(MetadataWorker, SaveWithRenameMovesTheFileAndItsOneRow) {
  const std::int64_t id = id_of("one.mp3");
  tags::TagChanges changes;
  changes.title = "Renamed Title";
  // The new name carries spaces on both sides; the file must land at the trimmed "First.mp3", in
  // the folder it was in.
  auto saved = answer(ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeFill,
                                        std::string("  First.mp3 ")));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  const fs::path target = music() / "Album" / "First.mp3";
  EXPECT_EQ(saved->path, target);
  EXPECT_EQ(saved->earlier_path, music() / "Album" / "one.mp3");
  EXPECT_FALSE(fs::exists(music() / "Album" / "one.mp3"));
  EXPECT_EQ(tags::read_tags(target)->title, "Renamed Title");
  EXPECT_EQ(tags::read_tags(target)->artist, "Artist"); // mode 0 keeps the rest
  ASSERT_TRUE(saved->song.has_value());
  EXPECT_EQ(saved->song->file_path, target);
  // Still two rows, and the new title is found under the old id: the rename updated the song's row
  // instead of adding a second one for the new path.
  EXPECT_EQ(number("SELECT count(*) FROM songs"), 2);
  EXPECT_EQ(title_row(id), "Renamed Title");

  const auto events = scan_fixtures::drain(*events_);
  const auto moves = scan_fixtures::events_of<actor::LibraryEvent::SongsMoved>(events);
  // The sizes are asserted before moves[0] is read, since a failed EXPECT would go on and index an
  // empty vector.
  ASSERT_EQ(moves.size(), 1u);
  ASSERT_EQ(moves[0].moves.size(), 1u);
  EXPECT_EQ(moves[0].moves[0].new_path, target);
  const auto progress = scan_fixtures::events_of<actor::LibraryEvent::Progress>(events);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].done, 1u);
  EXPECT_EQ(progress[0].phase, ProgressPhase::Metadata);
}

// Whether the thread with this id still runs in this process.
bool thread_running(pid_t tid) {
  // Linux keeps one directory per live thread here, named by its thread id, and removes it when
  // the thread ends.
  return fs::exists(fs::path("/proc/self/task") / std::to_string(tid));
}

// A process may end right after a save: once the last handle is gone, the saves queued
// before are done and the worker has ended, so nothing writes a file during exit.
TEST_F(MetadataWorker, TheLastHandleToGoWaitsForTheQueuedSaves) {
  auto [tid_sender, tid_receiver] = base::oneshot::channel<pid_t>();
  // gettid() names the calling thread, so it has to run inside a job to give the worker's id. The
  // lambda is mutable because sending changes the captured sender.
  ASSERT_TRUE(ops_->post(
      [sender = std::move(tid_sender)](WorkerContext&) mutable { sender.send(::gettid()); }));
  const auto worker = tid_receiver.recv_timeout(kPatience);
  ASSERT_TRUE(worker.has_value());

  const std::int64_t id = id_of("two.flac");
  tags::TagChanges changes;
  changes.title = "Last Words";
  // The reply is kept but not waited for, so the save may still be queued or running when the
  // handles are dropped below.
  MetadataReply<SaveOutcome> reply =
      ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeFill, std::nullopt);
  // The copy must exist before ops_ is reset; otherwise the reset would drop the last handle and
  // already end the worker.
  std::optional<MetadataOps> copy = *ops_;
  ops_.reset();
  EXPECT_TRUE(thread_running(*worker)); // the copy keeps the worker
  // Now the last handle goes. The call must not return before the queue is done and the thread has
  // ended, which is why the checks below use no timeout.
  copy.reset();
  EXPECT_FALSE(thread_running(*worker));
  auto saved = reply.try_recv();
  ASSERT_TRUE(saved.has_value()) << "the save had not finished";
  // The outer value says that the job did not fault, the inner one that the save itself succeeded.
  ASSERT_TRUE(saved->has_value() && (*saved)->has_value());
  EXPECT_EQ(tags::read_tags(music() / "Album" / "two.flac")->title, "Last Words");
}

TEST_F(MetadataWorker, RefusedNamesAndTakenTargetsTouchNothing) {
  const std::int64_t id = id_of("one.mp3");
  const fs::path song = music() / "Album" / "one.mp3";
  // Compared byte for byte at the end: each refused save also carries a new title, so a name
  // checked only after the tags were written would show here.
  const scan_fixtures::Bytes before = scan_fixtures::read_bytes(song);
  scan_fixtures::write_bytes(music() / "Album" / "taken.mp3", {'x'});
  // The last case, "two.flac", names a file that exists, yet expects FileName and not
  // AlreadyExists: the name rules, here the changed extension, are applied before the target is
  // looked up. The NUL case gives its length of 8 so that the bytes after the NUL stay in the
  // name.
  struct Case {
    std::string name;
    MetadataErrorKind kind;
  } cases[] = {
      {"../escape.mp3", MetadataErrorKind::FileName},
      {"sub/x.mp3", MetadataErrorKind::FileName},
      {std::string("nul\0.mp3", 8), MetadataErrorKind::FileName},
      {std::string(300, 'a') + ".mp3", MetadataErrorKind::FileName},
      {"taken.mp3", MetadataErrorKind::AlreadyExists},
      {"two.flac", MetadataErrorKind::FileName}, // another extension
  };
  for (const Case& c : cases) {
    tags::TagChanges changes;
    changes.title = "Never";
    auto saved =
        answer(ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeFill, c.name));
    ASSERT_FALSE(saved.has_value()) << c.name;
    EXPECT_EQ(saved.error().kind(), c.kind) << c.name;
  }
  EXPECT_EQ(scan_fixtures::read_bytes(song), before);
  EXPECT_EQ(title_row(id), "One");
  auto missing = answer(ops_->submit_save(store::SongKey::id(999), {}, tags::kMergeFill, {}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "song 999 does not exist");
}

TEST_F(MetadataWorker, StoredTextsAreClearedOnlyWhenTheUserClearsThem) {
  const std::int64_t id = id_of("two.flac");
  // Written to the row only, so row and file differ on purpose: the FLAC was made without lyrics
  // or timeline.
  exec("UPDATE songs SET lyrics = 'stored words', timeline = '0:00 stored' WHERE id = " +
       std::to_string(id));
  // A timeline save on a file without lyrics keeps the stored lyrics.
  auto timeline = answer(ops_->save_timeline(store::SongKey::id(id), "0:00 new"));
  ASSERT_TRUE(timeline.has_value()) << timeline.error().message();
  EXPECT_EQ(rows("SELECT lyrics FROM songs WHERE id = " + std::to_string(id)),
            std::vector<std::string>{"stored words"});
  EXPECT_EQ(rows("SELECT timeline FROM songs WHERE id = " + std::to_string(id)),
            std::vector<std::string>{"0:00 new"});
  // The title stays: the save was in place.
  EXPECT_EQ(title_row(id), "Two");
  // Lyrics of nothing but spaces count as cleared: the row must hold NULL afterwards, not the
  // spaces or an empty text.
  auto cleared = answer(ops_->save_lyrics(store::SongKey::id(id), "   "));
  ASSERT_TRUE(cleared.has_value()) << cleared.error().message();
  EXPECT_EQ(
      number("SELECT count(*) FROM songs WHERE lyrics IS NULL AND id = " + std::to_string(id)), 1);

  // The editor's read fills what the file lacks from the library.
  exec("UPDATE songs SET lyrics = 'db only' WHERE id = " + std::to_string(id));
  auto read = answer(ops_->read(store::SongKey::id(id)));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->tags.lyrics, "db only");
  EXPECT_EQ(read->file_name, "two.flac");
  auto dialog = answer(ops_->read_for_dialog(store::SongKey::id(id)));
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->lyrics, "db only");
}

// The editor's replacing save gives no lyrics: they come from the library, else from the
// file, and the timeline the file lacks comes from the library.
TEST_F(MetadataWorker, AReplacingSaveKeepsTheLyricsAndFillsTheTimeline) {
  const std::int64_t id = id_of("two.flac");
  const fs::path file = music() / "Album" / "two.flac";
  // Brings the lyrics into the file; the update below then takes them out of the row again.
  ASSERT_TRUE(answer(ops_->save_lyrics(store::SongKey::id(id), "file words")).has_value());
  // Now each text has a single source: the lyrics are only in the file, the timeline only in the
  // row. The spaces around the timeline must be gone once it is saved.
  exec("UPDATE songs SET lyrics = NULL, timeline = ' 0:00 stored ' WHERE id = " +
       std::to_string(id));
  tags::TagChanges changes;
  changes.title = "Replaced";
  auto saved =
      answer(ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeReplace, std::nullopt));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(saved->tags.lyrics, "file words");
  EXPECT_EQ(saved->tags.timeline, "0:00 stored");
  // The outcome must equal a fresh read of the file, so callers can use it without reading the
  // file again.
  EXPECT_EQ(saved->tags, *tags::read_tags(file));
  // The lyrics taken from the file also go back into the row, which had none.
  EXPECT_EQ(rows("SELECT lyrics FROM songs WHERE id = " + std::to_string(id)),
            std::vector<std::string>{"file words"});

  // Now both sides have lyrics, "file words" in the file and "library words" in the row. The same
  // changes are saved again, and the row's text must win.
  exec("UPDATE songs SET lyrics = 'library words' WHERE id = " + std::to_string(id));
  saved =
      answer(ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeReplace, std::nullopt));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(tags::read_tags(file)->lyrics, "library words");
}

TEST_F(MetadataWorker, FileOutsideTheLibraryIsWrittenWithoutARow) {
  const fs::path outside = scan_fixtures::make_song(dir() / "elsewhere" / "x.mp3",
                                                    {"X", "Y", "Z", {}, {}, 1.0, 440, {}});
  tags::TagChanges changes;
  changes.title = "Outside";
  // The song is named by its path, as there is no id for it. The save writes the file, returns no
  // song and must not add a row, so the count stays at the two songs from SetUp.
  auto saved = answer(
      ops_->submit_save(store::SongKey::path(outside), changes, tags::kMergeFill, std::nullopt));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_FALSE(saved->song.has_value());
  EXPECT_EQ(tags::read_tags(outside)->title, "Outside");
  EXPECT_EQ(number("SELECT count(*) FROM songs"), 2);
}

TEST_F(MetadataWorker, GroupEditSavesEverySongAndSetsThenRemovesTheChosenCover) {
  const std::int64_t album = number("SELECT id FROM albums WHERE name = 'Album'").value_or(-1);
  GroupEdit edit;
  edit.group = store::SongListKey::album(album);
  edit.genre = "Ambient";
  edit.cover = tags::CoverSet{scan_fixtures::jpeg_picture(40, 40, 9)};
  auto outcome = answer(ops_->submit_group(edit));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  // The group is the album, so both of its songs must be saved although they differ in file
  // format.
  EXPECT_EQ(outcome->saved.size(), 2u);
  EXPECT_TRUE(outcome->failed.empty());
  EXPECT_FALSE(outcome->cover_failed);
  const auto progress =
      scan_fixtures::events_of<actor::LibraryEvent::Progress>(scan_fixtures::drain(*events_));
  // One event for each song: the second one reports 2 of 2.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1].done, 2u);
  EXPECT_EQ(progress[1].total, 2u);
  EXPECT_EQ(number("SELECT cover_is_custom FROM albums WHERE name = 'Album'"), 1);
  EXPECT_EQ(tags::read_tags(music() / "Album" / "two.flac")->genre, "Ambient");

  // The edit is reused, so the genre is sent again and only the cover differs. Removing it must
  // clear the album's picture hash and its custom mark together.
  edit.cover = tags::CoverRemove{};
  outcome = answer(ops_->submit_group(edit));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->cover_failed);
  EXPECT_EQ(number("SELECT count(*) FROM albums WHERE name = 'Album' AND cover_hash IS NULL "
                   "AND cover_is_custom = 0"),
            1);
  // This is the song that SetUp gave a picture, so the check shows that the cover is gone from the
  // file as well, not just from the album row.
  EXPECT_FALSE(tags::read_tags(music() / "Album" / "one.mp3")->cover.has_value());
}

TEST_F(MetadataWorker, AGroupCoverThatCannotBeStoredIsReportedInTheOutcome) {
  // A file where the cover cache's folder belongs: no picture can be stored.
  fs::remove_all(covers());
  scan_fixtures::write_bytes(covers(), {'x'});
  GroupEdit edit;
  edit.group =
      store::SongListKey::album(number("SELECT id FROM albums WHERE name = 'Album'").value_or(-1));
  edit.cover = tags::CoverSet{scan_fixtures::jpeg_picture(20, 20, 3)};
  auto outcome = answer(ops_->submit_group(edit));
  // The picture is a separate result: the job succeeds and both songs count as saved, while
  // cover_failed is set and the album is not marked as having a custom cover.
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->saved.size(), 2u);
  EXPECT_TRUE(outcome->cover_failed);
  EXPECT_EQ(number("SELECT cover_is_custom FROM albums WHERE name = 'Album'"), 0);
}

// The reply of a job on a FIFO. A worker stuck opening it is let go (opening the FIFO for
// writing lets its open return), so the case fails instead of hanging the test.
template <class T>
std::optional<MetadataResult<T>> answer_or_release(MetadataReply<T> reply, const fs::path& fifo) {
  if (auto value = reply.recv_timeout(kPatience)) {
    if (!*value) throw std::runtime_error("job faulted: " + value->error().message());
    return std::move(**value);
  }
  // Up to 100 rounds of 100 milliseconds, about ten seconds. One open may not be enough, because a
  // job that opens the FIFO again blocks again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // With O_NONBLOCK the open fails at once when nobody is reading; without it the test itself
    // would block here. A successful open is closed straight away, so the reader meets the end of
    // the data.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    if (reply.recv_timeout(std::chrono::milliseconds(100))) break;
  }
  // A reply that came only after the release is dropped: the caller must see the job as hung.
  return std::nullopt;
}

// A FIFO named like a song is refused at once by every job that would read or save it,
// whatever the mode, and the worker goes on to the next job.
TEST_F(MetadataWorker, AFifoNamedLikeASongIsRefusedAndTheNextJobRuns) {
  // Lies outside the music folder, so the jobs below name it by path and not by id.
  const fs::path fifo = dir() / "elsewhere" / "pipe.mp3";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A replacing save without lyrics looks for them in the library and then in the file, so it can
  // touch the FIFO earlier than one that brings its own. Hence a case for each.
  struct Case {
    const char* name;
    tags::MergeMode mode;
    std::optional<std::string> lyrics;
  } cases[] = {
      {"fill", tags::kMergeFill, std::nullopt},
      {"replace without lyrics", tags::kMergeReplace, std::nullopt},
      {"replace with lyrics", tags::kMergeReplace, std::string("words")},
      {"in place", tags::kMergeInPlace, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tags::TagChanges changes;
    changes.title = "Never";
    changes.lyrics = c.lyrics;
    auto saved = answer_or_release(
        ops_->submit_save(store::SongKey::path(fifo), changes, c.mode, std::nullopt), fifo);
    // The outer value is missing when the worker hung; the inner one is missing when the save was
    // refused, which is what must happen.
    ASSERT_TRUE(saved.has_value()) << "the save hung on the FIFO";
    ASSERT_FALSE(saved->has_value());
    EXPECT_EQ(saved->error().kind(), MetadataErrorKind::Tag);
    ASSERT_NE(saved->error().tag_error(), nullptr);
    EXPECT_EQ(saved->error().tag_error()->kind(), tags::TagErrorKind::UnsupportedFormat);
  }
  auto read = answer_or_release(ops_->read(store::SongKey::path(fifo)), fifo);
  ASSERT_TRUE(read.has_value()) << "the read hung on the FIFO";
  EXPECT_FALSE(read->has_value());
  auto dialog = answer_or_release(ops_->read_for_dialog(store::SongKey::path(fifo)), fifo);
  ASSERT_TRUE(dialog.has_value()) << "the dialog read hung on the FIFO";
  EXPECT_FALSE(dialog->has_value());

  struct ::stat status {};
  // lstat describes the entry itself. It must still be a FIFO: a save that put a finished
  // temporary file in its place would have left a regular file.
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(fs::exists(tags::temp_path_for(fifo)));

  tags::TagChanges changes;
  changes.title = "After the pipe";
  // Runs on the same worker as the refused jobs, so an answer here proves that none of them left
  // it stuck.
  auto next = answer(ops_->submit_save(store::SongKey::id(id_of("one.mp3")), changes,
                                       tags::kMergeReplace, std::nullopt));
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(tags::read_tags(music() / "Album" / "one.mp3")->title, "After the pipe");
}

TEST_F(MetadataWorker, AFaultedJobIsAnsweredAndTheNextOneRuns) {
  // The result of post only says that the job was taken; the exception is thrown later, on the
  // worker's thread. The read below is answered only if that thread outlived it.
  ASSERT_TRUE(ops_->post([](WorkerContext&) { throw std::runtime_error("boom"); }));
  auto read = answer(ops_->read(store::SongKey::id(id_of("one.mp3"))));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->tags.title, "One");
}

// A fault at a random step of many saves: the row always says what the file holds.
TEST_F(MetadataWorker, RowMatchesTheFileAfterAFaultAtAnyStep) {
  // The fixed seed gives the same steps and songs on every run, so a failing round can be
  // repeated.
  std::mt19937 random(77);
  // Set by the test and read in the hook on the worker's thread, hence atomic.
  std::atomic<int> faulty{-1};
  // Replaces the worker from SetUp. The hook returns an error at the chosen step and nullopt at
  // the others, which lets the write go on.
  start_worker([&faulty](tags::WriteStep step) -> std::optional<std::error_code> {
    if (static_cast<int>(step) != faulty.load()) return std::nullopt;
    return std::make_error_code(std::errc::io_error);
  });
  const std::int64_t ids[] = {id_of("one.mp3"), id_of("two.flac")};
  for (int round = 0; round < 20; ++round) {
    faulty = static_cast<int>(random() % 7); // 6: no fault
    const std::int64_t id = ids[random() % 2];
    tags::TagChanges changes;
    changes.title = "Round " + std::to_string(round);
    auto saved = answer(ops_->submit_save(store::SongKey::id(id), changes, tags::kMergeFill, {}));
    // The path is read from the row again each round, so the file checked is the one the row
    // points to.
    const std::string file =
        rows("SELECT file_path FROM songs WHERE id = " + std::to_string(id)).front();
    auto on_disk = tags::read_tags(file);
    ASSERT_TRUE(on_disk.has_value());
    // Holds whether the save worked or not: a failed round must leave the older title on both
    // sides, or the new one on both. A missing title is "<null>" on both sides too.
    EXPECT_EQ(title_row(id), on_disk->title.value_or("<null>")) << "round " << round;
    // A fault at steps 0 to 4 makes the save fail; with one at step 5 it still counts as saved, as
    // it does with 6.
    EXPECT_EQ(saved.has_value(), faulty >= 5) << "round " << round;
    // A faulted save must also remove its temporary file, so none may lie beside the songs after a
    // round.
    for (const auto& entry : fs::directory_iterator(music() / "Album"))
      EXPECT_FALSE(entry.path().string().ends_with(".tembro-tmp"));
  }
}

} // namespace
