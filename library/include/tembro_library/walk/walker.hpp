// A depth-first walk of a folder tree that never follows symbolic links and keeps only a
// bounded number of folders open, however deep the tree.
//
// The walk reports what it meets to a visitor: every folder, link and other entry, and
// every failure with the path it concerns, and always goes on with the rest of the tree.
// It reads the disk through a DirectorySource, so tests can make chosen folders fail to
// open or to list (tests run as root, where permission bits do not stop a read).
//
// Nothing is shared between walks; a source may serve one walk at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace tembro_library::walk {

enum class EntryKind {
  Folder, // descended into
  Link,   // a symbolic link, reported and never followed
  Other,  // a regular file or anything else that is no folder and no link
};

// One entry of a folder listing. kind holds the error of the lookup when the listing
// named the entry but its type could not be read.
struct DirEntry {
  std::string name;
  tl::expected<EntryKind, std::error_code> kind;
};

// An open folder listing, in the order the file system gives its entries; "." and ".."
// may appear and are skipped by the walk.
class DirectoryStream {
 public:
  virtual ~DirectoryStream() = default;
  // The next entry; nullopt at the end; an error when the listing itself failed, after
  // which the walk reads nothing more of this folder.
  [[nodiscard]] virtual tl::expected<std::optional<DirEntry>, std::error_code> next() = 0;
};

class DirectorySource {
 public:
  virtual ~DirectorySource() = default;
  // Opens a folder for listing. The walk opens the starting folder through a link when
  // it is one; every other folder it opens was reported as a folder, not a link.
  [[nodiscard]] virtual tl::expected<std::unique_ptr<DirectoryStream>, std::error_code>
  open(const std::filesystem::path& folder) = 0;
};

// The real file system: opendir, readdir, and fstatat without following links where
// readdir does not tell an entry's type.
DirectorySource& system_source();

// What a walk meets, in walk order. A folder's entries follow the folder itself.
struct WalkItem {
  enum class Kind { Folder, Link, Other, Error };
  Kind kind;
  std::filesystem::path path;
  std::error_code error; // for Error only
};

struct WalkOptions {
  // Folders whose listing is kept open at once. A deeper folder makes the oldest open
  // one read its remaining entries into memory and close.
  std::size_t max_open = 10;
  // Asked before each entry and each folder is read; true ends the walk there, with
  // nothing more reported.
  std::function<bool()> stop;
};

// Walks the tree below folder, depth first, without a depth limit. Failing to open
// folder itself is reported as one Error item for folder. False when the options' stop
// ended the walk before the whole tree was read.
bool walk_tree(const std::filesystem::path& folder, DirectorySource& source,
               const std::function<void(const WalkItem&)>& visit, const WalkOptions& options = {});

} // namespace tembro_library::walk
