/*
 * Runs one full reconcile of the library's roots against the disk. Under the indexing lock it
 * loads roots, exclusions and a snapshot, scans each root, and collects entries, missing ids and
 * expired ids across all of them; then it builds one plan, applies it, purges, and tells the
 * subscribers. Changes are planned for all roots together so that a song moved from one root to
 * another can be recognised. A root that failed or looks offline adds nothing to the plan or the
 * purge.
 */
#include <tembro_library/reconcile/reconcile_pass.hpp>

#include <limits>
#include <mutex>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/reconcile/apply_scan.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/purge.hpp>
#include <tembro_library/reconcile/snapshot.hpp>
#include <tembro_library/reconcile/walk_root.hpp>
#include <tembro_library/tags/writer.hpp>

#include "util/text.hpp"

namespace tembro_library::reconcile {
namespace {

constexpr const char* kTarget = "tembro_library::reconcile";

// Computes a - b, held at the int64 limits instead of overflowing. Overflow with a negative b
// means the true result is too large, as in 1 - (-2^63), which gives the maximum; with a positive
// b it is too small and gives the minimum.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return difference;
}

std::unordered_set<std::string> seen_keys(const DiskScan& scan,
                                          const std::vector<std::string>& excluded_keys) {
  std::unordered_set<std::string> seen;
  for (const ScanEntry& entry : scan.entries) {
    std::string key = key_of(entry.path);
    if (!is_excluded(key, excluded_keys)) seen.insert(std::move(key));
  }
  return seen;
}

ReconcileResult run_pass(const actor::Library& library, walk::DirectorySource& source) {
  const std::int64_t now = util::now_millis();

  // Roots, exclusions and snapshot are read before any scan, and a failure in any of them ends the
  // pass with nothing written.
  auto roots = actor::reply_blocking(library.roots());
  if (!roots) return tl::unexpected(ScanError(std::move(roots.error())));
  auto excluded = actor::reply_blocking(library.excluded_keys());
  if (!excluded) return tl::unexpected(ScanError(std::move(excluded.error())));
  auto snapshot = library.snapshot_blocking();
  if (!snapshot) return tl::unexpected(ScanError(std::move(snapshot.error())));

  SyncReport outcome;
  watcher::BatchChanges changes;
  std::vector<std::int64_t> purge;
  const indexer::StopToken stop = indexer::current_stop(library);
  for (const std::filesystem::path& root : *roots) {
    const DiskScan scan = scan_paths(root, source, [&] { return stop.stop_requested(); });
    // Nothing is written before every root was walked.
    if (scan.stopped) return tl::unexpected(ScanError(LibraryError::closed()));
    // An error on the root itself leaves the scan without evidence about its files, so its songs
    // must not be judged missing. Errors deeper down let the root go on, and under_failed_path
    // shields the songs below them.
    if (const std::optional<PathError> failed = root_for_path(scan, root)) {
      TEMBRO_LOG_INFO(kTarget, "library root {} skipped: {}", root.string(), failed->message);
      outcome.roots.emplace_back(root, RootSkipped{failed->message});
      continue;
    }
    for (const PathError& error : scan.errors)
      outcome.unreadable_dirs.push_back(error.path);
    // A crash during a save leaves its copy; a save still running keeps its own.
    for (const std::filesystem::path& copy : scan.save_copies)
      (void)tags::remove_stale_copy(copy);
    // For an offline root the loop moves on before expired_missing, so an unplugged disk does not
    // get its long missing songs purged.
    if (walk_root(*snapshot, *excluded, root, scan, changes) == RootLooks::Offline) {
      TEMBRO_LOG_INFO(kTarget, "library root {} looks offline, nothing touched", root.string());
      outcome.roots.emplace_back(root, RootOffline{});
      continue;
    }
    std::vector<std::int64_t> expired =
        expired_missing(*snapshot, now, key_of(root), *excluded, seen_keys(scan, *excluded), scan);
    purge.insert(purge.end(), expired.begin(), expired.end());
    outcome.roots.emplace_back(root, RootScanned{});
  }

  // Lenient keeps songs with incomplete file data, or with tags not yet read, from being read
  // again in this pass.
  ChangePlan plan = plan_changes(*snapshot, *excluded, std::move(changes), PlanMode::Lenient);
  // The plan was the last step to use the snapshot, so its songs are released before the writes
  // begin.
  snapshot->clear();

  // The purge runs only after apply_scan succeeded. An error is held back here instead of
  // returned, so that the subscribers hear of the finished part first.
  std::optional<LibraryError> failure;
  if (auto applied = apply_scan(library, std::move(plan), std::nullopt, outcome); !applied) {
    failure = std::move(applied.error());
  } else if (auto purged = purge_missing(std::move(purge), library); !purged) {
    failure = std::move(purged.error());
  } else {
    outcome.purged = std::move(*purged);
  }

  // What was written is told even when a later step failed.
  if (outcome.shows_change()) {
    report(*library.subscribers(), outcome);
    announce_changes(*library.subscribers(), outcome);
  }
  if (failure) return tl::unexpected(ScanError(std::move(*failure)));
  return outcome;
}

} // namespace

// Looks for an error on the path itself, not below it. Comparing keys lets another spelling of the
// same path match.
std::optional<PathError> root_for_path(const DiskScan& scan, const std::filesystem::path& path) {
  const std::string key = key_of(path);
  for (const PathError& error : scan.errors) {
    if (key_of(error.path) == key) return error;
  }
  return std::nullopt;
}

// Picks the songs to purge: marked missing for at least kPurgeAfterMillis, under this root, not
// excluded, not seen by the scan, and not below a path that failed. The disk lookup comes last,
// since it is the costly test and the others rule out most work before it. A missing_since later
// than now gives a negative age, so such a song stays.
std::vector<std::int64_t> expired_missing(const Snapshot& snapshot, std::int64_t now,
                                          const std::string& root_key,
                                          const std::vector<std::string>& excluded_keys,
                                          const std::unordered_set<std::string>& seen,
                                          const DiskScan& scan) {
  std::vector<std::int64_t> expired;
  for (const SnapshotSong& song : snapshot) {
    if (!song.missing_since) continue;
    if (saturating_difference(now, *song.missing_since) < kPurgeAfterMillis) continue;
    if (!tembro_core::paths::is_under(song.path_key, root_key)) continue;
    if (is_excluded(song.path_key, excluded_keys)) continue;
    if (!seen.empty() && seen.contains(song.path_key)) continue;
    if (under_failed_path(song.file_path, scan)) continue;
    if (gone_from_disk(song.file_path)) expired.push_back(song.id);
  }
  return expired;
}

void reconcile_roots(actor::Library library, base::oneshot::Sender<ReconcileResult> reply) {
  reconcile_roots(std::move(library), std::move(reply), walk::system_source());
}

void reconcile_roots(actor::Library library, base::oneshot::Sender<ReconcileResult> reply,
                     walk::DirectorySource& source) {
  // The lambda bounds the lock's lifetime: the lock is released when it returns, with the pass's
  // own data already freed for the heap trim that follows.
  ReconcileResult result = [&] {
    const actor::IndexingLock lock = library.lock_indexing_blocking();
    return run_pass(library, source);
  }();
  return_snapshot_memory();
  // The lock is free again before the reply: whoever receives it may take the lock.
  reply.send(std::move(result));
}

} // namespace tembro_library::reconcile

namespace tembro_library::indexer {

// The task gets its own library handle, and the result arrives through the returned reply.
reconcile::ReconcileReply start_reconcile(const actor::Library& library) {
  return spawn_task<reconcile::ReconcileResult>(
      library, [](actor::Library clone, base::oneshot::Sender<reconcile::ReconcileResult> reply) {
        reconcile::reconcile_roots(std::move(clone), std::move(reply));
      });
}

} // namespace tembro_library::indexer
