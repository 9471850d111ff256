// One debounced batch of the folder watcher applied to the library: the paths that
// changed and the renames, checked on disk, planned against the library's snapshot and
// applied, under the library's indexing lock, on a "tembro-indexer" thread.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include <base/oneshot.hpp>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/reconcile/reconcile_pass.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/scan_error.hpp>
#include <tembro_library/walk/walker.hpp>

namespace tembro_library::watcher {

struct WatchBatch {
  std::vector<std::filesystem::path> changed; // duplicates allowed
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames; // old, new
  bool rescan = false; // changes may have been lost: a full reconcile is due instead

  bool empty() const { return changed.empty() && renames.empty(); }
};

// The run; the reply is the report, or the library error that ended it.
void handle_batch(actor::Library library, WatchBatch batch,
                  base::oneshot::Sender<reconcile::ReconcileResult> reply);
// The same, reading the folders through source. The walk stops when the task is
// cancelled or the library closes, and the run then replies Closed having written
// nothing.
void handle_batch(actor::Library library, WatchBatch batch,
                  base::oneshot::Sender<reconcile::ReconcileResult> reply,
                  walk::DirectorySource& source);

} // namespace tembro_library::watcher

namespace tembro_library::indexer {

// Starts handle_batch on a "tembro-indexer" thread; see tasks.hpp for the contract.
[[nodiscard]] reconcile::ReconcileReply start_batch(const actor::Library& library,
                                                    watcher::WatchBatch batch);

} // namespace tembro_library::indexer
