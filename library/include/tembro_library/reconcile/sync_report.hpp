// The outcome of a sync (a reconcile pass, a watcher batch, an add-root run) and how it
// is told to the library's subscribers.
//
// Callers report a finished sync with report() and then announce_changes(), both only
// when shows_change() is true. Any thread may call them; the subscriber list serialises
// the broadcasts, so every subscriber sees the same order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tembro_library/actor/subscribers.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/reconcile/song_move.hpp>

namespace tembro_library::reconcile {

// What became of one root in a reconcile pass.
struct RootScanned {
  friend bool operator==(const RootScanned&, const RootScanned&) = default;
};
// The root yielded no usable file while the library holds songs under it; nothing under
// it was touched.
struct RootOffline {
  friend bool operator==(const RootOffline&, const RootOffline&) = default;
};
// The root folder itself could not be read; message is the scan's text.
struct RootSkipped {
  std::string message;
  friend bool operator==(const RootSkipped&, const RootSkipped&) = default;
};
using RootOutcome = std::variant<RootScanned, RootOffline, RootSkipped>;

// Starts with the four fields of an index outcome, which the step runner fills in place.
struct SyncReport : indexer::IndexOutcome {
  std::vector<SongMove> moved;
  std::vector<std::int64_t> restored;       // missing mark cleared: found again unchanged
  std::vector<std::int64_t> marked_missing; // marked missing by this run
  std::vector<std::int64_t> purged;         // deleted after 30 days missing (reconcile pass)
  std::uint64_t unchanged = 0;              // files found unchanged
  std::vector<std::pair<std::filesystem::path, RootOutcome>> roots; // reconcile pass
  std::vector<std::filesystem::path> unreadable_dirs; // paths the scans failed to read
  // Add-root run: the scan found no file under the root while the library holds songs
  // there, so nothing under it was changed.
  bool root_looks_empty = false;

  // Something was added, updated, moved, restored, marked missing or purged.
  [[nodiscard]] bool shows_change() const;

  friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

// Sends SongsMoved when songs moved, then always Changed with the missing and purged ids,
// the added count and the updated count plus the restored songs.
void report(actor::Subscribers& subscribers, const SyncReport& outcome);

// Sends Synced with the missing and purged ids, the added count and the updated count
// plus the moved and the restored songs, unless all of these are empty or zero.
void announce_changes(actor::Subscribers& subscribers, const SyncReport& outcome);

} // namespace tembro_library::reconcile
