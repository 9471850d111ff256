// Turning the disk scan of one library root into findings for a change plan.
//
// A root that yields no usable file while the library still holds songs under it looks
// offline (an unplugged drive, an unmounted share): nothing under it is added or marked
// missing. Otherwise the root's files are collected and its songs whose files are
// confirmed gone are listed. A part of the tree that failed to be read proves nothing,
// so songs below it are never listed as gone.
//
// These read the disk only to confirm that a file is gone, never lock, and never touch
// the database; they run on the scanning thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <tembro_library/reconcile/batch_changes.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/snapshot.hpp>

namespace tembro_library::reconcile {

// The song of the snapshot that the change plan knows by this name.
using SnapshotSong = SnapshotEntry;

enum class RootLooks { Online, Offline };

// Appends the root's confirmed missing songs, then its files outside the excluded keys,
// to changes; appends nothing and answers Offline when the root yields no such file while
// the snapshot holds songs under it outside the excluded keys.
[[nodiscard]] RootLooks walk_root(const Snapshot& snapshot,
                                  const std::vector<std::string>& excluded_keys,
                                  const std::filesystem::path& root, const DiskScan& scan,
                                  watcher::BatchChanges& changes);

// The ids, in candidate order, of the candidates whose files are gone: not among the
// seen keys, not under any failed path of the scan, and missing on disk (looked up
// without following links; only "does not exist" counts).
[[nodiscard]] std::vector<std::int64_t>
confirmed_missing(const std::vector<std::reference_wrapper<const SnapshotSong>>& candidates,
                  const DiskScan& scan, const std::unordered_set<std::string>& seen);

// True when the path lies under (or is) one of the scan's failed paths: its errors,
// then its file errors, then its skipped links.
[[nodiscard]] bool under_failed_path(const std::filesystem::path& path, const DiskScan& scan);

// True when looking the path up without following links fails because it does not exist.
[[nodiscard]] bool gone_from_disk(const std::filesystem::path& path);

// True when key lies under one of the excluded keys.
[[nodiscard]] bool is_excluded(const std::string& key,
                               const std::vector<std::string>& excluded_keys);

// The path key of a path: its text (ill-formed parts as U+FFFD) made a key.
[[nodiscard]] std::string key_of(const std::filesystem::path& path);

} // namespace tembro_library::reconcile
