/*
 * Turns the outcome of a sync into events for the subscribers. shows_change tells whether there is
 * anything to report, and songs marked missing and songs purged are told together as gone.
 */
#include <tembro_library/reconcile/sync_report.hpp>

namespace tembro_library::reconcile {
namespace {

std::vector<std::int64_t> gone_ids(const SyncReport& outcome) {
  std::vector<std::int64_t> ids = outcome.marked_missing;
  ids.insert(ids.end(), outcome.purged.begin(), outcome.purged.end());
  return ids;
}

} // namespace

bool SyncReport::shows_change() const {
  return added + updated != 0 || !moved.empty() || !restored.empty() || !marked_missing.empty() ||
         !purged.empty();
}

void report(actor::Subscribers& subscribers, const SyncReport& outcome) {
  using actor::LibraryEvent;
  if (!outcome.moved.empty()) {
    subscribers.broadcast(LibraryEvent{LibraryEvent::SongsMoved{outcome.moved}});
  }
  // Moved songs are left out of this count because SongsMoved has told them. With 2 updated, 3
  // moved and 1 restored, Changed says 3 updated, while Synced in announce_changes says 6.
  subscribers.broadcast(LibraryEvent{LibraryEvent::Changed{actor::ChangeSummary{
      gone_ids(outcome), outcome.added, outcome.updated + outcome.restored.size()}}});
}

void announce_changes(actor::Subscribers& subscribers, const SyncReport& outcome) {
  using actor::LibraryEvent;
  actor::ChangeSummary summary{gone_ids(outcome), outcome.added,
                               outcome.updated + outcome.moved.size() + outcome.restored.size()};
  if (summary.added == 0 && summary.updated == 0 && summary.gone.empty()) return;
  subscribers.broadcast(LibraryEvent{LibraryEvent::Synced{std::move(summary)}});
}

} // namespace tembro_library::reconcile
