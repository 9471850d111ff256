// The folder watcher over real folders, real inotify and a real library: what happens on
// disk reaches the library, bursts arrive as one result, and a root that goes away costs
// no song until a reconcile says so.
#include <tembro_library/watcher/watcher.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/tags/writer.hpp>
#include <tembro_library/watcher/batch.hpp>

#include "../e2e/scan_fixtures.hpp"
#include "../tags/audio_fixtures.hpp"
#include "store_library_support.hpp"

namespace {

using namespace tembro_library;
using namespace tembro_library::watcher;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for a condition that another thread brings about; only a hang reaches the limit.
template <class F> bool eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + store_test::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Building a batch from one debounced result.

TEST(WatchBatchBuilding, TemporaryCopiesStandForTheirSongAndRenamesKeepBothNames) {
  const fs::path song = "/m/a.flac", temp = "/m/a.flac.tembro-tmp";
  const std::vector<FsEvent> events = {
      {FsEventKind::Access, {"/m/read.mp3"}, false},
      {FsEventKind::Create, {temp}, false},
      {FsEventKind::Modify, {temp}, false},
      {FsEventKind::Rename, {temp, song}, false},
      {FsEventKind::Rename, {song, temp}, false},
      {FsEventKind::Rename, {"/m/x.mp3", "/m/y.mp3"}, false},
      {FsEventKind::Rename, {"/m/only-one.mp3"}, false},
      {FsEventKind::Remove, {"/m/gone.mp3"}, false},
  };
  const WatchBatch batch = build_batch(events);
  EXPECT_EQ(batch.changed, (std::vector<fs::path>{song, song, "/m/only-one.mp3", "/m/gone.mp3"}));
  ASSERT_EQ(batch.renames.size(), 1u);
  EXPECT_EQ(batch.renames[0].first, "/m/x.mp3");
  EXPECT_FALSE(batch.rescan);
  EXPECT_TRUE(build_batch({{FsEventKind::Access, {"/m/a"}, true}}).rescan);
  EXPECT_TRUE(build_batch({{FsEventKind::Access, {"/m/a"}, false}}).empty());
}

TEST(Debouncing, EventsWaitForQuietAndAStreamIsStillFlushed) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{};
  Debouncer debouncer(100ms);
  debouncer.add({FsEventKind::Create, {"/a"}, false}, t0);
  debouncer.add({FsEventKind::Modify, {"/a"}, false}, t0 + 50ms); // merged into the create
  debouncer.add({FsEventKind::Create, {"/b"}, false}, t0 + 90ms);
  EXPECT_TRUE(debouncer.take_ready(t0 + 150ms).empty()); // /b is 60 ms old
  const auto ready = debouncer.take_ready(t0 + 190ms);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[1].paths[0], "/b");
  EXPECT_EQ(debouncer.pending(), 0u);
  // A stream with gaps shorter than the time-out goes out once it is held too long.
  for (int i = 0; i < 20; ++i)
    debouncer.add({FsEventKind::Create, {"/s" + std::to_string(i)}, false}, t0 + i * 50ms);
  EXPECT_EQ(debouncer.take_ready(t0 + 19 * 50ms).size(), 20u);
}

// ---------------------------------------------------------------------------------------
// The inotify layer, with a clock the test moves.

class FrozenClock {
 public:
  SteadyNow now() {
    return [this] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns_.load()));
    };
  }
  void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000};
};

class InotifyLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "root";
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    auto [sender, receiver] = base::channel<FsResult>();
    results_.emplace(std::move(receiver));
    DebouncedWatcher::Options options;
    options.timeout = 1s;
    options.tick = 5ms;
    options.now = clock_.now();
    auto created = DebouncedWatcher::create(std::move(options), std::move(sender));
    ASSERT_TRUE(created.has_value()) << created.error();
    watcher_ = std::move(*created);
    ASSERT_TRUE(watcher_->watch(root_).has_value());
  }
  // Every event of the next result once at least `count` events are held.
  std::vector<FsEvent> flush_after(std::size_t count) {
    EXPECT_TRUE(eventually([&] { return watcher_->pending() >= count; }));
    // An event read after the clock moved restarts the quiet time: move it again until
    // the result comes.
    std::optional<FsResult> result;
    EXPECT_TRUE(eventually([&] {
      clock_.advance(2s);
      watcher_->poke();
      auto got = results_->recv_timeout(20ms);
      if (got) result = std::move(*got);
      return result.has_value();
    }));
    if (!result) return {};
    auto* events = std::get_if<std::vector<FsEvent>>(&*result);
    return events ? *events : std::vector<FsEvent>{};
  }
  void touch(const fs::path& path) { fixtures::write_bytes(path, {'x'}); }
  // A file written outside the tree and moved in arrives as one event: no change of it can
  // be read after its result and join the next one.
  void arrive(const fs::path& path) {
    const fs::path made = dir_.path() / ("made-" + path.filename().string());
    touch(made);
    fs::rename(made, path);
  }

  fixtures::TempDir dir_;
  fs::path root_;
  FrozenClock clock_;
  std::optional<base::Receiver<FsResult>> results_;
  std::unique_ptr<DebouncedWatcher> watcher_;
};

TEST_F(InotifyLayer, ABurstOfAThousandFilesIsOneResult) {
  for (int i = 0; i < 1000; ++i)
    touch(root_ / "a" / ("f" + std::to_string(i) + ".mp3"));
  const auto events = flush_after(1000);
  std::set<fs::path> created;
  for (const FsEvent& e : events)
    if (e.kind == FsEventKind::Create) created.insert(e.paths[0]);
  EXPECT_EQ(created.size(), 1000u);
  EXPECT_EQ(watcher_->pending(), 0u);
  EXPECT_FALSE(results_->try_recv().has_value()); // nothing more came
}

TEST_F(InotifyLayer, RenamesArePairedWithinAndAcrossFoldersAndNewFoldersAreWatched) {
  arrive(root_ / "a" / "x.mp3");
  (void)flush_after(1);
  fs::rename(root_ / "a" / "x.mp3", root_ / "a" / "y.mp3");
  fs::rename(root_ / "a" / "y.mp3", root_ / "b" / "y.mp3");
  auto events = flush_after(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            (FsEvent{FsEventKind::Rename, {root_ / "a" / "x.mp3", root_ / "a" / "y.mp3"}}));
  EXPECT_EQ(events[1],
            (FsEvent{FsEventKind::Rename, {root_ / "a" / "y.mp3", root_ / "b" / "y.mp3"}}));

  // A folder that arrives with files already in it: each file is reported, and files
  // created in it later are seen too.
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside / "deep");
  touch(outside / "deep" / "z.mp3");
  fs::rename(outside, root_ / "new");
  events = flush_after(3);
  std::set<fs::path> seen;
  for (const FsEvent& e : events)
    seen.insert(e.paths.begin(), e.paths.end());
  EXPECT_TRUE(seen.contains(root_ / "new" / "deep" / "z.mp3"));
  arrive(root_ / "new" / "deep" / "later.mp3");
  events = flush_after(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].paths[0], root_ / "new" / "deep" / "later.mp3");

  // A folder renamed inside the tree keeps reporting under its new name.
  fs::rename(root_ / "new", root_ / "renamed");
  (void)flush_after(1);
  arrive(root_ / "renamed" / "deep" / "after.mp3");
  events = flush_after(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].paths[0], root_ / "renamed" / "deep" / "after.mp3");

  // Moved out of the tree: a removal.
  fs::rename(root_ / "b" / "y.mp3", dir_.path() / "y.mp3");
  events = flush_after(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (FsEvent{FsEventKind::Remove, {root_ / "b" / "y.mp3"}}));
}

TEST_F(InotifyLayer, ADeletedRootIsReportedAndItsWatchIsGone) {
  fs::remove_all(root_);
  // The kernel drops the watch after reporting the deletion: by then both are read.
  ASSERT_TRUE(eventually([&] { return !watcher_->watching(root_); }));
  auto events = flush_after(1);
  bool root_removed = false;
  for (const FsEvent& e : events)
    root_removed = root_removed || (e.kind == FsEventKind::Remove && e.paths == std::vector{root_});
  EXPECT_TRUE(root_removed);
}

TEST(InotifyIdle, TheThreadTurnsWhileItHoldsEventsAndSleepsOnceTheyAreDelivered) {
  fixtures::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  FrozenClock clock;
  auto turns = std::make_shared<std::atomic<int>>(0);
  auto [sender, receiver] = base::channel<FsResult>();
  DebouncedWatcher::Options options;
  options.timeout = 1s;
  options.tick = 1ms;
  options.now = [turns, now = clock.now()] {
    ++*turns;
    return now();
  };
  auto created = DebouncedWatcher::create(std::move(options), std::move(sender));
  ASSERT_TRUE(created.has_value()) << created.error();
  std::unique_ptr<DebouncedWatcher> watcher = std::move(*created);
  ASSERT_TRUE(watcher->watch(root).has_value());

  // Written outside and moved in: one event, so no late change of the file is held after
  // the result and keeps the tick going.
  fixtures::write_bytes(dir.path() / "song.flac", {'x'});
  fs::rename(dir.path() / "song.flac", root / "song.flac");
  ASSERT_TRUE(eventually([&] { return watcher->pending() > 0; }));
  // While an event waits for its quiet time, the tick keeps looking at the clock.
  const int held = turns->load();
  ASSERT_TRUE(eventually([&] { return turns->load() > held + 3; }));
  std::optional<FsResult> result;
  ASSERT_TRUE(eventually([&] {
    clock.advance(2s);
    watcher->poke();
    if (auto got = receiver.recv_timeout(20ms)) result = std::move(*got);
    return result.has_value();
  }));

  // Nothing held: a 1 ms tick would turn scores of times in this wait, a thread that sleeps
  // until the kernel or a poke wakes it once at most, for a poke written while the result
  // was on its way (however late a loaded machine runs that turn).
  const int idle = turns->load();
  std::this_thread::sleep_for(150ms);
  EXPECT_LE(turns->load() - idle, 1);
}

// Holds the debounced watcher's thread at a seam until opened.
class ReaderGate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  // On the reader's thread.
  void pass() {
    std::unique_lock lock(mutex_);
    if (!closed_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
    held_ = false;
  }
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, store_test::kPatience, [&] { return held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool held_ = false;
};

TEST(InotifyWalks, AWalkHoldsNobodyElseUp) {
  fixtures::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  ReaderGate gate; // here it holds the walk of a moved-in tree at its first folder
  std::atomic<bool> hold{false};
  auto [sender, receiver] = base::channel<FsResult>();
  DebouncedWatcher::Options options;
  options.timeout = 1s;
  options.tick = 5ms;
  options.on_folder = [&](const fs::path&) {
    if (hold) gate.pass();
  };
  auto created = DebouncedWatcher::create(std::move(options), std::move(sender));
  ASSERT_TRUE(created.has_value()) << created.error();
  std::unique_ptr<DebouncedWatcher> watcher = std::move(*created);
  ASSERT_TRUE(watcher->watch(root).has_value());

  fs::create_directories(dir.path() / "tree" / "a" / "b");
  hold = true;
  gate.close();
  struct Opener {
    ReaderGate& gate;
    ~Opener() { gate.open(); }
  } opener{gate};
  fs::rename(dir.path() / "tree", root / "tree");
  ASSERT_TRUE(gate.wait_held());
  // While the walk waits, the watcher still answers (a walk under its lock would hang
  // here until the gate opens).
  auto answered = std::async(std::launch::async, [&] {
    (void)watcher->pending();
    return watcher->watching(root);
  });
  EXPECT_EQ(answered.wait_for(store_test::kPatience), std::future_status::ready);
  gate.open();
  EXPECT_TRUE(answered.get());
}

// A root deleted while its tree is walked: the events of its removal may be read before its
// descriptor is known, so only the answer of watch() can tell the caller to wait for it.
TEST(InotifyWalks, ARootDeletedDuringItsWalkIsNotTakenAsWatched) {
  fixtures::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "a");
  auto [sender, receiver] = base::channel<FsResult>();
  DebouncedWatcher::Options options;
  options.timeout = 1s;
  options.tick = 5ms;
  options.on_folder = [&](const fs::path&) { fs::remove_all(root); };
  auto created = DebouncedWatcher::create(std::move(options), std::move(sender));
  ASSERT_TRUE(created.has_value()) << created.error();
  std::unique_ptr<DebouncedWatcher> watcher = std::move(*created);

  auto registered = watcher->watch(root);
  ASSERT_FALSE(registered.has_value());
  EXPECT_FALSE(registered.error().over_limit);
  EXPECT_FALSE(watcher->watching(root));
}

// ---------------------------------------------------------------------------------------
// The watcher thread over a library.

class WatchedLibrary : public ::testing::Test, public scan_fixtures::ScanLibrary {
 protected:
  static constexpr WatchTimings kFast{50ms, 50ms};

  void SetUp() override {
    fs::create_directories(music() / "A");
    fs::create_directories(music() / "B");
    scan_fixtures::make_song(music() / "A" / "one.mp3", {"One", "X", "Al", {}, "1", 1.0, 440, {}});
    ASSERT_TRUE(
        library().add_root_blocking(library().lock_indexing_blocking(), music()).has_value());
    events_.emplace(library().subscribe());
  }
  // Waits on what the library announces: every batch or reconcile that writes rows sends
  // its events after the write, and the condition is checked again after each.
  template <class F> bool synced(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + store_test::kPatience;
    while (!condition()) {
      if (!events_->recv_deadline(deadline)) return condition();
    }
    return true;
  }
  std::int64_t count(const std::string& where) {
    return number("SELECT count(*) FROM songs WHERE " + where).value_or(-1);
  }
  std::string text(const fs::path& path) { return path.string(); }

  std::optional<base::Receiver<actor::LibraryEvent>> events_;
  std::optional<WatcherHandle> handle_;
};

TEST_F(WatchedLibrary, DiskChangesReachTheLibrary) {
  auto started = spawn_thread(library(), kFast);
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  const std::int64_t one = number("SELECT id FROM songs").value_or(-1);

  // Created.
  scan_fixtures::make_song(dir() / "staging" / "two.flac",
                           {"Two", "X", "Al", {}, "2", 1.0, 550, {}});
  fs::rename(dir() / "staging" / "two.flac", music() / "A" / "two.flac");
  ASSERT_TRUE(synced([&] { return count("title = 'Two'") == 1; }));

  // Modified through the tag writer (its temporary copy never becomes a song).
  tags::TagChanges changes;
  changes.title = "One Again";
  ASSERT_TRUE(tags::write_tags(music() / "A" / "one.mp3", changes, tags::kMergeFill).has_value());
  ASSERT_TRUE(synced([&] { return count("title = 'One Again'") == 1; }));
  EXPECT_EQ(count("file_path LIKE '%tembro-tmp'"), 0);

  // Renamed within and across folders: the same song.
  fs::rename(music() / "A" / "one.mp3", music() / "A" / "uno.mp3");
  ASSERT_TRUE(
      synced([&] { return count("file_path = '" + text(music() / "A" / "uno.mp3") + "'") == 1; }));
  fs::rename(music() / "A" / "uno.mp3", music() / "B" / "uno.mp3");
  ASSERT_TRUE(synced([&] {
    return count("id = " + std::to_string(one) + " AND file_path = '" +
                 text(music() / "B" / "uno.mp3") + "'") == 1;
  }));

  // A folder arriving with files in it.
  scan_fixtures::make_song(dir() / "staging" / "C" / "three.mp3",
                           {"Three", "X", "Al", {}, "3", 1.0, 660, {}});
  fs::rename(dir() / "staging" / "C", music() / "C");
  ASSERT_TRUE(synced([&] { return count("title = 'Three'") == 1; }));

  // Deleted: marked missing.
  fs::remove(music() / "A" / "two.flac");
  ASSERT_TRUE(synced([&] { return count("title = 'Two' AND missing_since IS NOT NULL") == 1; }));
}

TEST_F(WatchedLibrary, ASongMovedOverAnotherKeepsItsIdAndTheReplacedRowGoes) {
  scan_fixtures::make_song(music() / "A" / "two.mp3", {"Two", "X", "Al", {}, "2", 2.0, 550, {}});
  reconcile_all(library());
  const std::int64_t one = number("SELECT id FROM songs WHERE title = 'One'").value_or(-1);
  const std::int64_t two = number("SELECT id FROM songs WHERE title = 'Two'").value_or(-1);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  auto started = spawn_thread(library(), kFast);
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  // A song that arrives once the start-up reconcile is over: that one must not see the move.
  scan_fixtures::make_song(dir() / "staging" / "ready.mp3",
                           {"Ready", "X", "Al", {}, {}, 1.0, 660, {}});
  fs::rename(dir() / "staging" / "ready.mp3", music() / "B" / "ready.mp3");
  ASSERT_TRUE(synced([&] { return count("title = 'Ready'") == 1; }));

  fs::rename(music() / "A" / "one.mp3", music() / "A" / "two.mp3"); // mv one.mp3 two.mp3
  const std::string moved = "id = " + std::to_string(one) + " AND file_path = '" +
                            text(music() / "A" / "two.mp3") + "' AND missing_since IS NULL";
  ASSERT_TRUE(synced([&] { return count(moved) == 1; }));
  EXPECT_EQ(count(moved + " AND title = 'One'"), 1);
  EXPECT_EQ(count("id = " + std::to_string(two)), 0);
  EXPECT_EQ(count("1"), 2);
}

TEST_F(WatchedLibrary, AfterAnOverflowFoldersThatCameMeanwhileAreWatched) {
  ReaderGate gate;
  auto started = spawn_thread(
      library(), kFast, [&](DebouncedWatcher::Options options, base::Sender<FsResult> sender) {
        options.before_read = [&] { gate.pass(); };
        return DebouncedWatcher::create(std::move(options), std::move(sender));
      });
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  struct Opener {
    ReaderGate& gate;
    ~Opener() { gate.open(); }
  } opener{gate};
  scan_fixtures::make_song(dir() / "staging" / "ready.mp3",
                           {"Ready", "X", "Al", {}, {}, 1.0, 660, {}});
  fs::rename(dir() / "staging" / "ready.mp3", music() / "B" / "ready.mp3");
  ASSERT_TRUE(synced([&] { return count("title = 'Ready'") == 1; }));

  // The reader stops at the next event; then more changes than the kernel queues, and a
  // folder arriving whose event is lost with them.
  gate.close();
  fixtures::write_bytes(music() / "B" / "notes.txt", {'x'});
  ASSERT_TRUE(gate.wait_held());
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  ASSERT_TRUE(limit_file >> limit);
  {
    std::ofstream first(music() / "B" / "first.txt"), second(music() / "B" / "second.txt");
    // Two files in turn: the kernel merges an event that repeats the one before it.
    for (long i = 0; i <= limit; ++i) {
      (i % 2 ? first : second) << 'x' << std::flush;
    }
  }
  scan_fixtures::make_song(dir() / "staging" / "D" / "early.mp3",
                           {"Early", "X", "Al", {}, {}, 1.0, 440, {}});
  fs::rename(dir() / "staging" / "D", music() / "D");
  gate.open();

  // The reconcile after the overflow finds the folder's song, and the folder is watched
  // from then on.
  ASSERT_TRUE(synced([&] { return count("title = 'Early'") == 1; }));
  scan_fixtures::make_song(dir() / "staging" / "later.mp3",
                           {"Later", "X", "Al", {}, {}, 1.0, 550, {}});
  fs::rename(dir() / "staging" / "later.mp3", music() / "D" / "later.mp3");
  EXPECT_TRUE(synced([&] { return count("title = 'Later'") == 1; }));
}

// The real debounced watcher, with its registrations counted.
class CountingWatcher final : public DebouncedWatcher {
 public:
  explicit CountingWatcher(std::unique_ptr<DebouncedWatcher> real) : real_(std::move(real)) {}
  // Counted once the real call returns: a root the test removes while its watch is still
  // being placed is another case.
  tl::expected<void, WatchError> watch(const fs::path& root) override {
    auto registered = real_->watch(root);
    ++watches;
    return registered;
  }
  tl::expected<void, std::string> unwatch(const fs::path& root) override {
    auto dropped = real_->unwatch(root);
    ++unwatches;
    return dropped;
  }
  bool watching(const fs::path& root) const override { return real_->watching(root); }
  std::size_t pending() const override { return real_->pending(); }
  void poke() override { real_->poke(); }

  static inline std::atomic<int> watches{0};
  static inline std::atomic<int> unwatches{0};

 private:
  std::unique_ptr<DebouncedWatcher> real_;
};

TEST_F(WatchedLibrary, ARootThatGoesAwayCostsNoSongAndIsWatchedAgainWhenBack) {
  CountingWatcher::watches = 0;
  CountingWatcher::unwatches = 0;
  auto started = spawn_thread(library(), kFast,
                              [](DebouncedWatcher::Options options, base::Sender<FsResult> sender)
                                  -> tl::expected<std::unique_ptr<DebouncedWatcher>, std::string> {
                                auto real =
                                    DebouncedWatcher::create(std::move(options), std::move(sender));
                                if (!real) return tl::unexpected(real.error());
                                return std::make_unique<CountingWatcher>(std::move(*real));
                              });
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  ASSERT_TRUE(eventually([] { return CountingWatcher::watches == 1; }));
  auto events = library().subscribe();

  // The drive goes: the root folder and everything in it disappear.
  fs::copy(music(), dir() / "drive", fs::copy_options::recursive);
  fs::remove_all(music());
  ASSERT_TRUE(eventually([] { return CountingWatcher::unwatches >= 1; }));
  EXPECT_EQ(count("missing_since IS NOT NULL"), 0);

  // It comes back, with one more file: the retry registers the root again and the
  // reconcile that follows brings the new file in.
  scan_fixtures::make_song(dir() / "drive" / "A" / "three.mp3",
                           {"Three", "X", "Al", {}, {}, 1.0, 660, {}});
  fs::rename(dir() / "drive", music());
  ASSERT_TRUE(synced([&] { return count("title = 'Three'") == 1; }));
  EXPECT_GE(CountingWatcher::watches, 2);
  EXPECT_EQ(count("missing_since IS NOT NULL"), 0);
  EXPECT_EQ(count("1"), 2);
  // No song was ever announced as gone meanwhile.
  for (const actor::LibraryEvent& event : scan_fixtures::drain(events)) {
    if (const auto* synced = std::get_if<actor::LibraryEvent::Synced>(&event.value)) {
      EXPECT_TRUE(synced->summary.gone.empty());
    }
    if (const auto* changed = std::get_if<actor::LibraryEvent::Changed>(&event.value)) {
      EXPECT_TRUE(changed->summary.gone.empty());
    }
  }
}

// A debounced watcher that hands out what the test sends it.
class ScriptedWatcher final : public DebouncedWatcher {
 public:
  tl::expected<void, WatchError> watch(const fs::path&) override { return {}; }
  tl::expected<void, std::string> unwatch(const fs::path&) override { return {}; }
  bool watching(const fs::path&) const override { return true; }
  std::size_t pending() const override { return 0; }
  void poke() override {}
};

// Records what sync_roots asks of the debounced watcher.
class RecordingWatcher final : public DebouncedWatcher {
 public:
  tl::expected<void, WatchError> watch(const fs::path& root) override {
    if (root.filename() == "refuses") return tl::unexpected(WatchError{"no watches left"});
    watched.push_back(root);
    return {};
  }
  tl::expected<void, std::string> unwatch(const fs::path& root) override {
    unwatched.push_back(root);
    return {};
  }
  bool watching(const fs::path&) const override { return true; }
  std::size_t pending() const override { return 0; }
  void poke() override {}

  std::vector<fs::path> watched, unwatched;
};

TEST(RootSync, EachRootOnceMissingOnesPendingDroppedOnesUnregistered) {
  fixtures::TempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "refuses");
  RecordingWatcher watcher;
  std::vector<fs::path> watched, pending, polled;
  fixtures::LogCapture log;
  sync_roots(
      watcher, watched, pending, polled,
      {dir.path() / "a", dir.path() / "a" / "", dir.path() / "gone", dir.path() / "refuses"});
  EXPECT_EQ(watched, std::vector<fs::path>{dir.path() / "a"});
  EXPECT_EQ(pending, (std::vector<fs::path>{dir.path() / "gone", dir.path() / "refuses"}));
  EXPECT_EQ(watcher.watched.size(), 1u);
  EXPECT_EQ(log.count_starting(tembro_core::logging::Level::Warn, "could not watch"), 1u);
  // A root no longer wanted is unregistered; a pending one no longer wanted is forgotten.
  sync_roots(watcher, watched, pending, polled, {});
  EXPECT_TRUE(watched.empty());
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(watcher.unwatched, std::vector<fs::path>{dir.path() / "a"});
}

// A debounced watcher for which every tree is above the kernel's limit of watches.
class OverLimitWatcher final : public DebouncedWatcher {
 public:
  explicit OverLimitWatcher(base::Sender<FsResult> results) : results_(std::move(results)) {}
  tl::expected<void, WatchError> watch(const fs::path&) override {
    ++attempts;
    return tl::unexpected(WatchError{"No space left on device", /*over_limit=*/true});
  }
  tl::expected<void, std::string> unwatch(const fs::path&) override { return {}; }
  bool watching(const fs::path&) const override { return false; }
  std::size_t pending() const override { return 0; }
  void poke() override {}

  static inline std::atomic<int> attempts{0};

 private:
  base::Sender<FsResult> results_; // kept open: a closed channel ends the watcher
};

TEST_F(WatchedLibrary, ARootAboveTheWatchLimitIsReconciledPeriodicallyAndSaidOnce) {
  OverLimitWatcher::attempts = 0;
  fixtures::LogCapture log;
  auto started = spawn_thread(library(), kFast,
                              [](DebouncedWatcher::Options, base::Sender<FsResult> results)
                                  -> tl::expected<std::unique_ptr<DebouncedWatcher>, std::string> {
                                return std::make_unique<OverLimitWatcher>(std::move(results));
                              });
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  // No event tells of these: each is found by a later periodic reconcile.
  for (const std::string title : {"Polled", "Polled Again"}) {
    scan_fixtures::make_song(dir() / "staging" / "p.mp3", {title, "X", "Al", {}, {}, 1.0, 440, {}});
    fs::rename(dir() / "staging" / "p.mp3", music() / "B" / (title + ".mp3"));
    ASSERT_TRUE(synced([&] { return count("title = '" + title + "'") == 1; }));
  }
  handle_.reset();
  EXPECT_EQ(OverLimitWatcher::attempts, 1);
  EXPECT_EQ(log.count_starting(tembro_core::logging::Level::Warn, "could not watch"), 0u);
  EXPECT_EQ(log.count_starting(tembro_core::logging::Level::Warn, "too many folders to watch"), 1u);
}

TEST_F(WatchedLibrary, LostEventsAndWatcherErrorsFallBackToAFullReconcile) {
  std::optional<base::Sender<FsResult>> feed;
  std::mutex feed_mutex;
  auto started = spawn_thread(library(), kFast,
                              [&](DebouncedWatcher::Options, base::Sender<FsResult> sender)
                                  -> tl::expected<std::unique_ptr<DebouncedWatcher>, std::string> {
                                std::lock_guard lock(feed_mutex);
                                feed.emplace(std::move(sender));
                                return std::make_unique<ScriptedWatcher>();
                              });
  ASSERT_TRUE(started.has_value());
  handle_.emplace(std::move(*started));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(feed_mutex);
    return feed.has_value();
  }));
  // A file no event told about, then an overflow: the reconcile finds it.
  scan_fixtures::make_song(music() / "B" / "silent.mp3",
                           {"Silent", "X", "Al", {}, {}, 1.0, 440, {}});
  {
    std::lock_guard lock(feed_mutex);
    feed->send(std::vector<FsEvent>{{FsEventKind::Other, {}, true}});
  }
  ASSERT_TRUE(synced([&] { return count("title = 'Silent'") == 1; }));
  scan_fixtures::make_song(music() / "B" / "after.mp3", {"After", "X", "Al", {}, {}, 1.0, 440, {}});
  {
    std::lock_guard lock(feed_mutex);
    feed->send(std::vector<FsError>{{"something broke"}});
  }
  ASSERT_TRUE(synced([&] { return count("title = 'After'") == 1; }));
}

TEST_F(WatchedLibrary, AWatcherThatCannotStartReconcilesOnceAndEnds) {
  scan_fixtures::make_song(music() / "B" / "late.mp3", {"Late", "X", "Al", {}, {}, 1.0, 440, {}});
  fixtures::LogCapture log;
  {
    auto started = spawn_thread(
        library(), kFast,
        [](DebouncedWatcher::Options,
           base::Sender<FsResult>) -> tl::expected<std::unique_ptr<DebouncedWatcher>, std::string> {
          return tl::unexpected(std::string("no inotify here"));
        });
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(synced([&] { return count("title = 'Late'") == 1; }));
  } // the handle's release returns although the thread has ended
  EXPECT_EQ(
      log.count_starting(tembro_core::logging::Level::Error, "could not start the file watcher"),
      1u);
}

TEST_F(WatchedLibrary, ABatchWalkStoppedMidwayRepliesClosedAndWritesNothing) {
  // A new tree of two folders arrives; the task is cancelled as the walk opens its top.
  scan_fixtures::make_song(music() / "C" / "a" / "three.mp3",
                           {"Three", "X", "Al", {}, "3", 1.0, 660, {}});
  scan_fixtures::make_song(music() / "C" / "b" / "four.mp3",
                           {"Four", "X", "Al", {}, "4", 1.0, 770, {}});
  auto run = [&](walk::DirectorySource& source, std::shared_ptr<std::atomic<bool>> cancel) {
    // The batch runs on this thread as its task would, with this thread's cancel flag.
    indexer::detail::task_cancel_flag() = std::move(cancel);
    auto [sender, receiver] = base::oneshot::channel<reconcile::ReconcileResult>();
    handle_batch(library(), WatchBatch{{music() / "C"}, {}, false}, std::move(sender), source);
    indexer::detail::task_cancel_flag().reset();
    return receiver.recv();
  };

  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  scan_fixtures::CancelOnOpen source(music() / "C", cancel);
  const auto stopped = run(source, cancel);
  ASSERT_TRUE(stopped.has_value());
  ASSERT_FALSE(stopped->has_value());
  ASSERT_NE(stopped->error().library(), nullptr);
  EXPECT_EQ(stopped->error().library()->kind(), LibraryErrorKind::Closed);
  // No folder was listed after the stop, and nothing was written.
  ASSERT_FALSE(source.opened.empty());
  EXPECT_EQ(source.opened, std::vector<fs::path>{music() / "C"});
  EXPECT_EQ(count("title IN ('Three', 'Four')"), 0);

  // The same batch, not stopped, brings the tree in.
  scan_fixtures::CancelOnOpen never(music() / "nowhere",
                                    std::make_shared<std::atomic<bool>>(false));
  const auto done = run(never, nullptr);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->has_value());
  EXPECT_EQ(count("title IN ('Three', 'Four')"), 2);
}

} // namespace
