// Sections: the batch; the root set; the thread and its loop; the handle.
#include <tembro_library/watcher/watcher.hpp>

#include <sys/stat.h>

#include <optional>

#include <base/thread.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/reconcile/reconcile_pass.hpp>
#include <tembro_library/reconcile/walk_root.hpp>
#include <tembro_library/tags/writer.hpp>

#include "watcher/log.hpp"

namespace tembro_library::watcher {
namespace {

namespace stdfs = std::filesystem;

// The name minus the suffix when it is a temporary copy of the tag writer.
std::optional<std::string> song_of_temp(const stdfs::path& path) {
  // A name that consists of the suffix alone gives an empty string, not nullopt, and so still
  // counts as a temporary copy.
  const std::string name = path.filename().string();
  if (name.size() < tags::kTempSuffix.size() || !name.ends_with(tags::kTempSuffix))
    return std::nullopt;
  return name.substr(0, name.size() - tags::kTempSuffix.size());
}

// Follows links, and treats every error as "no folder", so an unreadable or absent root ends up
// among the pending ones.
bool is_folder(const stdfs::path& path) {
  struct ::stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Roots are matched by this key rather than by their paths, so all comparisons between the lists
// must go through it.
std::string root_key(const stdfs::path& path) {
  return reconcile::key_of(path);
}

template <class T> LibraryResult<T> wait(base::oneshot::Receiver<LibraryResult<T>> reply) {
  return actor::reply_blocking(std::move(reply));
}

// An empty optional means that no reply arrived at all, and is logged as a closed library; a reply
// holding an error is logged with its own message.
void log_scan_failure(std::string_view what, std::optional<reconcile::ReconcileResult> result) {
  if (!result) {
    TEMBRO_LOG_WARN(kTarget, "{}: {}", what, LibraryError::closed().message());
    return;
  }
  if (!*result) TEMBRO_LOG_WARN(kTarget, "{}: {}", what, result->error().message());
}

// Keeps the roots watched and feeds their events to the indexer. After construction everything
// runs on the one thread that calls run(), so the lists need no lock; other threads reach it
// through the command and result channels.
class Watcher {
 public:
  Watcher(actor::Library library, WatchTimings timings, base::Receiver<WatcherCommand> commands)
      : library_(std::move(library)), timings_(timings), commands_(std::move(commands)) {}

  void run(const WatcherFactory& make_watcher) {
    auto [sender, results] = base::channel<FsResult>();
    DebouncedWatcher::Options options;
    options.timeout = timings_.debounce;
    // Ticking at half the debounce time bounds the delay in delivering a quiet batch: with 500 ms,
    // the check comes about every 250 ms.
    options.tick = timings_.debounce / 2;
    auto created = make_watcher(std::move(options), std::move(sender));
    // Without a watcher the library is still brought up to date once, and then the thread ends.
    if (!created) {
      TEMBRO_LOG_ERROR(kTarget, "could not start the file watcher: {}", created.error());
      reconcile_all(library_);
      return;
    }
    watcher_ = std::move(*created);
    results_.emplace(std::move(results));
    // The watches are placed before the first reconcile, so that a change made while it runs is
    // queued as an event instead of falling between the two.
    if (auto roots = wait(library_.roots()); roots)
      sync_roots(*watcher_, watched_, pending_, polled_, std::move(*roots));
    else
      TEMBRO_LOG_WARN(kTarget, "could not read library roots: {}", roots.error().message());
    reconcile_all(library_);
    loop();
    // Release stops the debounced watcher's thread before the lists go.
    watcher_.reset();
  }

 private:
  void loop() {
    for (;;) {
      // select() prefers the first ready channel; swapping the order every turn gives
      // neither commands nor results priority over the other.
      const bool results_first = (turn_++ & 1) != 0;
      std::optional<std::size_t> ready;
      // With no root waiting there is no deadline to meet, so the thread sleeps until a channel
      // has something.
      if (pending_.empty() && polled_.empty()) {
        ready =
            results_first ? base::select(*results_, commands_) : base::select(commands_, *results_);
      } else {
        // A deadline rather than a quiet time: a stream of events elsewhere must not
        // put off the polled roots' reconcile.
        const auto now = std::chrono::steady_clock::now();
        // next_retry_ starts at the time of construction, so roots that could not be watched at
        // start get their first retry at once, and later ones an interval apart.
        if (now >= next_retry_) {
          next_retry_ = now + timings_.retry;
          retry_pending();
          continue;
        }
        const auto wait = next_retry_ - now;
        ready = results_first ? base::select_timeout(wait, *results_, commands_)
                              : base::select_timeout(wait, commands_, *results_);
        if (!ready) continue;
      }
      // select() returns the position in its argument list. With results first, a waiting command
      // is reported as 1 and becomes 1 - 1 = 0.
      if (results_first) ready = 1 - *ready; // 0: a command, 1: a result
      if (*ready == 0) {
        // A channel that wakes the loop but has nothing to give is treated like Stop.
        auto command = commands_.try_recv();
        if (!command || std::holds_alternative<WatcherCommand::Stop>(command->value)) return;
        // If the roots cannot be read, the present lists stay as they are.
        if (auto roots = wait(library_.roots()); roots)
          sync_roots(*watcher_, watched_, pending_, polled_, std::move(*roots));
        continue;
      }
      auto result = results_->try_recv();
      if (!result) return;
      if (auto* errors = std::get_if<std::vector<FsError>>(&*result)) {
        for (const FsError& error : *errors)
          TEMBRO_LOG_WARN(kTarget, "file watcher: {}", error.message);
        // An error may mean that events went unseen, so the whole library is compared with the
        // disk.
        reconcile_all(library_);
      } else {
        WatchBatch batch = build_batch(std::get<std::vector<FsEvent>>(*result));
        // A rescan makes the batch's own paths redundant, since the full reconcile covers them.
        if (batch.rescan) {
          rewatch_all();
          reconcile_all(library_);
        } else if (!batch.empty()) {
          // recv() blocks until the batch is finished, so batches are handled one after another
          // while newer events wait in the channel.
          log_scan_failure("watcher batch failed",
                           indexer::start_batch(library_, std::move(batch)).recv());
        }
      }
      check_roots();
    }
  }

  // A root that is gone, no folder, or whose watch the kernel dropped waits for the timer.
  void check_roots() {
    // Both tests are needed: a root deleted and created again is a folder, yet its old watch is
    // gone. Moving it to pending_ also switches the loop to timed waits, which leads to the retry.
    std::vector<stdfs::path> kept;
    for (stdfs::path& root : watched_) {
      if (is_folder(root) && watcher_->watching(root)) {
        kept.push_back(std::move(root));
      } else {
        (void)watcher_->unwatch(root);
        pending_.push_back(std::move(root));
      }
    }
    watched_ = std::move(kept);
  }

  // The events lost in an overflow may include folders that arrived, which nothing
  // watches then: every root's tree is watched afresh (the reconcile that follows covers
  // the gap between the drop and the new watches).
  void rewatch_all() {
    // watched_ is emptied first, because sync_roots skips any root it still finds there and would
    // not register it again.
    std::vector<stdfs::path> wanted = std::exchange(watched_, {});
    for (const stdfs::path& root : wanted)
      (void)watcher_->unwatch(root);
    // sync_roots forgets roots that are not wanted, so the pending and polled ones have to be
    // passed along.
    wanted.insert(wanted.end(), pending_.begin(), pending_.end());
    wanted.insert(wanted.end(), polled_.begin(), polled_.end());
    sync_roots(*watcher_, watched_, pending_, polled_, std::move(wanted));
  }

  void retry_pending() {
    std::vector<stdfs::path> wanted = watched_;
    wanted.insert(wanted.end(), pending_.begin(), pending_.end());
    wanted.insert(wanted.end(), polled_.begin(), polled_.end());
    const std::size_t before = watched_.size();
    sync_roots(*watcher_, watched_, pending_, polled_, std::move(wanted));
    // Every watched root is among the wanted, so the list can only grow here, and growth means a
    // root came back with changes nobody saw. Polled roots have no watch and need the reconcile at
    // every interval; roots that are merely pending cause none.
    if (watched_.size() > before || !polled_.empty()) reconcile_all(library_);
  }

  actor::Library library_;
  WatchTimings timings_;
  base::Receiver<WatcherCommand> commands_;
  // Empty until run() has obtained a watcher; loop() relies on it being set.
  std::optional<base::Receiver<FsResult>> results_;
  std::unique_ptr<DebouncedWatcher> watcher_;
  std::vector<stdfs::path> watched_;
  // Roots that are no folder at present, or whose watch failed for a reason other than the limit.
  std::vector<stdfs::path> pending_;
  std::vector<stdfs::path> polled_; // above the kernel's limit of watches
  std::chrono::steady_clock::time_point next_retry_ = std::chrono::steady_clock::now();
  std::uint64_t turn_ = 0;
};

} // namespace

// Sorts events into changed paths and true renames, and hides the tag writer's temporary copies.
// Repeated paths may remain; handle_batch skips them by key.
WatchBatch build_batch(const std::vector<FsEvent>& events) {
  WatchBatch batch;
  for (const FsEvent& event : events) {
    // Read before the kind is looked at, since a lost-events notice can come with any kind and
    // without paths.
    if (event.rescan) batch.rescan = true;
    if (event.kind == FsEventKind::Access) continue;
    if (event.kind == FsEventKind::Rename && event.paths.size() == 2) {
      const stdfs::path& from = event.paths[0];
      const stdfs::path& to = event.paths[1];
      // The target is a temporary copy, so what matters is the song it belongs to: that path, in
      // the same folder, is checked again.
      if (std::optional<std::string> song = song_of_temp(to)) {
        stdfs::path original = to;
        original.replace_filename(*song);
        batch.changed.push_back(std::move(original));
      } else if (song_of_temp(from)) {
        batch.changed.push_back(to);
      } else {
        batch.renames.emplace_back(from, to);
      }
      continue;
    }
    // A rename that does not carry exactly two paths also lands here and is treated as plain
    // changes.
    for (const stdfs::path& path : event.paths)
      if (!song_of_temp(path)) batch.changed.push_back(path);
  }
  return batch;
}

// Brings the three lists in line with the wanted roots. The wanted list is taken by value because
// pending is cleared on the way, so callers copy what they want to keep into it beforehand.
void sync_roots(DebouncedWatcher& watcher, std::vector<stdfs::path>& watched,
                std::vector<stdfs::path>& pending, std::vector<stdfs::path>& polled,
                std::vector<stdfs::path> wanted) {
  std::vector<std::string> wanted_keys;
  for (const stdfs::path& root : wanted)
    wanted_keys.push_back(root_key(root));
  // Polled roots hold no watch, so an unwanted one is just forgotten.
  std::erase_if(polled, [&](const stdfs::path& root) {
    return std::find(wanted_keys.begin(), wanted_keys.end(), root_key(root)) == wanted_keys.end();
  });
  std::vector<stdfs::path> kept;
  for (stdfs::path& root : watched) {
    if (std::find(wanted_keys.begin(), wanted_keys.end(), root_key(root)) != wanted_keys.end())
      kept.push_back(std::move(root));
    else
      (void)watcher.unwatch(root);
  }
  watched = std::move(kept);
  pending.clear();
  for (stdfs::path& root : wanted) {
    const std::string key = root_key(root);
    // Also catches a root listed twice in wanted once its first entry has been watched or polled.
    const auto same = [&](const stdfs::path& w) { return root_key(w) == key; };
    if (std::any_of(watched.begin(), watched.end(), same)) continue;
    if (std::any_of(polled.begin(), polled.end(), same)) continue;
    // Tested before watch(), so that an absent root waits quietly instead of logging a warning at
    // every retry.
    if (!is_folder(root)) {
      pending.push_back(std::move(root));
      continue;
    }
    if (auto registered = watcher.watch(root); registered) {
      watched.push_back(std::move(root));
    } else if (registered.error().over_limit) {
      TEMBRO_LOG_WARN(
          kTarget, "too many folders to watch under {} ({}): it is reconciled periodically instead",
          root.string(), registered.error().message);
      // A polled root is skipped by the check above in later calls, so it stays polled until it is
      // no longer wanted.
      polled.push_back(std::move(root));
    } else {
      TEMBRO_LOG_WARN(kTarget, "could not watch {}: {}", root.string(), registered.error().message);
      pending.push_back(std::move(root));
    }
  }
}

// Waits for the reconcile to finish, so the calling thread handles no commands or events
// meanwhile.
void reconcile_all(const actor::Library& library) {
  log_scan_failure("library reconcile failed", indexer::start_reconcile(library).recv());
}

tl::expected<WatcherHandle, std::error_code>
spawn_thread(actor::Library library, WatchTimings timings, WatcherFactory make_watcher) {
  auto [sender, receiver] = base::channel<WatcherCommand>();
  // The closure shares ownership, so the watcher lives as long as the thread's function does.
  auto watcher = std::make_shared<Watcher>(std::move(library), timings, std::move(receiver));
  auto thread = base::spawn_thread(
      {"tembro-watcher", "tembro-watcher"},
      [watcher, make_watcher = std::move(make_watcher)] { watcher->run(make_watcher); });
  if (!thread) return tl::unexpected(thread.error());
  return WatcherHandle(std::move(sender), std::move(*thread));
}

// Stop is read between two turns of the loop, so the join can last as long as the batch or
// reconcile in progress.
WatcherHandle::~WatcherHandle() {
  commands_.send(WatcherCommand{WatcherCommand::Stop{}});
  if (thread_.joinable()) thread_.join();
}

// Only queues a notice; the watcher's own thread reads the new roots when it gets to it.
void WatcherHandle::roots_changed() const {
  commands_.send(WatcherCommand{WatcherCommand::RootsChanged{}});
}

} // namespace tembro_library::watcher
