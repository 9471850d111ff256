// Bringing the whole library in step with the disk.
//
// reconcile_roots scans every library root, leaves alone the roots that cannot be read
// or look offline, plans and applies the changes of the others in one go, deletes the
// songs that have been missing for 30 days or more and are still gone, tells the
// subscribers what changed, and replies with the outcome. It is the body of the task
// that start_reconcile runs on a "tembro-indexer" thread; it holds the library's
// indexing lock for its whole run and releases it just before it replies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <base/oneshot.hpp>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/snapshot.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/scan_error.hpp>

namespace tembro_library::reconcile {

// How long a song stays missing before a reconcile deletes it: 30 days.
inline constexpr std::int64_t kPurgeAfterMillis = 2'592'000'000;

using ReconcileResult = tl::expected<SyncReport, ScanError>;
using ReconcileReply = indexer::Task<ReconcileResult>;

// The pass. Failing to read the roots, the exclusions or the snapshot replies with that
// error and changes nothing; a failure to apply or purge replies with its error after
// the subscribers were told what was written.
void reconcile_roots(actor::Library library, base::oneshot::Sender<ReconcileResult> reply);
// The same, reading the folders through source. The walk of each root stops when the
// task is cancelled or the library closes, and the pass then replies Closed having
// written nothing.
void reconcile_roots(actor::Library library, base::oneshot::Sender<ReconcileResult> reply,
                     walk::DirectorySource& source);

// The first of the scan's errors whose path has the path key of path: the scanned
// folder itself could not be read.
[[nodiscard]] std::optional<PathError> root_for_path(const DiskScan& scan,
                                                     const std::filesystem::path& path);

// The ids, in snapshot order, of the songs under the root (and under no excluded key)
// missing for at least kPurgeAfterMillis at now, not seen by the scan, under no failed
// path of it, and gone from disk.
[[nodiscard]] std::vector<std::int64_t>
expired_missing(const Snapshot& snapshot, std::int64_t now, const std::string& root_key,
                const std::vector<std::string>& excluded_keys,
                const std::unordered_set<std::string>& seen, const DiskScan& scan);

} // namespace tembro_library::reconcile

namespace tembro_library::indexer {

// Starts reconcile_roots on a "tembro-indexer" thread; see tasks.hpp for the contract.
[[nodiscard]] reconcile::ReconcileReply start_reconcile(const actor::Library& library);

} // namespace tembro_library::indexer
