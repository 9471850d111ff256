// The library as a scan compares it with the disk: one entry per song row, present and
// missing songs alike, in the database's row order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tembro_library::reconcile {

struct SnapshotEntry {
  std::int64_t id = 0;
  std::filesystem::path file_path;
  std::string path_key;
  std::optional<std::int64_t> file_mtime;
  std::optional<std::int64_t> file_size;
  bool tags_read = false;
  std::optional<std::int64_t> missing_since;
  std::optional<std::string> title;
  double duration = 0.0;

  friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

using Snapshot = std::vector<SnapshotEntry>;

// A snapshot holds a row of every song at once: tens of megabytes at 100 000 songs. Its
// rows are allocated on the reader's thread and freed on the scan's, and their pages then
// stay in the reader's malloc arena, resident for the life of the program. A scan calls
// this once its snapshot and what it planned from it are gone, to hand those pages back.
void return_snapshot_memory();

} // namespace tembro_library::reconcile
