// Sections: the debouncer; the inotify watcher (watches, the event translation, the
// thread).
#include <tembro_library/watcher/debounced_watcher.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <base/file.hpp>
#include <base/thread.hpp>
#include <tembro_core/logging/log.hpp>

#include "watcher/log.hpp"

namespace tembro_library::watcher {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string event_key(const FsEvent& event) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(event.kind)));
  key += event.rescan ? '!' : ' ';
  for (const stdfs::path& p : event.paths) {
    key += p.native();
    key += '\0';
  }
  return key;
}

} // namespace

// ---- the debouncer

void Debouncer::add(FsEvent event, Clock::time_point now) {
  if (events_.empty()) first_ = now;
  last_ = now;
  std::string key = event_key(event);
  if (keys_.contains(key)) return;
  // A change of a path that was created in the same window says nothing new.
  if (event.kind == FsEventKind::Modify && event.paths.size() == 1) {
    FsEvent created{FsEventKind::Create, event.paths, false};
    if (keys_.contains(event_key(created))) return;
  }
  keys_.insert(std::move(key));
  events_.push_back(std::move(event));
}

std::vector<FsEvent> Debouncer::take_ready(Clock::time_point now) {
  if (events_.empty()) return {};
  const bool quiet = now - last_ >= timeout_;
  const bool held_too_long = now - first_ >= kMaxHold * timeout_;
  if (!quiet && !held_too_long) return {};
  keys_.clear();
  return std::exchange(events_, {});
}

// ---- the inotify watcher

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// True when path is base or lies below it, component by component.
bool within(const stdfs::path& path, const stdfs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue; // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

class InotifyWatcher final : public DebouncedWatcher {
 public:
  InotifyWatcher(Options options, base::Sender<FsResult> handler, base::UniqueFd inotify,
                 base::UniqueFd wake)
      : options_(std::move(options)), handler_(std::move(handler)), inotify_(std::move(inotify)),
        wake_(std::move(wake)), debouncer_(options_.timeout) {}

  ~InotifyWatcher() override {
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
  }

  tl::expected<void, std::string> start() {
    auto thread = base::spawn_thread({"tembro-fswatch", "tembro-fswatch"}, [this] { run(); });
    if (!thread) return tl::unexpected(thread.error().message());
    thread_ = std::move(*thread);
    return {};
  }

  tl::expected<void, WatchError> watch(const stdfs::path& root) override {
    const int wd = ::inotify_add_watch(inotify_.get(), root.c_str(), kMask);
    if (wd < 0) return tl::unexpected(WatchError{system_text(errno), errno == ENOSPC});
    Walk walk = walk_below(root, /*announce=*/false);
    std::lock_guard lock(mutex_);
    wds_[wd] = root;
    std::optional<WatchError> failure = std::move(walk.failure);
    merge(std::move(walk));
    if (failure) {
      drop_below(root);
      return tl::unexpected(std::move(*failure));
    }
    // The thread drops events of descriptors it does not know yet: a root deleted before
    // its descriptor was entered above would look watched for good, and nothing would
    // tell the caller to wait for it to come back.
    std::error_code type_error;
    if (!stdfs::is_directory(root, type_error)) {
      drop_below(root);
      return tl::unexpected(WatchError{"the folder went away while it was being watched"});
    }
    if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) roots_.push_back(root);
    return {};
  }

  tl::expected<void, std::string> unwatch(const stdfs::path& root) override {
    std::lock_guard lock(mutex_);
    std::erase(roots_, root);
    drop_below(root);
    return {};
  }

  bool watching(const stdfs::path& root) const override {
    std::lock_guard lock(mutex_);
    for (const auto& [wd, path] : wds_)
      if (path == root) return true;
    return false;
  }

  std::size_t pending() const override {
    std::lock_guard lock(mutex_);
    return debouncer_.pending();
  }

  void poke() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

 private:
  struct Move {
    stdfs::path path;
    bool folder = false;
    std::uint64_t turn = 0;
  };

  void emit(FsEventKind kind, std::vector<stdfs::path> paths, bool rescan = false) {
    debouncer_.add(FsEvent{kind, std::move(paths), rescan}, options_.now());
  }

  // What a walk found: the watches it placed, the entries to announce, the first folder it
  // could not watch.
  struct Walk {
    std::vector<std::pair<int, stdfs::path>> watches;
    std::vector<stdfs::path> found;
    std::optional<WatchError> failure;
  };

  // Watches every folder below dir; with announce, every entry found there is to be
  // reported as created, since it may have come before the watch was in place. Notes the
  // first folder that could not be watched (the kernel's limit of watches, most likely),
  // whose changes would otherwise go unseen. Runs without the lock: a large tree must not
  // hold up watching() and pending() for the length of its walk.
  Walk walk_below(const stdfs::path& dir, bool announce) const {
    Walk walk;
    std::error_code error;
    stdfs::recursive_directory_iterator it(dir, stdfs::directory_options::skip_permission_denied,
                                           error);
    for (; !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
      const stdfs::directory_entry& entry = *it;
      if (announce) walk.found.push_back(entry.path());
      std::error_code type_error;
      if (entry.is_directory(type_error) && !entry.is_symlink(type_error)) {
        if (options_.on_folder) options_.on_folder(entry.path());
        const int wd = ::inotify_add_watch(inotify_.get(), entry.path().c_str(), kMask);
        if (wd >= 0)
          walk.watches.emplace_back(wd, entry.path());
        else if (!walk.failure && errno != ENOENT)
          walk.failure = WatchError{
              "cannot watch " + entry.path().string() + ": " + system_text(errno), errno == ENOSPC};
      }
    }
    return walk;
  }

  // Under the lock.
  void merge(Walk walk) {
    for (auto& [wd, path] : walk.watches)
      wds_[wd] = std::move(path);
    for (stdfs::path& path : walk.found)
      emit(FsEventKind::Create, {std::move(path)});
  }

  void drop_below(const stdfs::path& dir) {
    for (auto it = wds_.begin(); it != wds_.end();) {
      if (within(it->second, dir)) {
        ::inotify_rm_watch(inotify_.get(), it->first);
        it = wds_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void rename_below(const stdfs::path& from, const stdfs::path& to) {
    for (auto& [wd, path] : wds_) {
      if (!within(path, from)) continue;
      stdfs::path moved = to;
      moved += path.native().substr(from.native().size());
      path = std::move(moved);
    }
  }

  bool is_root(const stdfs::path& path) const {
    return std::find(roots_.begin(), roots_.end(), path) != roots_.end();
  }

  void translate(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      emit(FsEventKind::Other, {}, /*rescan=*/true);
      return;
    }
    auto found = wds_.find(event.wd);
    if (found == wds_.end()) return;
    const stdfs::path dir = found->second;
    if (event.mask & IN_IGNORED) {
      wds_.erase(found);
      return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // The folder above reports its own children; only a root has nobody above it.
      if (is_root(dir)) emit(FsEventKind::Remove, {dir});
      return;
    }
    const stdfs::path path = event.len > 0 ? dir / event.name : dir;
    const bool folder = event.mask & IN_ISDIR;
    if (event.mask & IN_MOVED_FROM) {
      moves_[event.cookie] = Move{path, folder, turn_};
      return;
    }
    if (event.mask & IN_MOVED_TO) {
      auto move = moves_.find(event.cookie);
      if (move != moves_.end()) {
        if (folder) rename_below(move->second.path, path);
        emit(FsEventKind::Rename, {move->second.path, path});
        moves_.erase(move);
      } else {
        emit(FsEventKind::Create, {path});
        if (folder) add_folder(path);
      }
      return;
    }
    if (event.mask & IN_CREATE) {
      emit(FsEventKind::Create, {path});
      if (folder) add_folder(path);
      return;
    }
    if (event.mask & IN_DELETE) {
      emit(FsEventKind::Remove, {path});
      return;
    }
    if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) emit(FsEventKind::Modify, {path});
  }

  // A folder that arrived is walked once the lock is released.
  void add_folder(const stdfs::path& path) { arrived_.push_back(path); }

  // Without the lock: the arrived folder's own watch and those below it.
  Walk walk_arrived(const stdfs::path& path) const {
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kMask);
    if (wd < 0) {
      Walk walk;
      if (errno != ENOENT)
        walk.failure = WatchError{"cannot watch " + path.string() + ": " + system_text(errno)};
      return walk;
    }
    Walk walk = walk_below(path, /*announce=*/true);
    walk.watches.emplace_back(wd, path);
    return walk;
  }

  // A move whose other half never came left the tree (or came from outside it).
  void settle_moves() {
    for (auto it = moves_.begin(); it != moves_.end();) {
      if (it->second.turn == turn_) {
        ++it;
        continue;
      }
      if (it->second.folder) drop_below(it->second.path);
      emit(FsEventKind::Remove, {it->second.path});
      it = moves_.erase(it);
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    const auto tick_ms = std::chrono::duration_cast<std::chrono::milliseconds>(options_.tick);
    // A zero tick would spin; a millisecond keeps a zero time-out prompt.
    const int tick = static_cast<int>(std::max<std::int64_t>(1, tick_ms.count()));
    // With nothing held there is nothing for a tick to deliver, so the thread sleeps until
    // the kernel or poke() wakes it: an idle program does not wake every tick.
    bool holding = false;
    while (!stop_) {
      pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, holding ? tick : -1);
      if (ready < 0 && errno != EINTR) {
        handler_.send(std::vector<FsError>{{"cannot wait for file events: " + system_text(errno)}});
        return;
      }
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
      }
      if (ready > 0 && (fds[0].revents & POLLIN) && options_.before_read) options_.before_read();
      std::vector<stdfs::path> arrived;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::lock_guard lock(mutex_);
        const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
        for (ssize_t at = 0; length > 0 && at < length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          translate(*event);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        arrived = std::exchange(arrived_, {});
      }
      std::vector<Walk> walks;
      for (const stdfs::path& path : arrived)
        walks.push_back(walk_arrived(path));
      std::vector<FsEvent> due;
      std::vector<FsError> errors;
      {
        std::lock_guard lock(mutex_);
        for (Walk& walk : walks) {
          if (walk.failure) errors_.push_back({std::move(walk.failure->message)});
          merge(std::move(walk));
        }
        settle_moves();
        ++turn_;
        due = debouncer_.take_ready(options_.now());
        errors = std::exchange(errors_, {});
        holding = debouncer_.pending() > 0 || !moves_.empty();
      }
      if (!errors.empty()) handler_.send(std::move(errors));
      if (!due.empty()) handler_.send(std::move(due));
    }
  }

  Options options_;
  base::Sender<FsResult> handler_;
  base::UniqueFd inotify_;
  base::UniqueFd wake_;
  mutable std::mutex mutex_;
  std::unordered_map<int, stdfs::path> wds_;
  std::vector<stdfs::path> roots_;
  Debouncer debouncer_;
  std::unordered_map<std::uint32_t, Move> moves_;
  std::vector<FsError> errors_;      // folders that arrived but could not be watched
  std::vector<stdfs::path> arrived_; // folders that arrived, to walk outside the lock
  std::uint64_t turn_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace

tl::expected<std::unique_ptr<DebouncedWatcher>, std::string>
DebouncedWatcher::create(Options options, base::Sender<FsResult> handler) {
  base::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return tl::unexpected(system_text(errno));
  base::UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return tl::unexpected(system_text(errno));
  auto watcher = std::make_unique<InotifyWatcher>(std::move(options), std::move(handler),
                                                  std::move(inotify), std::move(wake));
  if (auto started = watcher->start(); !started) return tl::unexpected(started.error());
  return std::unique_ptr<DebouncedWatcher>(std::move(watcher));
}

} // namespace tembro_library::watcher
