// What indexing a list of song files gave, and how far a long run has come.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <tembro_library/progress_phase.hpp>

namespace tembro_library::indexer {

struct IndexOutcome {
  std::vector<std::filesystem::path> missing;    // not found when their tags were to be read
  std::vector<std::filesystem::path> unreadable; // tags failed to be read for another reason
  std::uint64_t added = 0;                       // songs written whose path key had no row
  std::uint64_t updated = 0;                     // songs written whose path key had one

  friend bool operator==(const IndexOutcome&, const IndexOutcome&) = default;
};

// The progress of one run, shared by its reading steps.
struct Progress {
  std::uint64_t done = 0; // files handled so far
  std::uint64_t total = 0;
  std::optional<ProgressPhase> phase; // none: the run sends no progress events
};

} // namespace tembro_library::indexer

namespace tembro_library::reconcile {
using SyncProgress = indexer::Progress;
} // namespace tembro_library::reconcile
