// The findings gathered for one change plan: files found on disk, songs whose files are
// confirmed gone, and the new keys that renames gave songs. It is filled root after root
// by a reconcile pass or an add-root run (or from one batch of the folder watcher) and
// consumed by plan_changes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tembro_library/reconcile/disk_scan.hpp>

namespace tembro_library::watcher {

struct BatchChanges {
  std::vector<reconcile::ScanEntry> entries;
  std::vector<std::int64_t> missing; // song ids
  // Path key a song is expected to have after its file, or a folder above it, got a new
  // name -> song id. Only the watcher fills it.
  std::map<std::string, std::int64_t> moves;
};

} // namespace tembro_library::watcher
