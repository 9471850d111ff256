// The change notifications the library broadcasts to its subscribers. Each subscriber
// receives its own copy of every event broadcast after it subscribed, in broadcast order.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <tembro_library/db/migrate.hpp>
#include <tembro_library/library_error.hpp>
#include <tembro_library/progress_phase.hpp>
#include <tembro_library/reconcile/song_move.hpp>

namespace tembro_library::actor {

struct ChangeSummary {
  std::vector<std::int64_t> gone; // songs that went missing or were removed
  std::uint64_t added = 0;
  std::uint64_t updated = 0;

  friend bool operator==(const ChangeSummary&, const ChangeSummary&) = default;
};

struct LibraryEvent {
  // The open request succeeded.
  struct Ready {
    db::migrate::OpenOutcome outcome;
  };
  // The open request failed.
  struct OpenFailed {
    OpenError error;
  };
  // The library's songs changed (the end of a pass, a refresh, the tag backfill).
  struct Changed {
    ChangeSummary summary;
  };
  // A watcher batch or a pass over all roots changed something.
  struct Synced {
    ChangeSummary summary;
  };
  struct SongsMoved {
    std::vector<reconcile::SongMove> moves;
  };
  struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    ProgressPhase phase = ProgressPhase::AddRoot; // which reading pass reports
  };
  struct PlaylistsChanged {};

  std::variant<Ready, OpenFailed, Changed, Synced, SongsMoved, Progress, PlaylistsChanged> value;
};

} // namespace tembro_library::actor
