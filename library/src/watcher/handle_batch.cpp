/*
 * Turns one batch of changed and renamed paths into library updates. It reads the roots, the
 * excluded keys and a snapshot of the songs, then purges the rows that a rename has displaced.
 * Each affected path is next sorted by what the disk shows now into gone, folder or file, and the
 * result goes to the planner and the apply step. Lookups, spans and pointers all refer into the
 * one snapshot, so it is cleared only once the plan exists. The whole run holds the indexing lock,
 * which is released before the reply is sent.
 */
#include <tembro_library/watcher/batch.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/reconcile/apply_scan.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/snapshot.hpp>
#include <tembro_library/reconcile/walk_root.hpp>
#include <tembro_library/tags/writer.hpp>

#include "watcher/log.hpp"

namespace tembro_library::watcher {
namespace {

namespace stdfs = std::filesystem;
using reconcile::key_of;

// An empty list gives false, so a library without roots ignores every path in the batch.
bool under_any(const std::string& key, const std::vector<std::string>& keys) {
  for (const std::string& k : keys)
    if (tembro_core::paths::is_under(key, k)) return true;
  return false;
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

// A file the library could hold: a supported audio extension, never a temporary copy.
bool audio_candidate(const stdfs::path& path) {
  const std::string name = path.filename().string();
  if (name.ends_with(tags::kTempSuffix)) return false;
  // The last dot decides: "a.b.mp3" gives "mp3", while ".mp3" has its dot at 0 and is refused as a
  // name without a stem.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return tembro_core::paths::is_audio_extension(std::string_view(name).substr(dot + 1));
}

// The snapshot sorted by key, equal keys kept in row order, so that the songs at or below
// a path are found by binary search rather than by a scan of the whole library for each
// changed path.
class SongsByKey {
 public:
  // Sorts the caller's snapshot in place and keeps a reference to it, so the snapshot must outlive
  // this object and stay sorted between lookups.
  explicit SongsByKey(reconcile::Snapshot& snapshot) : snapshot_(snapshot) {
    std::stable_sort(snapshot_.begin(), snapshot_.end(),
                     [](const reconcile::SnapshotSong& a, const reconcile::SnapshotSong& b) {
                       return a.path_key < b.path_key;
                     });
  }

  // The span points into the snapshot and is empty when no song has the key. Erasing from the
  // snapshot invalidates it.
  std::span<const reconcile::SnapshotSong> at(std::string_view key) const {
    const auto [first, last] = std::equal_range(snapshot_.begin(), snapshot_.end(), key, Less{});
    return {first, last};
  }

  // The song at key and every song below it.
  std::vector<std::reference_wrapper<const reconcile::SnapshotSong>>
  under(std::string_view key) const {
    std::vector<std::reference_wrapper<const reconcile::SnapshotSong>> found;
    // For "/m/a" the range runs from "/m/a/" up to "/m/a0". It takes in "/m/a/x.mp3", but neither
    // "/m/a.mp3", since '.' sorts before '/', nor "/m/ab", which sorts after the end.
    std::string prefix(key);
    if (prefix.empty() || prefix.back() != '/') {
      for (const reconcile::SnapshotSong& song : at(key))
        found.emplace_back(song);
      prefix += '/';
    }
    // Every key starting with "prefix" sorts before the same text ending in '0' ('/' + 1).
    std::string end = prefix;
    end.back() = '0';
    const auto first = std::lower_bound(snapshot_.begin(), snapshot_.end(), prefix, Less{});
    const auto last = std::lower_bound(first, snapshot_.end(), end, Less{});
    found.insert(found.end(), first, last);
    return found;
  }

 private:
  // equal_range compares in both directions and needs both overloads; lower_bound uses just the
  // first.
  struct Less {
    bool operator()(const reconcile::SnapshotSong& song, std::string_view key) const {
      return song.path_key < key;
    }
    bool operator()(std::string_view key, const reconcile::SnapshotSong& song) const {
      return key < song.path_key;
    }
  };

  reconcile::Snapshot& snapshot_;
};

// lstat does not follow links, so a symbolic link is not a regular file here, and neither is a
// path that cannot be read.
bool regular_file(const stdfs::path& path) {
  struct ::stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A root counts as available only if it opens and holds at least one entry: the bare mount point
// of an absent drive opens without error but is empty.
bool root_available(const stdfs::path& root) {
  std::error_code error;
  stdfs::directory_iterator it(root, error);
  return !error && it != stdfs::directory_iterator();
}

reconcile::ReconcileResult run(const actor::Library& library, const WatchBatch& batch,
                               walk::DirectorySource& source) {
  auto roots = actor::reply_blocking(library.roots());
  if (!roots) return tl::unexpected(ScanError(std::move(roots.error())));
  auto excluded = actor::reply_blocking(library.excluded_keys());
  if (!excluded) return tl::unexpected(ScanError(std::move(excluded.error())));
  auto snapshot = library.snapshot_blocking();
  if (!snapshot) return tl::unexpected(ScanError(std::move(snapshot.error())));

  // Runs parallel to *roots, index by index; the filter of missing songs below relies on that.
  std::vector<std::string> root_keys;
  for (const stdfs::path& root : *roots)
    root_keys.push_back(key_of(root));

  const SongsByKey songs(*snapshot);
  reconcile::SyncReport outcome;

  // A song moved over another song's file (mv a.mp3 b.mp3) keeps its id at the new path:
  // the replaced song's row goes first, so that the new path is a new file with the rename
  // as its hint rather than new tags for the replaced row.
  std::vector<std::int64_t> replaced;
  for (const auto& [old_path, new_path] : batch.renames) {
    const std::string old_key = key_of(old_path);
    const std::string new_key = key_of(new_path);
    if (old_key == new_key || !under_any(new_key, root_keys)) continue;
    if (reconcile::is_excluded(new_key, *excluded)) continue;
    // Of several rows with the old key the last one counts as the moved song. The moves map
    // further down agrees, since its later assignments overwrite earlier ones.
    const auto moved = songs.at(old_key);
    // The disk must still confirm the rename. If the file has since been moved back or on, no row
    // is purged on the strength of an old event.
    if (moved.empty() || !regular_file(new_path) ||
        !reconcile::gone_from_disk(moved.back().file_path))
      continue;
    for (const reconcile::SnapshotSong& song : songs.at(new_key))
      if (song.id != moved.back().id) replaced.push_back(song.id);
  }
  if (!replaced.empty()) {
    auto marked = actor::reply_blocking(library.send(actor::jobs::mark_missing(replaced)));
    if (!marked) return tl::unexpected(ScanError(std::move(marked.error())));
    auto deleted = actor::reply_blocking(library.send(actor::jobs::purge_missing(replaced)));
    if (!deleted) return tl::unexpected(ScanError(std::move(deleted.error())));
    outcome.purged = std::move(*deleted);
    // The same rows leave the snapshot, so that the planner no longer finds the new path taken.
    // erase_if keeps the remaining order, so the binary searches stay valid.
    std::erase_if(*snapshot, [&](const reconcile::SnapshotSong& song) {
      return std::find(replaced.begin(), replaced.end(), song.id) != replaced.end();
    });
  }

  // Both ends of a rename are examined like any changed path: the old one usually turns up as
  // gone, the new one as a file or folder.
  std::vector<stdfs::path> affected = batch.changed;
  for (const auto& [old_path, new_path] : batch.renames) {
    affected.push_back(old_path);
    affected.push_back(new_path);
  }

  BatchChanges changes;
  std::unordered_set<std::string> seen;
  auto songs_under = [&](const std::string& key) { return songs.under(key); };
  // A closing library or a cancelled task ends the run between folders: a batch can name
  // a whole new tree, and quitting must not wait for its walk.
  const indexer::StopToken stop = indexer::current_stop(library);
  for (const stdfs::path& path : affected) {
    if (stop.stop_requested()) return tl::unexpected(ScanError(LibraryError::closed()));
    const std::string key = key_of(path);
    if (!under_any(key, root_keys)) continue;
    if (reconcile::is_excluded(key, *excluded)) continue;
    if (!seen.insert(key).second) continue;
    struct ::stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      // Only ENOENT counts as a removal. Any other error, such as denied access, says nothing
      // about whether the file still exists, so its songs are left alone.
      if (errno != ENOENT) {
        TEMBRO_LOG_WARN(kTarget, "could not read {}: {}", path.string(), last_error().message());
        continue;
      }
      // Removed: the song itself, or every song below a removed folder, once its own
      // file is confirmed gone too.
      for (const reconcile::SnapshotSong& song : songs_under(key))
        if (reconcile::gone_from_disk(song.file_path)) changes.missing.push_back(song.id);
      continue;
    }
    // The status comes from lstat, so a link to a folder is not walked; it falls through to the
    // checks for a single file.
    if (S_ISDIR(status.st_mode)) {
      reconcile::DiskScan scan =
          reconcile::scan_paths(path, source, [&] { return stop.stop_requested(); });
      // Stopped before anything was written.
      if (scan.stopped) return tl::unexpected(ScanError(LibraryError::closed()));
      if (reconcile::root_for_path(scan, path)) continue;
      const bool is_root = std::find(root_keys.begin(), root_keys.end(), key) != root_keys.end();
      // An emptied root looks like an unmounted drive: it proves nothing.
      if (scan.entries.empty() && is_root) continue;
      std::unordered_set<std::string> scanned;
      for (const reconcile::ScanEntry& entry : scan.entries)
        scanned.insert(key_of(entry.path));
      // Songs known below the folder are compared with what the walk found, which catches removals
      // inside it that had no event of their own.
      for (std::int64_t id : reconcile::confirmed_missing(songs_under(key), scan, scanned))
        changes.missing.push_back(id);
      changes.entries.insert(changes.entries.end(), scan.entries.begin(), scan.entries.end());
      continue;
    }
    if (!audio_candidate(path)) continue;
    // This time links are followed, so a linked song gets the size and time of its target. A
    // dangling link passes lstat but fails here and is skipped.
    struct ::stat followed {};
    if (::stat(path.c_str(), &followed) != 0) {
      TEMBRO_LOG_WARN(kTarget, "could not stat {}: {}", path.string(), last_error().message());
      continue;
    }
    const fs::FileStamp stamp = fs::file_stamp(followed);
    changes.entries.push_back({path, stamp.size, stamp.mtime});
  }

  // Holds pointers into the snapshot, so it is built after the purge above and is of no use once
  // the snapshot is cleared.
  std::unordered_map<std::int64_t, const reconcile::SnapshotSong*> by_id;
  for (const reconcile::SnapshotSong& song : *snapshot)
    by_id.emplace(song.id, &song);
  std::vector<bool> available;
  for (const stdfs::path& root : *roots)
    available.push_back(root_available(root));
  // The last guard before songs are given up as missing. An id is dropped if it is not in the
  // snapshot, is excluded, or if the first root containing it is unavailable, so an unmounted
  // drive does not cost the library its songs.
  std::erase_if(changes.missing, [&](std::int64_t id) {
    auto found = by_id.find(id);
    if (found == by_id.end()) return true;
    const std::string& key = found->second->path_key;
    if (reconcile::is_excluded(key, *excluded)) return true;
    for (std::size_t i = 0; i < root_keys.size(); ++i)
      if (tembro_core::paths::is_under(key, root_keys[i])) return !available[i];
    return false;
  });

  // Maps each song's expected new key to its id. Renaming "/m/a" to "/m/b" turns "/m/a/x.mp3" into
  // "/m/b" + "/x.mp3"; for a single file the remainder is empty and the new key stands alone.
  for (const auto& [old_path, new_path] : batch.renames) {
    const std::string old_key = key_of(old_path);
    const std::string new_key = key_of(new_path);
    for (const reconcile::SnapshotSong& song : songs_under(old_key))
      changes.moves[new_key + song.path_key.substr(old_key.size())] = song.id;
  }

  reconcile::ChangePlan plan = reconcile::plan_changes(*snapshot, *excluded, std::move(changes),
                                                       reconcile::PlanMode::Lenient);
  // Drops the song records before the apply step. From here on songs, songs_under and by_id must
  // not be used.
  snapshot->clear();
  auto applied = reconcile::apply_scan(library, std::move(plan), std::nullopt, outcome);
  // Comes before the error return, so that changes recorded in the outcome are still announced
  // when the apply step fails part way.
  if (outcome.shows_change()) {
    reconcile::report(*library.subscribers(), outcome);
    reconcile::announce_changes(*library.subscribers(), outcome);
  }
  if (!applied) return tl::unexpected(ScanError(std::move(applied.error())));
  return outcome;
}

} // namespace

void handle_batch(actor::Library library, WatchBatch batch,
                  base::oneshot::Sender<reconcile::ReconcileResult> reply) {
  handle_batch(std::move(library), std::move(batch), std::move(reply), walk::system_source());
}

void handle_batch(actor::Library library, WatchBatch batch,
                  base::oneshot::Sender<reconcile::ReconcileResult> reply,
                  walk::DirectorySource& source) {
  // The lambda bounds the lock and the snapshot: both are gone before the memory is returned and
  // the reply sent, so whoever waits for the reply does not find this lock still held.
  reconcile::ReconcileResult result = [&] {
    const actor::IndexingLock lock = library.lock_indexing_blocking();
    return run(library, batch, source);
  }();
  reconcile::return_snapshot_memory();
  reply.send(std::move(result));
}

} // namespace tembro_library::watcher

namespace tembro_library::indexer {

reconcile::ReconcileReply start_batch(const actor::Library& library, watcher::WatchBatch batch) {
  return spawn_task<reconcile::ReconcileResult>(
      library,
      [batch = std::move(batch)](actor::Library clone,
                                 base::oneshot::Sender<reconcile::ReconcileResult> reply) mutable {
        // The batch is moved out of the closure, so the task can do its work only once.
        watcher::handle_batch(std::move(clone), std::move(batch), std::move(reply));
      });
}

} // namespace tembro_library::indexer
