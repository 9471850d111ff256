// The audio files found on disk below one folder, with every failure met on the way.
//
// scan_paths never fails: a folder, entry or file that cannot be read is listed with the
// system's text, so that the callers can tell "gone" from "not readable this time" and
// leave the songs under an unreadable part alone. It blocks on disk; call it from a
// scanner thread. Nothing is shared between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <tembro_library/walk/walker.hpp>

namespace tembro_library::reconcile {

// One audio file found on disk. It holds no path key: keys are computed where needed.
struct ScanEntry {
  std::filesystem::path path;
  std::uint64_t size = 0; // bytes
  std::int64_t mtime = 0; // milliseconds since 1970-01-01 UTC; 0 before

  friend bool operator==(const ScanEntry&, const ScanEntry&) = default;
};

// A path that could not be read, with the reason as the system words it.
struct PathError {
  std::filesystem::path path;
  std::string message;

  friend bool operator==(const PathError&, const PathError&) = default;
};

struct DiskScan {
  // Sorted by path, component by component, each component in byte order.
  std::vector<ScanEntry> entries;
  // The scanned folder itself ("not a directory" when it is no folder), and every folder
  // or entry the walk failed to read.
  std::vector<PathError> errors;
  // Audio files whose size and time could not be read.
  std::vector<PathError> file_errors;
  // Links that lead to a folder or cannot be followed; links are never descended.
  std::vector<std::filesystem::path> skipped_links;
  // Temporary copies of tag saves ("<song name>.tembro-tmp"), which only a save that
  // is running or was interrupted leaves.
  std::vector<std::filesystem::path> save_copies;
  // The scan was stopped before the whole tree was read: what it holds proves nothing.
  bool stopped = false;

  // Takes one file met by the walk: skipped unless its extension is an audio one; its
  // size and time are read following links.
  void consider_file(const std::filesystem::path& path);
};

// True when the file name's extension is one the library indexes. The extension is the
// text after the last "." of the name; a name that starts with its only "." has none.
[[nodiscard]] bool has_audio_extension(const std::filesystem::path& path);

// True for the name of a tag save's temporary copy of a song: "<song name>.tembro-tmp",
// where the song name has an audio extension.
[[nodiscard]] bool is_save_copy(const std::filesystem::path& path);

// Removes the temporary copies of tag saves that a save interrupted by a crash left below
// folder (tags::remove_stale_copy: a copy a running save holds stays). Blocks on disk.
// How many were removed.
std::size_t sweep_save_copies(const std::filesystem::path& folder);

// Scans the folder tree below path (followed when it is a link itself).
[[nodiscard]] DiskScan scan_paths(const std::filesystem::path& path);
// The same through another source of folder listings (tests make folders unreadable),
// and with a stop asked as the walk goes (see walk::WalkOptions::stop).
[[nodiscard]] DiskScan scan_paths(const std::filesystem::path& path, walk::DirectorySource& source,
                                  const std::function<bool()>& stop = {});

} // namespace tembro_library::reconcile
