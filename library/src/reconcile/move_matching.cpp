/*
 * Recognises newly found files as songs the library already has under another path, so that they
 * are written as moves instead of additions. diff reads the tags of all files first, turns each
 * into a probe, lets match_moves pair probes with candidates, and then sends the songs to the
 * library in batches, each with its matched id if it has one. Matching trusts explicit hints
 * first, then compares size, title and duration, and prefers leaving a file unmatched to guessing
 * between equals.
 */
#include <tembro_library/reconcile/move_matching.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/store/fold.hpp>

namespace tembro_library::reconcile {
namespace {

// A candidate with a stored size must agree to a hundredth of a second: the same file
// gives the same duration. Without a size (imported rows) the duration is looser, and
// the file name and a title must agree instead.
constexpr double kSizedDurationLimit = 0.01;
constexpr double kUnsizedDurationLimit = 1.0;

enum class Pass { Strict, Loose };

// Strict demands equal file names on top of the other checks. Loose drops that for candidates with
// a size, so a renamed file can still match; those without a size need the name in both passes.
// With a size, durations of 200.000 and 200.005 agree, 200.000 and 200.020 do not.
bool passes(const Probe& probe, const MoveCandidate& candidate, Pass pass) {
  if (pass == Pass::Strict && probe.name_key != candidate.name_key) return false;
  // A duration that is not a number never passes: the comparison is false.
  const double difference = std::abs(probe.duration - candidate.duration);
  if (candidate.size)
    return probe.title_key == candidate.title_key && difference < kSizedDurationLimit;
  return probe.name_key == candidate.name_key && !candidate.title_key.empty() &&
         probe.title_key == candidate.title_key && difference < kUnsizedDurationLimit;
}

} // namespace

Probe probe_of(const indexer::ScannedSong& song) {
  // Larger sizes are clamped to the int64 maximum, so the cast below cannot turn negative.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return Probe{
      key_of(song.path),
      tembro_core::paths::path_key(tembro_core::paths::path_text(song.path.filename())),
      store::fold_key(song.title.value_or("")),
      static_cast<std::int64_t>(std::min(song.size, kMax)),
      song.duration,
  };
}

// The result maps an index into probes to a song id. A song id is given to at most one probe,
// which used enforces across the hints and both passes.
std::map<std::size_t, std::int64_t> match_moves(const std::vector<Probe>& probes,
                                                const std::vector<MoveCandidate>& candidates,
                                                const std::map<std::string, std::int64_t>& moves) {
  std::map<std::size_t, std::int64_t> matches;
  std::unordered_set<std::int64_t> used;

  if (!moves.empty()) {
    std::unordered_set<std::int64_t> candidate_ids;
    for (const MoveCandidate& candidate : candidates)
      candidate_ids.insert(candidate.id);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const auto hint = moves.find(probes[i].key);
      // A hint maps the key of the new path to a song id and is taken without comparing title or
      // duration, but it must name a candidate. If two probes point to the same id, the one with
      // the lower index gets it.
      if (hint == moves.end() || !candidate_ids.contains(hint->second)) continue;
      if (!used.insert(hint->second).second) continue;
      matches.emplace(i, hint->second);
    }
  }

  // Strict runs over all probes before Loose starts, so a file that kept its name claims its song
  // ahead of a renamed copy. The groups are rebuilt in each pass, which drops the candidates used
  // up before.
  for (const Pass pass : {Pass::Strict, Pass::Loose}) {
    std::map<std::optional<std::int64_t>, std::vector<std::size_t>> groups;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (!used.contains(candidates[c].id)) groups[candidates[c].size].push_back(c);
    }
    const std::vector<std::size_t> none;
    auto group = [&](const std::optional<std::int64_t>& size) -> const std::vector<std::size_t>& {
      const auto found = groups.find(size);
      return found == groups.end() ? none : found->second;
    };

    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::unordered_map<std::size_t, int> probe_pairs;
    std::vector<int> candidate_pairs(candidates.size(), 0);
    for (std::size_t p = 0; p < probes.size(); ++p) {
      if (matches.contains(p)) continue;
      // Candidates of another known size cannot match, so the probe is compared with those of its
      // own size and those with no stored size.
      for (const auto* members : {&group(probes[p].size), &group(std::nullopt)}) {
        for (const std::size_t c : *members) {
          if (!passes(probes[p], candidates[c], pass)) continue;
          pairs.emplace_back(p, c);
          ++probe_pairs[p];
          ++candidate_pairs[c];
        }
      }
    }
    // Pairs are accepted after all were counted, and only when neither side has a second partner.
    // Two new copies of one file, both renamed, give their candidate a count of 2, and both stay
    // unmatched. If one copy kept the name, Strict pairs that one alone and the other finds the
    // candidate used.
    for (const auto& [p, c] : pairs) {
      if (probe_pairs[p] != 1 || candidate_pairs[c] != 1) continue;
      matches.emplace(p, candidates[c].id);
      used.insert(candidates[c].id);
    }
  }
  return matches;
}

// A stop request seen while files are still being read ends this with closed() before anything is
// written. Once the batches start there is no further check here: each waits for its reply, and a
// failing one returns its error while outcome keeps the counts of the batches before it.
LibraryResult<void>
diff(const actor::Library& library, const std::vector<std::filesystem::path>& possible_moves,
     const std::vector<MoveCandidate>& candidates, const std::map<std::string, std::int64_t>& moves,
     indexer::CoverContext& context, SyncProgress& progress, SyncReport& outcome) {
  std::vector<indexer::ReadSong> read;
  std::vector<Probe> probes;
  std::uint64_t not_read = 0;
  if (context.stop_requested()) return tl::unexpected(LibraryError::closed());
  indexer::ChunkReader reader(possible_moves, indexer::kChunkSize, context);
  while (true) {
    if (context.stop_requested()) return tl::unexpected(LibraryError::closed());
    std::optional<indexer::ChunkReader::Chunk> next = reader.next();
    if (!next) break;
    const std::vector<std::filesystem::path>& chunk = next->files;
    std::vector<indexer::FileResult>& results = next->results;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (std::holds_alternative<indexer::NotFound>(results[i])) {
        outcome.missing.push_back(chunk[i]);
        ++not_read;
      } else if (std::holds_alternative<indexer::Unreadable>(results[i])) {
        outcome.unreadable.push_back(chunk[i]);
        ++not_read;
      } else {
        read.push_back(std::move(std::get<indexer::ReadSong>(results[i])));
        // read and probes grow together, so an index in matches is valid for both.
        probes.push_back(probe_of(read.back().song));
      }
    }
  }

  // Matching needs the probes of all chunks, because a pair counts as unique only against every
  // other file.
  const std::map<std::size_t, std::int64_t> matches = match_moves(probes, candidates, moves);
  std::unordered_map<std::int64_t, const std::filesystem::path*> stored_paths;
  for (const MoveCandidate& candidate : candidates)
    stored_paths.emplace(candidate.id, &candidate.path);

  for (std::size_t start = 0; start < read.size(); start += indexer::kChunkSize) {
    const std::size_t end = std::min(read.size(), start + indexer::kChunkSize);
    std::vector<covers::CoverInfo> covers;
    std::vector<actor::ScannedEntry> entries;
    std::map<std::int64_t, std::filesystem::path> earlier_paths;
    for (std::size_t i = start; i < end; ++i) {
      if (read[i].cover) covers.push_back(std::move(*read[i].cover));
      // Stays empty for a file that matched no stored song.
      std::optional<std::int64_t> matched;
      if (const auto found = matches.find(i); found != matches.end()) {
        matched = found->second;
        if (const auto path = stored_paths.find(found->second); path != stored_paths.end()) {
          earlier_paths.emplace(found->second, *path->second);
        }
      }
      entries.push_back(actor::ScannedEntry{matched, std::move(read[i].song)});
    }
    auto written = actor::reply_blocking(library.send(actor::jobs::apply_scanned_batch(
        std::move(covers), std::move(entries), std::move(earlier_paths))));
    if (!written) return tl::unexpected(std::move(written.error()));
    outcome.added += written->inserted;
    outcome.moved.insert(outcome.moved.end(), written->moved.begin(), written->moved.end());

    // The files that were not read count with the first batch.
    progress.done += (end - start) + (start == 0 ? not_read : 0);
    if (progress.phase) {
      library.subscribers()->broadcast(actor::LibraryEvent{
          actor::LibraryEvent::Progress{progress.done, progress.total, *progress.phase}});
    }
  }
  return {};
}

} // namespace tembro_library::reconcile
