// What indexing a list of song files gave, and how far a long run has come.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tembro_library::indexer {

struct IndexOutcome {
  std::vector<std::filesystem::path> missing;    // not found when their tags were to be read
  std::vector<std::filesystem::path> unreadable; // tags failed to be read for another reason
  std::uint64_t added = 0;                       // songs written whose path key had no row
  std::uint64_t updated = 0;                     // songs written whose path key had one

  friend bool operator==(const IndexOutcome&, const IndexOutcome&) = default;
};

// Progress phases of the Progress event.
inline constexpr std::uint8_t kPhaseAddRoot = 0;
inline constexpr std::uint8_t kPhaseRefresh = 1;
inline constexpr std::uint8_t kPhaseBackfill = 2;
inline constexpr std::uint8_t kPhaseMetadata = 3;
// A run that sends no progress events.
inline constexpr std::uint8_t kNoProgress = 255;

// The progress of one run, shared by its reading steps.
struct Progress {
  std::uint64_t done = 0; // files handled so far
  std::uint64_t total = 0;
  std::uint8_t phase = kNoProgress;
};

} // namespace tembro_library::indexer

namespace tembro_library::reconcile {
using SyncProgress = indexer::Progress;
} // namespace tembro_library::reconcile
