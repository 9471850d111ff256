// A recursive, debounced file-system watcher: our own layer over Linux inotify.
//
// inotify watches one folder per descriptor and reports raw events, so this layer adds a
// watch for every folder below a registered root (and for folders created later, with
// an event for every file already inside them by the time the watch is in place), joins
// the two halves of a rename by their cookie into one event (old name first), turns a
// queue overflow into an event with the rescan flag, and holds events back until the
// tree has been quiet for the time-out, so that a burst (a folder copy, a tag save)
// arrives as one result. Results are sent from the watcher's own thread ("tembro-fswatch")
// into the handler channel; the channel closes when the watcher is released. Release
// stops and joins that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include <base/channel.hpp>
#include <tl/expected.hpp>

namespace tembro_library::watcher {

enum class FsEventKind : std::uint8_t { Access, Create, Modify, Remove, Rename, Other };

struct FsEvent {
  FsEventKind kind = FsEventKind::Other;
  std::vector<std::filesystem::path> paths; // a Rename carries old and new, in that order
  bool rescan = false; // changes may have been lost (the kernel's queue overflowed)

  friend bool operator==(const FsEvent&, const FsEvent&) = default;
};

struct FsError {
  std::string message;
};

struct WatchError {
  std::string message;
  bool over_limit = false; // the tree holds more folders than the kernel lets us watch
};

using FsResult = std::variant<std::vector<FsEvent>, std::vector<FsError>>;

// The time the debounce measures quiet with; tests pass their own.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Holds events back until no new one came for the time-out, then gives them all in
// order, duplicates merged. A stream that never pauses is still flushed once its oldest
// event is kMaxHold time-outs old. Not thread-safe; pure apart from the times given.
class Debouncer {
 public:
  static constexpr int kMaxHold = 8;

  explicit Debouncer(std::chrono::nanoseconds timeout) : timeout_(timeout) {}
  void add(FsEvent event, std::chrono::steady_clock::time_point now);
  // The events due at now; empty when none are.
  [[nodiscard]] std::vector<FsEvent> take_ready(std::chrono::steady_clock::time_point now);
  std::size_t pending() const { return events_.size(); }

 private:
  std::chrono::nanoseconds timeout_;
  std::vector<FsEvent> events_;
  std::unordered_set<std::string> keys_; // of the events held, for merging duplicates
  std::chrono::steady_clock::time_point first_{};
  std::chrono::steady_clock::time_point last_{};
};

class DebouncedWatcher {
 public:
  struct Options {
    std::chrono::nanoseconds timeout{std::chrono::seconds(2)};
    std::chrono::nanoseconds tick{std::chrono::seconds(1)};
    SteadyNow now = [] { return std::chrono::steady_clock::now(); };
    // Called on the watcher's thread before each read of the kernel's queue (tests hold
    // the reader with it).
    std::function<void()> before_read;
    // Called for each folder a walk is about to watch, on the walking thread (tests hold
    // a walk with it).
    std::function<void(const std::filesystem::path&)> on_folder;
  };

  // Fails with the system's text when inotify or the thread cannot be set up.
  [[nodiscard]] static tl::expected<std::unique_ptr<DebouncedWatcher>, std::string>
  create(Options options, base::Sender<FsResult> handler);
  virtual ~DebouncedWatcher() = default;

  // Watches the folder and every folder below it.
  [[nodiscard]] virtual tl::expected<void, WatchError> watch(const std::filesystem::path& root) = 0;
  // Drops the watches of a registered root.
  [[nodiscard]] virtual tl::expected<void, std::string>
  unwatch(const std::filesystem::path& root) = 0;
  // Whether the root's own watch is still in place (the kernel drops it when the folder
  // is deleted or its file system unmounted).
  [[nodiscard]] virtual bool watching(const std::filesystem::path& root) const = 0;
  // Events read but not yet delivered (for tests that drive the clock).
  [[nodiscard]] virtual std::size_t pending() const = 0;
  // Makes the watcher look at its clock now rather than at its next tick.
  virtual void poke() = 0;
};

} // namespace tembro_library::watcher
