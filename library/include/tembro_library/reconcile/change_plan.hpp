// Deciding, file by file and song by song, what a scan changes in the library.
//
// plan_changes compares the files found on disk (a BatchChanges) with a snapshot of every
// song: which files are new, which must be read again, which songs came back, which
// stored file facts and path spellings to update, which songs are now missing, and
// which missing songs might have moved to one of the new files. The plan is carried out
// by apply_scan. Planning runs on the caller's thread and reads the disk only to confirm
// that a possible move's old file is gone, and only when there are new files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/reconcile/batch_changes.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/walk_root.hpp>

namespace tembro_library::reconcile {

// A song that may have moved, as the move matching compares it.
struct MoveCandidate {
  std::int64_t id = 0;
  std::filesystem::path path;       // as stored
  std::optional<std::int64_t> size; // as stored
  std::string name_key;             // path key of the stored file name
  std::string title_key;            // folded stored title ("" without one)
  double duration = 0.0;            // seconds, as stored

  friend bool operator==(const MoveCandidate&, const MoveCandidate&) = default;
};

struct ChangePlan {
  std::vector<ScanEntry> new_files;            // no song has their key
  std::vector<std::filesystem::path> changed;  // to be read again
  std::vector<std::int64_t> returned;          // missing mark to be cleared
  std::vector<actor::FileStats> stats;         // file facts to store
  std::vector<actor::Relocation> path_updates; // stored path to take the form found
  std::vector<std::int64_t> missing;           // to be marked missing
  std::vector<MoveCandidate> candidates;       // only when new_files is not empty
  std::map<std::string, std::int64_t> moves;   // passed through from the change set
  std::uint64_t unchanged = 0;                 // files found unchanged
};

enum class PlanMode {
  // A reconcile pass or a watcher batch: a song whose tags were never read, or whose
  // stored file facts are incomplete, counts as unchanged (the tag backfill reads it).
  Lenient,
  // Adding a root: such songs are read again.
  Strict,
};

[[nodiscard]] ChangePlan plan_changes(const Snapshot& snapshot,
                                      const std::vector<std::string>& excluded_keys,
                                      watcher::BatchChanges changes, PlanMode mode);

// A snapshot song as a move candidate.
[[nodiscard]] MoveCandidate move_candidate(const SnapshotSong& song);

} // namespace tembro_library::reconcile
