#include <tembro_library/walk/walker.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace tembro_library::walk {
namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

class SystemStream final : public DirectoryStream {
 public:
  explicit SystemStream(DIR* dir) : dir_(dir) {}
  ~SystemStream() override { ::closedir(dir_); }
  SystemStream(const SystemStream&) = delete;
  SystemStream& operator=(const SystemStream&) = delete;

  tl::expected<std::optional<DirEntry>, std::error_code> next() override {
    // readdir returns null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) {
      if (errno != 0) return tl::unexpected(last_error());
      return std::nullopt;
    }
    return DirEntry{entry->d_name, kind_of(*entry)};
  }

 private:
  tl::expected<EntryKind, std::error_code> kind_of(const dirent& entry) const {
    switch (entry.d_type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;
    }
    // Some file systems do not fill d_type; ask without following the entry.
    struct ::stat status {};
    if (::fstatat(::dirfd(dir_), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return tl::unexpected(last_error());
    }
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
  }

  DIR* dir_;
};

class SystemSource final : public DirectorySource {
 public:
  tl::expected<std::unique_ptr<DirectoryStream>, std::error_code>
  open(const std::filesystem::path& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return tl::unexpected(last_error());
    return std::make_unique<SystemStream>(dir);
  }
};

// One folder of the walk's stack. While stream is open the entries come from it; once
// the folder was closed early to stay within the open-folder bound, they come from
// what was read ahead.
struct Frame {
  std::filesystem::path folder;
  std::unique_ptr<DirectoryStream> stream;
  std::deque<DirEntry> read_ahead;
  std::optional<std::error_code> read_ahead_error; // the listing failed while reading ahead

  tl::expected<std::optional<DirEntry>, std::error_code> next() {
    if (stream) return stream->next();
    if (!read_ahead.empty()) {
      DirEntry entry = std::move(read_ahead.front());
      read_ahead.pop_front();
      return entry;
    }
    if (read_ahead_error) {
      const std::error_code error = *read_ahead_error;
      read_ahead_error.reset();
      return tl::unexpected(error);
    }
    return std::nullopt;
  }

  // Reads the rest of the listing into memory and closes the folder.
  void close_early() {
    while (true) {
      auto entry = stream->next();
      if (!entry) {
        read_ahead_error = entry.error();
        break;
      }
      if (!*entry) break;
      read_ahead.push_back(std::move(**entry));
    }
    stream.reset();
  }
};

bool is_dot_entry(const std::string& name) {
  return name == "." || name == "..";
}

} // namespace

DirectorySource& system_source() {
  static SystemSource source;
  return source;
}

bool walk_tree(const std::filesystem::path& folder, DirectorySource& source,
               const std::function<void(const WalkItem&)>& visit, const WalkOptions& options) {
  const auto stopped = [&] { return options.stop && options.stop(); };
  const std::size_t max_open = options.max_open == 0 ? 1 : options.max_open;
  std::vector<Frame> stack;
  std::size_t open_count = 0;

  auto open_folder = [&](const std::filesystem::path& path) {
    // Make room first, so the bound holds while the new folder opens.
    if (open_count >= max_open) {
      for (Frame& frame : stack) {
        if (frame.stream) {
          frame.close_early();
          --open_count;
          break;
        }
      }
    }
    auto stream = source.open(path);
    if (!stream) {
      visit(WalkItem{WalkItem::Kind::Error, path, stream.error()});
      return;
    }
    stack.push_back(Frame{path, std::move(*stream), {}, std::nullopt});
    ++open_count;
  };

  if (stopped()) return false;
  open_folder(folder);
  while (!stack.empty()) {
    // The open listings close with the stack.
    if (stopped()) return false;
    Frame& top = stack.back();
    auto entry = top.next();
    if (!entry || !*entry) {
      if (!entry) visit(WalkItem{WalkItem::Kind::Error, top.folder, entry.error()});
      if (top.stream) --open_count;
      stack.pop_back();
      continue;
    }
    DirEntry& found = **entry;
    if (is_dot_entry(found.name)) continue;
    std::filesystem::path path = top.folder / found.name;
    if (!found.kind) {
      visit(WalkItem{WalkItem::Kind::Error, std::move(path), found.kind.error()});
      continue;
    }
    switch (*found.kind) {
    case EntryKind::Folder:
      visit(WalkItem{WalkItem::Kind::Folder, path, {}});
      // top may move when the stack grows; nothing below uses it.
      open_folder(path);
      break;
    case EntryKind::Link:
      visit(WalkItem{WalkItem::Kind::Link, std::move(path), {}});
      break;
    case EntryKind::Other:
      visit(WalkItem{WalkItem::Kind::Other, std::move(path), {}});
      break;
    }
  }
  return true;
}

} // namespace tembro_library::walk
