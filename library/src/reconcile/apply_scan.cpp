/*
 * Carries out a finished scan plan against the library and adds what happened to the sync report.
 * Returned songs and file facts are written first, then new files are checked for moves, then the
 * rest is indexed. Only after that are songs marked missing, since the moves found earlier decide
 * which are really gone, and empty groups are pruned last. The first error ends the run, and steps
 * already done stay in the library and in the report.
 */
#include <tembro_library/reconcile/apply_scan.hpp>

#include <limits>
#include <unordered_set>

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/reconcile/move_matching.hpp>

namespace tembro_library::reconcile {

LibraryResult<void> prune_empty_groups(const actor::Library& library) {
  return actor::reply_blocking(library.send(actor::jobs::prune_groups()));
}

// Takes the plan by value and empties parts of it as it goes. The report is added to, not reset.
LibraryResult<void> apply_scan(const actor::Library& library, ChangePlan plan,
                               std::optional<ProgressPhase> phase, SyncReport& outcome) {
  outcome.unchanged += plan.unchanged;

  if (!plan.returned.empty() || !plan.stats.empty() || !plan.path_updates.empty()) {
    auto restored = actor::reply_blocking(library.send(actor::jobs::apply_file_changes(
        std::move(plan.returned), std::move(plan.stats), std::move(plan.path_updates))));
    if (!restored) return tl::unexpected(std::move(restored.error()));
    outcome.restored.insert(outcome.restored.end(), restored->begin(), restored->end());
  }

  // One counter serves both the move check and the indexing, so its total covers new and changed
  // files together.
  SyncProgress progress{0, plan.new_files.size() + plan.changed.size(), phase};
  auto context = indexer::load_cover_context(library);
  if (!context) return tl::unexpected(std::move(context.error()));

  // A new file could be a moved song when a rename hint names it, or when its size (or,
  // for candidates without a stored size, its file name) is one a candidate has.
  std::unordered_set<std::int64_t> candidate_sizes;
  // Consulted only for candidates without a size: one stored with size 500 is not matched here by
  // name alone.
  std::unordered_set<std::string> unsized_names;
  for (const MoveCandidate& candidate : plan.candidates) {
    if (candidate.size) {
      candidate_sizes.insert(*candidate.size);
    } else {
      unsized_names.insert(candidate.name_key);
    }
  }
  std::vector<std::filesystem::path> possible_moves;
  std::vector<std::filesystem::path> to_index;
  for (ScanEntry& entry : plan.new_files) {
    const bool hinted = !plan.moves.empty() && plan.moves.contains(key_of(entry.path));
    // The range check comes first because a larger unsigned size would turn negative in the cast
    // and could not be compared properly.
    const bool sized =
        entry.size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        candidate_sizes.contains(static_cast<std::int64_t>(entry.size));
    const bool named =
        !unsized_names.empty() && unsized_names.contains(tembro_core::paths::path_key(
                                      tembro_core::paths::path_text(entry.path.filename())));
    (hinted || sized || named ? possible_moves : to_index).push_back(std::move(entry.path));
  }

  if (auto moved =
          diff(library, possible_moves, plan.candidates, plan.moves, **context, progress, outcome);
      !moved) {
    return moved;
  }

  // Changed files first, then the plain new ones.
  to_index.insert(to_index.begin(), plan.changed.begin(), plan.changed.end());
  // Runs after the move check, so a file that may be a known song is compared with the candidates
  // first.
  if (auto indexed = indexer::run_steps(library, to_index, **context, progress, outcome);
      !indexed) {
    return indexed;
  }

  // A song matched to a new file has moved, not gone.
  std::unordered_set<std::int64_t> moved_ids;
  for (const SongMove& move : outcome.moved)
    moved_ids.insert(move.song_id);
  std::vector<std::int64_t> missing;
  for (const std::int64_t id : plan.missing) {
    if (!moved_ids.contains(id)) missing.push_back(id);
  }
  // Sent in chunks to bound the size of one job: kMissingChunk + 1 ids make two jobs, the second
  // with one id. An empty list sends none.
  for (std::size_t start = 0; start < missing.size(); start += kMissingChunk) {
    const std::size_t end = std::min(missing.size(), start + kMissingChunk);
    std::vector<std::int64_t> chunk(missing.begin() + static_cast<std::ptrdiff_t>(start),
                                    missing.begin() + static_cast<std::ptrdiff_t>(end));
    auto marked = actor::reply_blocking(library.send(actor::jobs::mark_missing(std::move(chunk))));
    if (!marked) return tl::unexpected(std::move(marked.error()));
    // The report takes the ids the job returns, not the ones asked for.
    outcome.marked_missing.insert(outcome.marked_missing.end(), marked->begin(), marked->end());
  }

  return prune_empty_groups(library);
}

} // namespace tembro_library::reconcile
