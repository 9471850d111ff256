/*
 * Sorts a batch of scanned files and missing ids against a snapshot of the stored songs and
 * returns a plan of what to write; the database is not touched here. Entries are matched by path
 * key and end up as new, changed or unchanged, and the keys met on the way keep a found file from
 * being planned as missing. Songs that are gone become move candidates for the new files, which is
 * why that step comes last.
 */
#include <tembro_library/reconcile/change_plan.hpp>

#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/fold.hpp>

namespace tembro_library::reconcile {
namespace {

// A size as the songs table stores it: 2^63 bytes or more has no stored form.
std::optional<std::int64_t> stored_size(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(size);
}

} // namespace

MoveCandidate move_candidate(const SnapshotSong& song) {
  return MoveCandidate{
      song.id,
      song.file_path,
      song.file_size,
      tembro_core::paths::path_key(tembro_core::paths::path_text(song.file_path.filename())),
      store::fold_key(song.title.value_or("")),
      song.duration,
  };
}

ChangePlan plan_changes(const Snapshot& snapshot, const std::vector<std::string>& excluded_keys,
                        watcher::BatchChanges changes, PlanMode mode) {
  const bool lenient = mode == PlanMode::Lenient;
  // For equal keys the later song wins, as a map assignment in snapshot order does.
  std::unordered_map<std::string_view, const SnapshotSong*> by_key;
  std::unordered_map<std::int64_t, const SnapshotSong*> by_id;
  by_key.reserve(snapshot.size());
  by_id.reserve(snapshot.size());
  // The maps hold pointers into snapshot and views of its path_key strings, so it must stay
  // unchanged while the plan is built.
  for (const SnapshotSong& song : snapshot) {
    by_key[song.path_key] = &song;
    by_id[song.id] = &song;
  }

  ChangePlan plan;
  std::unordered_set<std::string> seen;
  for (ScanEntry& entry : changes.entries) {
    std::string key = key_of(entry.path);
    if (is_excluded(key, excluded_keys)) continue;
    // Two spellings with one key count once, and the first entry wins. The key was moved into the
    // set, so it is read through place from here on.
    const auto [place, first] = seen.insert(std::move(key));
    if (!first) continue;
    const auto found = by_key.find(*place);
    if (found == by_key.end()) {
      plan.new_files.push_back(std::move(entry));
      continue;
    }
    const SnapshotSong& song = *found->second;
    // Same key, other spelling: path compares component by component, case counting.
    if (entry.path != song.file_path) {
      plan.path_updates.push_back(actor::Relocation{song.id, entry.path});
    }
    const std::optional<std::int64_t> size = stored_size(entry.size);
    const bool same = song.file_mtime && *song.file_mtime == entry.mtime && song.file_size == size;
    const bool incomplete = !song.file_mtime || !song.file_size;
    // In Lenient mode a song whose tags were read but that has no stored mtime counts as
    // unchanged, and the stats below fill the gap. In the other mode the same song is read again,
    // and so is one with tags_read false.
    const bool unchanged = song.tags_read ? (same || (lenient && incomplete)) : lenient;
    if (!unchanged) {
      plan.changed.push_back(entry.path);
      continue;
    }
    if (song.missing_since) plan.returned.push_back(song.id);
    if (song.tags_read && !same && size) {
      plan.stats.push_back(actor::FileStats{song.id, entry.mtime, *size});
    }
    ++plan.unchanged;
  }

  std::unordered_set<std::int64_t> planned_missing;
  for (const std::int64_t id : changes.missing) {
    const auto found = by_id.find(id);
    if (found == by_id.end()) continue;
    // Another entry of the same change set found the file.
    if (seen.contains(found->second->path_key)) continue;
    if (!planned_missing.insert(id).second) continue;
    plan.missing.push_back(id);
  }

  // Without new files nothing can have moved, so the disk lookup per missing song is spared.
  if (!plan.new_files.empty()) {
    for (const SnapshotSong& song : snapshot) {
      if (!song.missing_since || planned_missing.contains(song.id)) continue;
      if (seen.contains(song.path_key) || is_excluded(song.path_key, excluded_keys)) continue;
      if (!gone_from_disk(song.file_path)) continue;
      plan.candidates.push_back(move_candidate(song));
    }
    for (const std::int64_t id : plan.missing)
      plan.candidates.push_back(move_candidate(*by_id.at(id)));
  }
  plan.moves = std::move(changes.moves);
  return plan;
}

} // namespace tembro_library::reconcile
