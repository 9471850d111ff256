/*
 * Checks scan_paths() against real temporary folders: which names it takes, what it records for a
 * file, how it sorts the result and where it puts what it cannot take. A test builds a small tree
 * with touch(), scans it and compares the entries, usually by way of entry_paths(), with the paths
 * it expects. Trouble is kept apart from the entries: errors holds folders, file_errors single
 * files and skipped_links the links that were not followed. LockedFolders stands in for the
 * system's directory source where a folder has to refuse to open.
 */
#include <tembro_library/reconcile/disk_scan.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <tembro_library/fs/mtime.hpp>

#include "store_test_support.hpp"

namespace tembro_library::reconcile {
namespace {

namespace fs = std::filesystem;

// The parent folders come first because an ofstream does not create them and would fail silently.
// The stream is a temporary, so the content is flushed and the file closed before the function
// returns and a scan reads its size.
void touch(const fs::path& path, std::string_view content = "data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<fs::path> entry_paths(const DiskScan& scan) {
  std::vector<fs::path> paths;
  for (const ScanEntry& entry : scan.entries)
    paths.push_back(entry.path);
  return paths;
}

// Fails opening the listed folders, like a folder the user may not read.
class LockedFolders final : public walk::DirectorySource {
 public:
  // Folders are compared with the path the walk hands over, so a locked folder must be spelled as
  // the scanned root joined with its name.
  explicit LockedFolders(std::set<fs::path> locked) : locked_(std::move(locked)) {}
  tl::expected<std::unique_ptr<walk::DirectoryStream>, std::error_code>
  open(const fs::path& folder) override {
    if (locked_.contains(folder))
      return tl::unexpected(std::make_error_code(std::errc::permission_denied));
    return walk::system_source().open(folder);
  }

 private:
  std::set<fs::path> locked_;
};

TEST(ScanPaths, TakesAudioFilesByExtension) {
  struct Case {
    const char* name;
    bool taken;
  };
  // Only the last extension counts: "two.dots.flac" is taken and "song.mp3.tembro-tmp" is not. For
  // std::filesystem the name ".mp3" is a stem without an extension, and "trailing." has the
  // extension ".".
  constexpr Case kCases[] = {
      {"x.MP3", true},      {"y.Flac", true},
      {"z.wav", true},      {"a.m4a", true},
      {"b.m4r", true},      {"c.ogg", true},
      {"notes.txt", false}, {".mp3", false},
      {"noext", false},     {"song.mp3.tembro-tmp", false},
      {"trailing.", false}, {"two.dots.flac", true},
      {"mp3", false},
  };
  store_test::TempDir dir;
  std::set<fs::path> expected;
  for (const Case& c : kCases) {
    touch(dir / c.name);
    if (c.taken) expected.insert(dir / c.name);
  }
  const DiskScan scan = scan_paths(dir.path());
  const std::vector<fs::path> found = entry_paths(scan);
  // Comparing sets keeps the order out of this test. The empty error lists below show that a name
  // which is not taken is passed over, not reported.
  EXPECT_EQ(std::set<fs::path>(found.begin(), found.end()), expected);
  EXPECT_TRUE(scan.errors.empty());
  EXPECT_TRUE(scan.file_errors.empty());
}

TEST(ScanPaths, EntriesCarryTheFileSizeAndTime) {
  store_test::TempDir dir;
  touch(dir / "a.mp3", "twelve bytes");
  const DiskScan scan = scan_paths(dir.path());
  ASSERT_EQ(scan.entries.size(), 1u);
  // The expected time comes from stat_file(), so the test holds whatever unit the time is kept in.
  const auto stamp = tembro_library::fs::stat_file(dir / "a.mp3");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(scan.entries[0].size, 12u);
  EXPECT_EQ(scan.entries[0].mtime, stamp->mtime);
}

TEST(ScanPaths, SortsByComponentsInByteOrder) {
  store_test::TempDir dir;
  // As whole texts "a.mp3" sorts before "a/b.mp3" ('.' < '/'); by components "a" < "a.mp3".
  for (const char* name : {"a.mp3", "a/b.mp3", "B.mp3", "a/A.mp3", "b.mp3"})
    touch(dir / name);
  const DiskScan scan = scan_paths(dir.path());
  // In byte order capitals come before small letters, so "B.mp3" leads the list and "A.mp3"
  // precedes "b.mp3" inside "a".
  EXPECT_EQ(entry_paths(scan),
            (std::vector<fs::path>{dir / "B.mp3", dir / "a" / "A.mp3", dir / "a" / "b.mp3",
                                   dir / "a.mp3", dir / "b.mp3"}));
}

TEST(ScanPaths, LinksToFoldersAndBrokenLinksAreSkippedLinksToFilesAreTaken) {
  store_test::TempDir dir;
  touch(dir / "inner" / "real.mp3");
  fs::create_directory_symlink(dir / "inner", dir / "folder_link");
  fs::create_symlink(dir / "inner" / "real.mp3", dir / "file_link.mp3");
  // Creating a symlink does not check its target, so this dangling link and the first half of the
  // loop below can be made.
  fs::create_symlink(dir / "gone.mp3", dir / "dangling.mp3");
  // Two links that lead to each other.
  fs::create_symlink(dir / "loop_b.mp3", dir / "loop_a.mp3");
  fs::create_symlink(dir / "loop_a.mp3", dir / "loop_b.mp3");
  const DiskScan scan = scan_paths(dir.path());
  // The file link is listed under its own path beside the file it leads to, while real.mp3 does
  // not appear again under folder_link.
  EXPECT_EQ(entry_paths(scan),
            (std::vector<fs::path>{dir / "file_link.mp3", dir / "inner" / "real.mp3"}));
  EXPECT_EQ(std::set<fs::path>(scan.skipped_links.begin(), scan.skipped_links.end()),
            (std::set<fs::path>{dir / "folder_link", dir / "dangling.mp3", dir / "loop_a.mp3",
                                dir / "loop_b.mp3"}));
  EXPECT_TRUE(scan.errors.empty());
}

TEST(ScanPaths, ARootThatIsALinkIsFollowed) {
  store_test::TempDir dir;
  touch(dir / "real" / "a.mp3");
  fs::create_directory_symlink(dir / "real", dir / "root_link");
  const DiskScan scan = scan_paths(dir / "root_link");
  // The entry keeps the root as it was given, "root_link", and is not resolved to "real".
  EXPECT_EQ(entry_paths(scan), (std::vector<fs::path>{dir / "root_link" / "a.mp3"}));
}

TEST(ScanPaths, ARootThatCannotBeReadIsTheOnlyError) {
  store_test::TempDir dir;
  touch(dir / "file.mp3");
  struct Case {
    const char* name;
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {"missing", dir / "absent", "No such file or directory"},
      {"a file", dir / "file.mp3", "not a directory"},
      {"empty path", fs::path(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskScan scan = scan_paths(c.path);
    // This has to be an ASSERT, since the next line reads errors[0].
    ASSERT_EQ(scan.errors.size(), 1u);
    EXPECT_EQ(scan.errors[0], (PathError{c.path, c.message}));
    EXPECT_TRUE(scan.entries.empty());
  }
}

TEST(ScanPaths, AnUnreadableFolderIsListedAndTheRestIsFound) {
  store_test::TempDir dir;
  touch(dir / "locked" / "a.mp3");
  touch(dir / "open" / "b.mp3");
  LockedFolders source({dir / "locked"});
  const DiskScan scan = scan_paths(dir.path(), source);
  EXPECT_EQ(scan.errors, (std::vector<PathError>{{dir / "locked", "Permission denied"}}));
  EXPECT_EQ(entry_paths(scan), (std::vector<fs::path>{dir / "open" / "b.mp3"}));
}

TEST(ScanPaths, AnAudioNamedFifoIsAFileErrorNotASong) {
  store_test::TempDir dir;
  // A plain open of a FIFO for reading waits for a writer, so a scan that opened pipe.mp3 to
  // inspect it would hang here.
  ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
  touch(dir / "real.mp3");
  const DiskScan scan = scan_paths(dir.path());
  EXPECT_EQ(entry_paths(scan), (std::vector<fs::path>{dir / "real.mp3"}));
  EXPECT_EQ(scan.file_errors, (std::vector<PathError>{{dir / "pipe.mp3", "not a regular file"}}));
}

} // namespace
} // namespace tembro_library::reconcile
