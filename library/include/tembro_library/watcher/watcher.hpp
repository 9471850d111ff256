// The folder watcher: keeps the library in step with the disk while the program runs.
//
// One thread, "tembro-watcher", registers every library root with the debounced watcher,
// turns each debounced result into a WatchBatch and has it applied on an indexer thread
// (waiting for it), and falls back to a full reconcile where changes may have been lost:
// at start, after watcher errors or a rescan flag, when the debounced watcher cannot be
// created, and when a root that had gone comes back. Roots that are missing or cannot be
// watched wait in a pending list and are tried again after `retry` without any message;
// a root whose tree is above the kernel's limit of watches is reconciled every `retry`
// instead.
// Releasing the handle stops the thread and waits for it (after a batch in progress).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <base/channel.hpp>
#include <tl/expected.hpp>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/watcher/batch.hpp>
#include <tembro_library/watcher/debounced_watcher.hpp>

namespace tembro_library::watcher {

struct WatchTimings {
  std::chrono::nanoseconds debounce{std::chrono::seconds(2)};
  std::chrono::nanoseconds retry{std::chrono::seconds(30)};
};

struct WatcherCommand {
  struct RootsChanged {}; // re-read the roots and bring the watched set in line
  struct Stop {};
  std::variant<RootsChanged, Stop> value;
};

// How the thread makes its debounced watcher; tests replace it.
using WatcherFactory = std::function<tl::expected<std::unique_ptr<DebouncedWatcher>, std::string>(
    DebouncedWatcher::Options, base::Sender<FsResult>)>;

class WatcherHandle {
 public:
  WatcherHandle(base::Sender<WatcherCommand> commands, std::thread thread)
      : commands_(std::move(commands)), thread_(std::move(thread)) {}
  WatcherHandle(WatcherHandle&&) = default;
  WatcherHandle& operator=(WatcherHandle&&) = delete;
  // Sends Stop and waits for the thread.
  ~WatcherHandle();

  // After a root was added or removed; does not wait.
  void roots_changed() const;

 private:
  base::Sender<WatcherCommand> commands_;
  std::thread thread_;
};

// Starts the thread; the error is the thread creation's.
[[nodiscard]] tl::expected<WatcherHandle, std::error_code>
spawn_thread(actor::Library library, WatchTimings timings,
             WatcherFactory make_watcher = DebouncedWatcher::create);

// One debounced result as a batch: renames with both names (temporary copies of the tag
// writer standing for their song), other events as changed paths.
[[nodiscard]] WatchBatch build_batch(const std::vector<FsEvent>& events);

// Brings the watched set in line with the wanted roots (compared by path key): drops and
// unregisters the roots no longer wanted, registers the new ones that exist as folders,
// and lists the others as pending, except those above the kernel's limit of watches:
// these are polled (reconciled every `retry`) and not tried again, and that is said once.
void sync_roots(DebouncedWatcher& watcher, std::vector<std::filesystem::path>& watched,
                std::vector<std::filesystem::path>& pending,
                std::vector<std::filesystem::path>& polled,
                std::vector<std::filesystem::path> wanted);

// A full reconcile on an indexer thread, waited for; a failure is logged.
void reconcile_all(const actor::Library& library);

} // namespace tembro_library::watcher
