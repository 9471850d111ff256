/*
 * Walks a folder tree and gathers what a reconcile needs: audio files with size and mtime,
 * leftover copies of tag saves, links that were not followed, and errors. scan_paths checks the
 * folder itself, then hands files and links to files to consider_file, which sorts them into the
 * lists of the scan. Failures are recorded with their path, so that later steps can leave the
 * songs below them alone.
 */
#include <tembro_library/reconcile/disk_scan.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/tags/writer.hpp>

namespace tembro_library::reconcile {
namespace {

std::string error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

} // namespace

bool has_audio_extension(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  const std::size_t slash = whole.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(whole)
                                    : std::string_view(whole).substr(slash + 1);
  // Without this check rfind would find the second dot of ".." and pass on an empty extension.
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A name like ".mp3" is all stem and has no extension; "a.b.mp3" gives "mp3".
  if (dot == std::string_view::npos || dot == 0) return false;
  // The audio extensions are ASCII, so an extension that is not valid UTF-8 never
  // matches one; the temporary copies of a tag save end in ".tembro-tmp" and never do.
  return tembro_core::paths::is_audio_extension(name.substr(dot + 1));
}

// With the suffix cut off the name must still be an audio one: "a.flac.tembro-tmp" is judged as
// "a.flac".
bool is_save_copy(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  return whole.ends_with(tags::kTempSuffix) &&
         has_audio_extension(whole.substr(0, whole.size() - tags::kTempSuffix.size()));
}

std::size_t sweep_save_copies(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  (void)walk::walk_tree(folder, walk::system_source(), [&](const walk::WalkItem& item) {
    if ((item.kind == walk::WalkItem::Kind::Other || item.kind == walk::WalkItem::Kind::Link) &&
        is_save_copy(item.path) && tags::remove_stale_copy(item.path))
      ++removed;
  });
  return removed;
}

void DiskScan::consider_file(const std::filesystem::path& path) {
  // Names with the suffix never become entries; those without an audio name in front of it are
  // dropped without an error.
  if (path.native().ends_with(tags::kTempSuffix)) {
    if (is_save_copy(path)) save_copies.push_back(path);
    return;
  }
  if (!has_audio_extension(path)) return;
  struct ::stat status {};
  // stat follows links, so a link to a regular file is listed under the link's own path with the
  // target's size and mtime.
  if (::stat(path.c_str(), &status) != 0) {
    file_errors.push_back(PathError{path, error_text(errno)});
    return;
  }
  // A fifo, socket or device with an audio name would make the tag reader wait or read
  // without end; only regular files are songs.
  if (!S_ISREG(status.st_mode)) {
    file_errors.push_back(PathError{path, "not a regular file"});
    return;
  }
  const fs::FileStamp stamp = fs::file_stamp(status);
  entries.push_back(ScanEntry{path, stamp.size, stamp.mtime});
}

DiskScan scan_paths(const std::filesystem::path& path) {
  return scan_paths(path, walk::system_source());
}

DiskScan scan_paths(const std::filesystem::path& path, walk::DirectorySource& source,
                    const std::function<bool()>& stop) {
  DiskScan scan;
  struct ::stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    scan.errors.push_back(PathError{path, error_text(errno)});
    return scan;
  }
  if (!S_ISDIR(status.st_mode)) {
    scan.errors.push_back(PathError{path, "not a directory"});
    return scan;
  }
  walk::WalkOptions options;
  options.stop = stop;
  const bool whole = walk::walk_tree(
      path, source,
      [&](const walk::WalkItem& item) {
        switch (item.kind) {
        case walk::WalkItem::Kind::Error:
          // An error without a path is charged to the scanned folder, which root_for_path then
          // reports as a failure of the whole root.
          scan.errors.push_back(
              PathError{item.path.empty() ? path : item.path, item.error.message()});
          break;
        case walk::WalkItem::Kind::Link: {
          struct ::stat target {};
          // Broken links and links to folders are noted, not followed; under_failed_path uses the
          // list to keep songs stored beneath them from being taken for missing.
          if (::stat(item.path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) {
            scan.skipped_links.push_back(item.path);
          } else {
            scan.consider_file(item.path);
          }
          break;
        }
        case walk::WalkItem::Kind::Folder:
          break;
        case walk::WalkItem::Kind::Other:
          scan.consider_file(item.path);
          break;
        }
      },
      options);
  // A stopped scan holds part of the tree, so a file absent from it proves nothing.
  scan.stopped = !whole;
  // path's operator< compares component by component, each as bytes.
  std::stable_sort(scan.entries.begin(), scan.entries.end(),
                   [](const ScanEntry& a, const ScanEntry& b) { return a.path < b.path; });
  return scan;
}

} // namespace tembro_library::reconcile
