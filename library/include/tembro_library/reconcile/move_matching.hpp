// Recognising a song file that was moved or renamed outside the program.
//
// The library sees such a file as a missing song plus a new file. diff reads the tags of
// the new files that could be moves, matches them one to one against the move
// candidates by size, title, duration and file name, and writes the outcome in batches:
// a matched file moves its song's row (the song keeps its id, its playlist entries and
// its edits) and takes the tags just read; any other file becomes a song of its own.
// Ambiguity is never resolved by order: a file that fits two songs, or a song that two
// files fit, stays unmatched.
//
// It blocks on the reader and writer threads; call it from the thread applying a plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/sync_report.hpp>

namespace tembro_library::reconcile {

// One read file as the matching compares it.
struct Probe {
  std::string key;       // path key of its path
  std::string name_key;  // path key of its file name
  std::string title_key; // folded title read from its tags ("" without one)
  std::int64_t size = 0; // read with the tags, capped at the largest signed 64-bit value
  double duration = 0.0; // seconds
};

[[nodiscard]] Probe probe_of(const indexer::ScannedSong& song);

// Probe position -> matched song id: first the watcher's rename hints (moves), then a
// pass that also needs equal file names, then one that does not.
[[nodiscard]] std::map<std::size_t, std::int64_t>
match_moves(const std::vector<Probe>& probes, const std::vector<MoveCandidate>& candidates,
            const std::map<std::string, std::int64_t>& moves);

// Reads possible_moves in chunks of 100, matches them and writes them in batches of 100.
// Files not found or unreadable go to the outcome's lists; written files add to its
// added count and moves. Sends Progress after each batch when progress has a phase.
// The first failed batch ends the run with its error; earlier batches stay.
[[nodiscard]] LibraryResult<void>
diff(const actor::Library& library, const std::vector<std::filesystem::path>& possible_moves,
     const std::vector<MoveCandidate>& candidates, const std::map<std::string, std::int64_t>& moves,
     indexer::CoverContext& context, SyncProgress& progress, SyncReport& outcome);

} // namespace tembro_library::reconcile
