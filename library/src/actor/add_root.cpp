// Adding a library root: scan it, plan and apply what it holds, then record it.
#include <tembro_library/actor/library.hpp>

#include <fmt/format.h>

#include <tembro_core/logging/log.hpp>
#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/panic.hpp>
#include <tembro_library/fs/normal_path.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/reconcile/apply_scan.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/reconcile_pass.hpp>
#include <tembro_library/reconcile/snapshot.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/reconcile/walk_root.hpp>
#include <tembro_library/walk/walker.hpp>

namespace tembro_library::actor {
namespace {

// Scans the directory tree before any database write, then index_root sends the writes to the
// writer and waits for the replies on the calling thread. The caller has to hold this library's
// own indexing lock. One SyncReport is passed by reference through the steps, so what it gathered
// outlives a step that fails. Subscribers get that report on success, and also on a failure that
// came after songs had changed.
std::filesystem::path absolute_root(const std::filesystem::path& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // With an error code, std::filesystem::absolute gives an empty path on failure instead of
  // throwing, so the path as given is normalised then.
  return fs::normal_path(error ? path : absolute);
}

// Steps that write: lifting exclusions, planning, applying, recording the root.
LibraryResult<void> index_root(const Library& library, const std::filesystem::path& root,
                               const reconcile::DiskScan& scan, reconcile::SyncReport& outcome) {
  // The reply holds the exclusion keys still left after the lift, and both reconcile steps below
  // work from that list. This request commits on its own, so a failure further down leaves the
  // exclusions lifted.
  auto excluded = reply_blocking(library.send(jobs::unexclude_root(root)));
  if (!excluded) return tl::unexpected(std::move(excluded.error()));
  auto snapshot = library.snapshot_blocking();
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));

  watcher::BatchChanges changes;
  outcome.root_looks_empty = reconcile::walk_root(*snapshot, *excluded, root, scan, changes) ==
                             reconcile::RootLooks::Offline;
  reconcile::ChangePlan plan = reconcile::plan_changes(*snapshot, *excluded, std::move(changes),
                                                       reconcile::PlanMode::Strict);
  // The plan is built and nothing below reads the snapshot, so its contents need not stay in
  // memory while the plan is applied.
  snapshot->clear();
  if (auto applied =
          reconcile::apply_scan(library, std::move(plan), ProgressPhase::AddRoot, outcome);
      !applied) {
    return applied;
  }
  // Only a pass that went through records the root.
  return reply_blocking(library.send(jobs::add_root(root)));
}

} // namespace

std::string AddRootError::message() const {
  // Without a library error the value has to hold RootUnreadable, since std::get throws for any
  // other alternative.
  if (const LibraryError* error = library()) return error->message();
  const RootUnreadable& unreadable = std::get<RootUnreadable>(value_);
  return fmt::format("{} is not readable: {}", unreadable.root.string(), unreadable.message);
}

tl::expected<reconcile::SyncReport, AddRootError>
Library::add_root_blocking(const IndexingLock& lock, std::filesystem::path path) const {
  return add_root_blocking(lock, std::move(path), walk::system_source());
}

tl::expected<reconcile::SyncReport, AddRootError>
Library::add_root_blocking(const IndexingLock& lock, std::filesystem::path path,
                           walk::DirectorySource& source) const {
  // A released lock or one taken from another library is refused here, before the disk is read.
  if (!lock.holds(*this)) {
    return tl::unexpected(
        AddRootError(LibraryError::other("adding a root needs this library's indexing lock")));
  }
  const std::filesystem::path root = absolute_root(path);
  const indexer::StopToken stop = indexer::current_stop(*this);
  const reconcile::DiskScan scan =
      reconcile::scan_paths(root, source, [&] { return stop.stop_requested(); });
  // Stopped before anything was written.
  if (scan.stopped) return tl::unexpected(AddRootError(LibraryError::closed()));
  // An error found for the root itself ends the call before any write; errors elsewhere in the
  // tree are only listed in unreadable_dirs.
  if (const auto failed = reconcile::root_for_path(scan, root)) {
    return tl::unexpected(AddRootError::RootUnreadable{root, failed->message});
  }

  reconcile::SyncReport outcome;
  for (const reconcile::PathError& error : scan.errors)
    outcome.unreadable_dirs.push_back(error.path);

  LibraryResult<void> indexed = [&]() -> LibraryResult<void> {
    try {
      return index_root(*this, root, scan, outcome);
    } catch (...) {
      // A reading worker's fault ends the pass; it must not leave the caller's thread.
      std::string text = panic_message(std::current_exception());
      TEMBRO_LOG_ERROR("tembro_library::actor", "library task panicked: {}", text);
      return tl::unexpected(LibraryError::panicked(std::move(text)));
    }
  }();
  reconcile::return_snapshot_memory();

  const bool wrote = outcome.added + outcome.updated != 0 || !outcome.marked_missing.empty() ||
                     !outcome.moved.empty();
  // If outcome.added is 3 when a later step fails, wrote is true: subscribers get the report while
  // the caller gets the error. A success is reported even if it changed nothing.
  if (indexed || wrote) reconcile::report(*subscribers_, outcome);
  if (!indexed) return tl::unexpected(AddRootError(std::move(indexed.error())));
  return outcome;
}

} // namespace tembro_library::actor
