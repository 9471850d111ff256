/*
 * Compares the scan of one root with the stored songs under it and adds the entries found and the
 * songs confirmed missing to a shared change set. Songs and files are compared by path key, with
 * excluded paths left out on both sides. A song counts as missing only when the scan did not see
 * it, no error or skipped link lies above it, and a lookup on disk confirms that it is gone.
 */
#include <tembro_library/reconcile/walk_root.hpp>

#include <sys/stat.h>

#include <cerrno>

#include <tembro_core/paths/paths.hpp>

namespace tembro_library::reconcile {

std::string key_of(const std::filesystem::path& path) {
  return tembro_core::paths::path_key(tembro_core::paths::path_text(path));
}

bool is_excluded(const std::string& key, const std::vector<std::string>& excluded_keys) {
  for (const std::string& excluded : excluded_keys) {
    if (tembro_core::paths::is_under(key, excluded)) return true;
  }
  return false;
}

// The scan could not see below these paths, so a song there that it did not list may still exist.
bool under_failed_path(const std::filesystem::path& path, const DiskScan& scan) {
  for (const PathError& error : scan.errors) {
    if (tembro_core::paths::is_under_text(path, error.path)) return true;
  }
  for (const PathError& error : scan.file_errors) {
    if (tembro_core::paths::is_under_text(path, error.path)) return true;
  }
  for (const std::filesystem::path& link : scan.skipped_links) {
    if (tembro_core::paths::is_under_text(path, link)) return true;
  }
  return false;
}

// lstat does not follow links, so a broken link still counts as present. Other errors, such as a
// denied permission, do not count as gone.
bool gone_from_disk(const std::filesystem::path& path) {
  struct ::stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::vector<std::int64_t>
confirmed_missing(const std::vector<std::reference_wrapper<const SnapshotSong>>& candidates,
                  const DiskScan& scan, const std::unordered_set<std::string>& seen) {
  std::vector<std::int64_t> gone;
  for (const SnapshotSong& song : candidates) {
    if (!seen.empty() && seen.contains(song.path_key)) continue;
    if (under_failed_path(song.file_path, scan)) continue;
    // A file that exists although the scan did not report it (its extension is no longer
    // an audio one, say) is left alone, and so is every lookup failure but "not there".
    if (gone_from_disk(song.file_path)) gone.push_back(song.id);
  }
  return gone;
}

RootLooks walk_root(const Snapshot& snapshot, const std::vector<std::string>& excluded_keys,
                    const std::filesystem::path& root, const DiskScan& scan,
                    watcher::BatchChanges& changes) {
  const std::string root_key = key_of(root);

  std::vector<std::reference_wrapper<const SnapshotSong>> candidates;
  for (const SnapshotSong& song : snapshot) {
    if (tembro_core::paths::is_under(song.path_key, root_key) &&
        !is_excluded(song.path_key, excluded_keys)) {
      candidates.emplace_back(song);
    }
  }

  std::vector<std::reference_wrapper<const ScanEntry>> kept;
  std::unordered_set<std::string> seen;
  for (const ScanEntry& entry : scan.entries) {
    std::string key = key_of(entry.path);
    if (is_excluded(key, excluded_keys)) continue;
    kept.emplace_back(entry);
    seen.insert(std::move(key));
  }

  // Stored songs but not one usable file looks like an unmounted disk, not like a mass deletion.
  // The check comes before changes is touched, so an offline root adds nothing. An empty root
  // without stored songs is online.
  if (kept.empty() && !candidates.empty()) return RootLooks::Offline;

  std::vector<std::int64_t> gone = confirmed_missing(candidates, scan, seen);
  changes.missing.insert(changes.missing.end(), gone.begin(), gone.end());
  for (const ScanEntry& entry : kept)
    changes.entries.push_back(entry);
  return RootLooks::Online;
}

} // namespace tembro_library::reconcile
