/*
 * Drives a Library on real SQLite files in temporary folders, from opening through retries and
 * imports to closing. The tests send a request, wait for its reply and then look at the open
 * state, the broadcast events, the log or the files left on disk. Reads and writes run on two
 * separate threads, so a test that depends on their order fixes it with a gate, a held import or a
 * held file lock rather than with sleeps. Waits on a reply or signal are mostly bounded by a
 * shared patience, so a broken build tends to fail instead of hanging.
 */
#include <tembro_library/actor/library.hpp>

#include "store_library_support.hpp"
#include "store_test_support.hpp"

#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/store/roots.hpp>
#include <tembro_library/store/songs.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sqlite3.h>

namespace tembro_library::actor {
namespace {

using db::migrate::OpenOutcome;
using store_test::exec;
using store_test::kPatience;
using store_test::receive;
using store_test::receive_ok;
using store_test::TempDir;
using tembro_core::logging::Level;

// The log target the captured messages are filtered by, so what other parts of the program log
// does not disturb the checks.
constexpr const char* kTarget = "tembro_library::actor";

// A job that holds its thread until the gate opens, so that what is queued behind it
// waits. wait_entered() returns once the job runs.
struct Gate {
  // Makes two one-shot channels, one for each direction: the test tells the job to go on, the job
  // tells the test that it has begun. Being one-shot, a gate serves a single job.
  Gate() {
    auto [open_sender, open_receiver] = base::oneshot::channel<std::monostate>();
    open_ = std::move(open_sender);
    // The ends the job uses sit behind shared pointers, so the job keeps them alive by itself,
    // wherever it is stored and however long it is queued.
    wait_ = std::make_shared<base::oneshot::Receiver<std::monostate>>(std::move(open_receiver));
    auto [entered_sender, entered_receiver] = base::oneshot::channel<std::monostate>();
    entered_ = std::make_shared<base::oneshot::Sender<std::monostate>>(std::move(entered_sender));
    entered_receiver_ = std::move(entered_receiver);
  }
  void open() { open_.send(std::monostate{}); }
  bool wait_entered() { return entered_receiver_.recv_timeout(kPatience).has_value(); }
  // Copies the two shared pointers into the job instead of capturing this. The result of the wait
  // is dropped on purpose: if the gate is not opened, the job still ends with success once the
  // patience runs out, and its thread is free again.
  auto hold() {
    return [wait = wait_, entered = entered_](db::Connection&) -> LibraryResult<void> {
      // Must come before the wait. The other way round, wait_entered() would not return while the
      // gate is shut, and a test that opens the gate after it would run out of patience.
      entered->send(std::monostate{});
      (void)wait->recv_timeout(kPatience);
      return {};
    };
  }
  base::oneshot::Sender<std::monostate> open_;
  std::shared_ptr<base::oneshot::Receiver<std::monostate>> wait_;
  std::shared_ptr<base::oneshot::Sender<std::monostate>> entered_;
  base::oneshot::Receiver<std::monostate> entered_receiver_;
};

LibraryResult<std::string> journal_mode(db::Connection& connection) {
  auto statement = connection.prepare("PRAGMA journal_mode");
  if (!statement) return tl::unexpected(LibraryError(statement.error()));
  if (auto row = statement->step_row(); !row) return tl::unexpected(LibraryError(row.error()));
  auto mode = statement->get<std::string>(0);
  if (!mode) return tl::unexpected(LibraryError(mode.error()));
  return *mode;
}

// The data folder does not exist yet, so the open has to make it as well as the file.
TEST(Library, FirstStartCreatesTheFileAndBothConnectionsUseTheLog) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "data/library.db");
  // Sent at once: it waits for the open to finish.
  EXPECT_EQ(receive_ok(library.read(journal_mode)), "wal");
  // No wait is needed here: the read above was answered, and that happens only after the open has
  // finished.
  EXPECT_EQ(library.status().kind, OpenState::Kind::Ready);
  EXPECT_EQ(library.status().outcome, OpenOutcome::created());
  EXPECT_EQ(receive_ok(library.write(journal_mode)), "wal");
  library.close().wait_blocking();
}

// A save killed between its copy and its rename leaves the copy beside the song: opening
// the library takes such copies away under every root, before any pass runs, and leaves
// a copy a running save holds and a file that is no song's copy.
TEST(Library, OpeningSweepsTheCopiesAnInterruptedSaveLeft) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path root = dir / "music";
  // The files differ in one trait each: directly under the root, in a folder below it, locked, not
  // named after a song, and outside the root. Only the first two may disappear.
  const fs::path stale = root / "a.mp3.tembro-tmp";
  const fs::path deep = root / "deeper" / "b.flac.tembro-tmp";
  const fs::path held = root / "c.ogg.tembro-tmp";
  const fs::path other = root / "notes.txt.tembro-tmp";
  const fs::path outside = dir / "elsewhere" / "d.mp3.tembro-tmp";
  fs::create_directories(root / "deeper");
  fs::create_directories(outside.parent_path());
  for (const fs::path& p : {root / "a.mp3", stale, deep, held, other, outside})
    std::ofstream(p) << "bytes";
  {
    Library library = store_test::open_test_library(dir / "library.db");
    // The sweep goes by the roots stored in the library, so a first library records the root and
    // is closed; the second open is the one under test. Capturing by reference is fine because
    // receive() waits for the job before root goes out of scope.
    ASSERT_TRUE(receive(library.write([&](db::Connection& connection) -> LibraryResult<bool> {
                  auto added = store::add_root_row(connection, root);
                  if (!added) return tl::unexpected(LibraryError(std::move(added.error())));
                  return *added;
                })).has_value());
    library.close().wait_blocking();
  }
  // Plays the running save. An flock belongs to the open file description, not to the process, so
  // a lock held through this descriptor also keeps out another descriptor of the same process.
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  Library library = store_test::open_test_library(dir / "library.db");
  // Any answer of the writer comes after the open.
  EXPECT_EQ(receive_ok(library.write(journal_mode)), "wal");
  ::close(lock);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other));   // not a song's copy
  EXPECT_TRUE(fs::exists(outside)); // under no root
  EXPECT_TRUE(fs::exists(root / "a.mp3"));
  library.close().wait_blocking();
}

TEST(Library, FailedOpenAnswersUnavailableUntilARetrySucceeds) {
  TempDir dir;
  // The data folder's place is taken by a file, so the folder cannot be made.
  { std::ofstream(dir / "data") << "in the way"; }
  store_test::LogCapture log;
  Library library = store_test::open_test_library(dir / "data/library.db");
  // Waits until the open has failed, so the requests below meet a library that is already
  // unavailable rather than one that is still opening.
  ASSERT_EQ(store_test::settled_state(library).kind, OpenState::Kind::Failed);

  // One request for the reader and one for the writer: both sides have to refuse with the same
  // kind of error.
  auto read = receive(library.songs_in(store::SongListKey::album(1)));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), LibraryErrorKind::Unavailable);
  EXPECT_EQ(read.error().message(), "library is unavailable: " + library.status().error->message());
  auto write = receive(library.delete_playlist(1));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().kind(), LibraryErrorKind::Unavailable);
  // The list is compared as a whole: the failed open is logged once, and the two refused requests
  // add no error of their own.
  EXPECT_EQ(log.messages(Level::Error, kTarget),
            std::vector<std::string>{"library not opened: " + library.status().error->message()});

  // Subscribed before the retry, as events are not replayed to later subscribers.
  auto events = library.subscribe();
  std::filesystem::remove(dir / "data");
  // The outcome is created, not opened, because the failed attempt left no library file behind.
  EXPECT_EQ(receive_ok(library.reopen(ReopenMode::Retry)), OpenOutcome::created());
  auto ready = store_test::next_event(events);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(std::holds_alternative<LibraryEvent::Ready>(ready->value));
  EXPECT_TRUE(receive_ok(library.songs_in(store::SongListKey::album(1))).empty());

  // Open already: answered at once, nothing changes and nothing is broadcast.
  EXPECT_EQ(receive_ok(library.reopen(ReopenMode::StartFresh)), OpenOutcome::opened());
  EXPECT_EQ(events.try_recv().error(), base::RecvError::Empty);
  library.close().wait_blocking();
}

TEST(Library, OpenFailureIsBroadcast) {
  TempDir dir;
  {
    // A sound SQLite file with somebody else's table in it. The block closes this connection
    // before the library opens the file.
    auto other = db::Connection::open(dir / "library.db", db::OpenFlags::ReadWriteCreate);
    ASSERT_TRUE(other);
    exec(*other, "CREATE TABLE notes (x TEXT)");
  }
  Library library = store_test::open_test_library(dir / "library.db");
  ASSERT_EQ(store_test::settled_state(library).kind, OpenState::Kind::Failed);
  // The first failure is already over at this point, so the event received below can only come
  // from the reopen.
  auto events = library.subscribe();
  // Even StartFresh does not replace a file that holds foreign tables; it fails with the same kind
  // of error a caller can show.
  auto reply = receive(library.reopen(ReopenMode::StartFresh));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().open_error()->kind(), OpenErrorKind::NotALibrary);
  auto event = store_test::next_event(events);
  ASSERT_TRUE(event);
  const auto* failed = std::get_if<LibraryEvent::OpenFailed>(&event->value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error.message(), (dir / "library.db").string() + " is not a Tembrox library");
  library.close().wait_blocking();
}

// While one stands, every connection of this process goes through a file system that
// tells when SQLite found a file locked by another connection (a lock it asked for came
// back busy): the point at which a connection that waits has begun to wait.
class BusyWatch {
 public:
  // Starts from a copy of the default file system, so whatever is not replaced here works as
  // before, and registers the copy as the new default. Connections opened earlier keep the file
  // system they were opened with.
  BusyWatch() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "tembro-busy-watch";
    // SQLite allocates this many bytes per file: our struct first, the real file's object behind
    // it. On a 64-bit build Watched takes 24 bytes, so a real object of 120 bytes gives blocks of
    // 144.
    vfs_.szOsFile = static_cast<int>(sizeof(Watched)) + real_->szOsFile;
    // The way open() finds its way back to this object. The real xOpen is handed real_, not this
    // copy, so it still sees its own data.
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Makes the real file system the default again before the copy goes. Files opened through the
  // copy point to methods_ and to this object, so they must be closed before the watch ends; in
  // the test the watch is declared before the library for that reason.
  ~BusyWatch() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  // SQLite and the open files hold the address of this object, so a copy could not stand in for
  // it.
  BusyWatch(const BusyWatch&) = delete;
  BusyWatch& operator=(const BusyWatch&) = delete;

  // True once a lock came back busy, false when none did within the patience.
  bool wait_for_busy() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a busy lock seen before the call: busy_ stays set, so the
    // notification cannot be missed.
    return changed_.wait_for(lock, kPatience, [&] { return busy_; });
  }

 private:
  // SQLite knows only the sqlite3_file part. It has to stay the first member, since the callbacks
  // cast the pointer they get back to Watched.
  struct Watched {
    sqlite3_file base;
    BusyWatch* watch;
    sqlite3_file* real; // right after this struct, in the same block
  };
  static sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<Watched*>(file)->real;
  }
  // Extended result codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, which is SQLITE_BUSY. Called on whichever thread asked for the lock,
  // hence the mutex.
  void saw(int code) {
    if ((code & 0xff) != SQLITE_BUSY) return;
    std::lock_guard lock(mutex_);
    busy_ = true;
    changed_.notify_all();
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* watch = static_cast<BusyWatch*>(vfs->pAppData);
    auto* watched = reinterpret_cast<Watched*>(file);
    watched->watch = watch;
    watched->real = reinterpret_cast<sqlite3_file*>(watched + 1);
    // SQLite calls xClose after xOpen exactly when pMethods is set, even if the open failed. It is
    // therefore cleared first and set below only if the real file set its own, so that each real
    // file is closed just when it needs to be.
    watched->base.pMethods = nullptr;
    const int code = watch->real_->xOpen(watch->real_, name, watched->real, flags, out_flags);
    if (watched->real->pMethods == nullptr) return code;
    watch->wrap(watched->real->pMethods);
    watched->base.pMethods = &watch->methods_;
    return code;
  }
  // Every call goes through to the real file; the lock calls are watched on the way back.
  void wrap(const sqlite3_io_methods* real) {
    // Fills the shared table once; a version of 0 means it is still empty. The mutex is there
    // because the reader and the writer can open files at the same time. Later files can share the
    // table, as each call looks up the methods of its own real file.
    std::lock_guard lock(mutex_);
    if (methods_.iVersion != 0) return;
    // SQLite reads the version to learn which methods exist, so the table must not claim more than
    // the real one offers.
    methods_.iVersion = real->iVersion;
    methods_.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
    methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
      return real_of(f)->pMethods->xRead(real_of(f), b, n, at);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
      return real_of(f)->pMethods->xWrite(real_of(f), b, n, at);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return real_of(f)->pMethods->xTruncate(real_of(f), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      return real_of(f)->pMethods->xSync(real_of(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real_of(f)->pMethods->xFileSize(real_of(f), size);
    };
    // The lock on the database file itself, which another connection's exclusive lock turns away.
    // The code is passed on unchanged, so SQLite's own waiting and retrying goes on as usual.
    methods_.xLock = [](sqlite3_file* f, int level) {
      const int code = real_of(f)->pMethods->xLock(real_of(f), level);
      reinterpret_cast<Watched*>(f)->watch->saw(code);
      return code;
    };
    methods_.xUnlock = [](sqlite3_file* f, int level) {
      return real_of(f)->pMethods->xUnlock(real_of(f), level);
    };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) {
      return real_of(f)->pMethods->xSectorSize(real_of(f));
    };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
    };
    // The shared-memory methods came with version 2 and the mapped reads with version 3; below
    // those versions the real pointers may not be read.
    if (real->iVersion >= 2) {
      methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
        return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, p);
      };
      // In write-ahead mode most locks are taken here, on the shared memory, and not through
      // xLock, so both have to be watched.
      methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        const int code = real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
        reinterpret_cast<Watched*>(f)->watch->saw(code);
        return code;
      };
      methods_.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
      methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
        return real_of(f)->pMethods->xShmUnmap(real_of(f), remove);
      };
    }
    if (real->iVersion >= 3) {
      methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
        return real_of(f)->pMethods->xFetch(real_of(f), at, n, p);
      };
      methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
        return real_of(f)->pMethods->xUnfetch(real_of(f), at, p);
      };
    }
  }

  // Belongs to SQLite; kept to open the real files and to become the default again.
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_ and not reset: one watch tells of the first busy lock only.
  bool busy_ = false;
};

TEST(Library, AnOpenWaitsForAnotherConnectionThatHoldsTheFileForAMoment) {
  TempDir dir;
  const std::filesystem::path file = dir / "library.db";
  {
    // Creates a complete library first, so that the open under test meets an existing file and the
    // lock is the only thing in its way.
    Library first = store_test::open_test_library(file);
    ASSERT_EQ(store_test::settled_state(first).kind, OpenState::Kind::Ready);
    first.close().wait_blocking();
  }
  // Opened before the watch stands, so it runs on the ordinary file system and its own locks are
  // not reported.
  auto other = db::Connection::open(file, db::OpenFlags::ReadWriteCreate);
  ASSERT_TRUE(other);
  // Nobody else may even read the file while this lock stands.
  exec(*other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE held (x);");
  BusyWatch watch;
  Library library = store_test::open_test_library(file);
  // Let go once the open has found the file held, so that what follows is its wait.
  EXPECT_TRUE(watch.wait_for_busy());
  // Also undoes the table made above, so the library finds its file unchanged.
  exec(*other, "ROLLBACK");
  // The rollback alone is not enough: in exclusive locking mode a connection keeps its file lock
  // after the transaction ends, and closing it gives the lock up.
  ASSERT_TRUE(other->close());
  const OpenState state = store_test::settled_state(library);
  EXPECT_EQ(state.kind, OpenState::Kind::Ready) << (state.error ? state.error->message() : "");
  library.close().wait_blocking();
}

TEST(Library, RequestQueuedWhileOpeningWaitsForTheImport) {
  TempDir dir;
  {
    auto earlier = db::Connection::open(dir / "tembrox.db", db::OpenFlags::ReadWriteCreate);
    ASSERT_TRUE(earlier);
    // An earlier database with three folders and one song. Only one folder has a thumbnail, so the
    // sink below is called once. Folder 2 lies inside folder 1 and folder 3 stands apart, which
    // decides the roots checked at the end.
    exec(*earlier,
         "CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, path TEXT, thumbnail TEXT);"
         "CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT, artist TEXT, album_id INTEGER,"
         "  folder_id INTEGER, file_path TEXT, filename TEXT, duration INTEGER);"
         "INSERT INTO folders VALUES (1, 'music', '/music', 'UE5HMQ=='),"
         "  (2, 'rock', '/music/rock', NULL), (3, 'x', '/other/x', NULL);"
         "INSERT INTO songs VALUES (10, 'Song', NULL, NULL, 2, '/music/rock/s.mp3', 's.mp3', 60);");
  }
  // The sink holds the import on its only picture until the test lets it go.
  struct HeldSink : covers::CoverSink {
    std::shared_ptr<base::oneshot::Receiver<std::monostate>> gate;
    base::oneshot::Sender<std::monostate> entered;
    tl::expected<covers::CoverInfo, covers::CoverSinkError>
    store(std::span<const std::uint8_t>) override {
      // Tells the test that the import is under way before it blocks; from then on the library
      // stays in Opening until the release.
      entered.send(std::monostate{});
      (void)gate->recv_timeout(kPatience);
      return covers::CoverInfo{"h", "#000", 1, 1};
    }
  };
  // Its channel ends are set before the sink is moved into the library; afterwards the test
  // reaches it only through release and entered.
  auto sink = std::make_unique<HeldSink>();
  auto [release, gate] = base::oneshot::channel<std::monostate>();
  auto [entered_sender, entered] = base::oneshot::channel<std::monostate>();
  sink->gate = std::make_shared<base::oneshot::Receiver<std::monostate>>(std::move(gate));
  sink->entered = std::move(entered_sender);

  Library library =
      store_test::open_test_library(dir / "library.db", dir / "tembrox.db", std::move(sink));
  ASSERT_TRUE(entered.recv_timeout(kPatience));
  auto song = library.song(store::SongKey::id(10));
  // Empty means that the reply is still to come. An answer here, even an error, would show that
  // the request did not wait for the import.
  EXPECT_EQ(song.try_recv().error(), base::RecvError::Empty);
  EXPECT_EQ(library.status().kind, OpenState::Kind::Opening);
  release.send(std::monostate{});

  auto found = receive_ok(std::move(song));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "Song");
  // Settled by now, as the song request was answered only after the open.
  const OpenState state = library.status();
  EXPECT_EQ(state.outcome.kind, OpenOutcome::Kind::Migrated);
  EXPECT_EQ(state.outcome.report.covers_stored, 1u);
  // No roots came with the import: the outermost folders became the roots.
  EXPECT_EQ(receive_ok(library.roots()),
            (std::vector<std::filesystem::path>{"/music", "/other/x"}));
  library.close().wait_blocking();
}

TEST(Library, StartFreshAfterAFailedImportCreatesAnEmptyLibrary) {
  TempDir dir;
  { std::ofstream(dir / "tembrox.db") << "not a database at all, but long enough to look"; }
  Library library = store_test::open_test_library(dir / "library.db", dir / "tembrox.db",
                                                  std::make_unique<store_test::FakeCoverSink>());
  const OpenState failed = store_test::settled_state(library);
  ASSERT_EQ(failed.kind, OpenState::Kind::Failed);
  EXPECT_EQ(failed.error->kind(), OpenErrorKind::LegacyFailed);
  // The broken file is still there, so a retry runs into the same failure. StartFresh goes on
  // without the import and creates the library.
  EXPECT_FALSE(receive(library.reopen(ReopenMode::Retry)));
  EXPECT_EQ(receive_ok(library.reopen(ReopenMode::StartFresh)), OpenOutcome::created());
  EXPECT_TRUE(receive_ok(library.categories()).albums.empty());
  library.close().wait_blocking();
}

TEST(Library, CloseRunsWhatWasQueuedBeforeItAndNothingAfter) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  std::vector<Reply<std::int64_t>> before;
  for (int i = 0; i < 20; ++i) {
    // Captures i by value, because the job runs on the writer's thread when the loop may be long
    // past it. The names run from p0 to p19.
    before.push_back(library.write([i](db::Connection& connection) -> LibraryResult<std::int64_t> {
      auto statement =
          connection.prepare("INSERT INTO playlists (name, color) VALUES (?1, '#000')");
      if (!statement) return tl::unexpected(LibraryError(statement.error()));
      if (auto bound = statement->bind_all("p" + std::to_string(i)); !bound) {
        return tl::unexpected(LibraryError(bound.error()));
      }
      if (auto done = statement->execute(); !done)
        return tl::unexpected(LibraryError(done.error()));
      return connection.last_insert_rowid();
    }));
  }
  auto reads_before = library.playlists();
  // Does not wait by itself, so the two requests after it are really sent while the library is
  // closing.
  CloseFuture closing = library.close();
  auto after = library.delete_playlist(1);
  auto read_after = library.playlists();
  EXPECT_TRUE(closing.wait_until(std::chrono::steady_clock::now() + kPatience));

  for (auto& reply : before)
    EXPECT_TRUE(receive(std::move(reply)));
  // The reader runs on its own thread: it may have run before or after the writes, or
  // only once the writer had closed the library, which it then reports. It answered.
  auto read_before = receive(std::move(reads_before));
  if (!read_before) {
    EXPECT_EQ(read_before.error().kind(), LibraryErrorKind::Closed)
        << read_before.error().message();
  }
  auto late = receive(std::move(after));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), LibraryErrorKind::Closed);
  EXPECT_EQ(receive(std::move(read_after)).error().kind(), LibraryErrorKind::Closed);
  EXPECT_EQ(library.status().kind, OpenState::Kind::Closed);

  // A second close finds both threads gone; its future completes all the same.
  EXPECT_TRUE(library.close().wait_until(std::chrono::steady_clock::now() + kPatience));

  auto check = store_test::open_library(dir / "library.db");
  // Counted through a connection of its own, so the rows are known to be in the file. 20 also
  // shows that the refused delete_playlist(1) did not run; otherwise 19 would be left.
  EXPECT_EQ(store_test::query_int(check, "SELECT COUNT(*) FROM playlists"), 20);
}

TEST(Library, DroppingEveryHandleClosesTheLibrary) {
  TempDir dir;
  std::shared_ptr<SharedOpenState> state;
  {
    Library library = store_test::open_test_library(dir / "library.db");
    Library clone = library;
    ASSERT_TRUE(receive(clone.roots()));
    // Kept past the handles, since no Library is left to ask once the block ends. The test calls
    // close() nowhere: the end of the last handle must do it.
    state = library.open_state();
  }
  EXPECT_TRUE(store_test::wait_for_state(state, OpenState::Kind::Closed));
}

TEST(Library, ReaderAfterTheWriterClosedAnswersClosed) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  ASSERT_TRUE(receive(library.roots())); // the reader holds its connection now
  Gate gate;
  auto held = library.read(gate.hold());
  ASSERT_TRUE(gate.wait_entered());
  // Sits behind the held job, so the reader gets to it only after the gate opens, by which time
  // the writer has closed.
  auto queued = library.roots();
  CloseFuture closing = library.close();
  // The state turns Closed while the reader is still held: the writer does not wait for it.
  ASSERT_TRUE(store_test::wait_for_state(library.open_state(), OpenState::Kind::Closed));
  gate.open();
  // The job that was already running ends normally; only the one queued behind it is refused.
  EXPECT_TRUE(receive(std::move(held)));
  auto result = receive(std::move(queued));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "library is closed");
  closing.wait_blocking();
}

TEST(Library, ReaderRetriesItsConnectionAfterAFailedOpen) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  ASSERT_EQ(store_test::settled_state(library).kind, OpenState::Kind::Ready);
  // Moved after the writer has opened the library but before the first read, so the reader finds
  // no file when it makes its own connection.
  std::filesystem::rename(dir / "library.db", dir / "away.db");
  auto failed = receive(library.roots());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), LibraryErrorKind::Sqlite);
  std::filesystem::rename(dir / "away.db", dir / "library.db");
  // The failure is not remembered: with the file back in place, the next request tries the
  // connection again.
  EXPECT_TRUE(receive(library.roots()));
  library.close().wait_blocking();
}

TEST(Library, SubscribersGetWhatIsBroadcastAfterTheySubscribed) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  ASSERT_EQ(store_test::settled_state(library).kind, OpenState::Kind::Ready);
  // Subscribed after the open: no Ready is replayed.
  auto late = library.subscribe();
  auto dropped = library.subscribe();
  EXPECT_EQ(library.subscribers()->size(), 2u);
  dropped.reset();
  // There is no playlist 5 in a new library. The delete succeeds all the same and is broadcast,
  // which is all this test needs.
  ASSERT_TRUE(receive(library.delete_playlist(5)));
  auto event = store_test::next_event_after_open(late);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<LibraryEvent::PlaylistsChanged>(event->value));
  EXPECT_EQ(late.try_recv().error(), base::RecvError::Empty);
  // The subscriber that went away was forgotten at that broadcast.
  EXPECT_EQ(library.subscribers()->size(), 1u);
  library.close().wait_blocking();
}

TEST(Library, OlderSearchIsSupersededByANewerOne) {
  TempDir dir;
  Library library = store_test::open_test_library(dir / "library.db");
  // Keeps the reader busy while both searches are queued; otherwise the first could finish before
  // the second is made.
  Gate gate;
  auto held = library.read(gate.hold());
  ASSERT_TRUE(gate.wait_entered());
  const auto search = [&library](std::string query) {
    return library.read(
        [ticket = library.begin_search(),
         query](db::Connection& connection) -> LibraryResult<std::vector<tembro_core::Song>> {
          if (!ticket.is_current()) return tl::unexpected(LibraryError::superseded());
          auto songs = store::search_songs(connection, query, 50);
          if (!songs) return tl::unexpected(LibraryError(std::move(songs.error())));
          return std::move(*songs);
        });
  };
  auto first = search("ra");
  auto second = search("rain");
  gate.open();
  ASSERT_TRUE(receive(std::move(held)));
  auto older = receive(std::move(first));
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().message(), "search superseded by a newer one");
  EXPECT_TRUE(receive(std::move(second)));
  library.close().wait_blocking();
}

TEST(Library, ClosingWithCachedStatementsLogsNoWarning) {
  TempDir dir;
  store_test::LogCapture log;
  {
    Library library = store_test::open_test_library(dir / "library.db");
    ASSERT_TRUE(receive(library.write([](db::Connection& connection) -> LibraryResult<void> {
      // Stepped once and not run to its end, to leave the connection with a statement it has to
      // deal with when it closes.
      auto statement = connection.prepare("SELECT COUNT(*) FROM songs");
      if (!statement) return tl::unexpected(LibraryError(statement.error()));
      (void)statement->step();
      return {};
    })));
    library.close().wait_blocking();
  }
  EXPECT_TRUE(log.messages(Level::Warn, kTarget).empty());
  // Closed cleanly: the log was checkpointed into the file and removed.
  EXPECT_FALSE(std::filesystem::exists(dir / "library.db-wal"));
}

// Threads of this process with the kernel name.
std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // A thread can end between the listing and this read. The name then comes out empty and is not
    // counted.
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    // Linux cuts thread names to 15 characters; the names asked for here have 13 and can be
    // compared whole.
    if (text == name) ++count;
  }
  return count;
}

TEST(LibraryThreads, TheLastHandleWaitsForTheReaderAndTheWriterToEnd) {
  TempDir dir;
  // Counted beforehand, so the checks compare with what the process already had instead of
  // expecting zero.
  const std::size_t readers = threads_named("tembro-lib-rd");
  const std::size_t writers = threads_named("tembro-lib-wr");
  {
    auto library = Library::open(dir / "library.db", std::nullopt, nullptr);
    ASSERT_TRUE(library.has_value());
    Library clone = *library;
    // An answer proves that both threads are up: the reader gave it, and it had to wait for the
    // open.
    ASSERT_TRUE(receive(clone.roots()).has_value());
    EXPECT_EQ(threads_named("tembro-lib-rd"), readers + 1);
    EXPECT_EQ(threads_named("tembro-lib-wr"), writers + 1);
    clone.close().wait_blocking();
    // The close was asked for through the clone, yet this handle sees it too, since copies share
    // one library.
    EXPECT_TRUE(library->closing());
  }
  // Joined, not merely told: none is left once the handles are gone.
  EXPECT_EQ(threads_named("tembro-lib-rd"), readers);
  EXPECT_EQ(threads_named("tembro-lib-wr"), writers);
}

} // namespace
} // namespace tembro_library::actor
