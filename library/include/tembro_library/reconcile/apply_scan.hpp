// Carrying out a change plan through the library's reader and writer threads.
//
// apply_scan runs its steps in a fixed order, each blocking on its request: the file
// facts and returned songs, then the cover hashes, the move check of the new files that
// could be moves, the indexing of the other new files and the changed ones, the missing
// marks in requests of 100 ids, and the pruning of empty albums and folders. The first
// failure ends it; each writer request is its own transaction, so what was answered
// before stays written, and the outcome keeps what it recorded.
//
// It takes no lock; its callers hold the library's indexing lock. Call it from a
// scanning thread (a "tembro-indexer" task or the add-root caller).
#pragma once

#include <cstdint>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/sync_report.hpp>

namespace tembro_library::reconcile {

// Ids per missing-mark request.
inline constexpr std::size_t kMissingChunk = 100;

// phase: the Progress events' phase; none sends no Progress events.
[[nodiscard]] LibraryResult<void> apply_scan(const actor::Library& library, ChangePlan plan,
                                             std::optional<ProgressPhase> phase,
                                             SyncReport& outcome);

// Deletes every album and then every folder without songs, in one writer request, and
// blocks until it answers.
[[nodiscard]] LibraryResult<void> prune_empty_groups(const actor::Library& library);

} // namespace tembro_library::reconcile
