/*
 * Checks how walk_root() compares the library's snapshot with the scan of one root. It adds the
 * usable entries and the ids of songs confirmed gone to a BatchChanges, and tells whether the root
 * looks online or offline. Snapshot and scan are written by hand, and files are created where
 * their presence decides the outcome, because a song the scan lacks is looked up on disk before it
 * counts as missing.
 */
#include <tembro_library/reconcile/walk_root.hpp>

#include <fstream>

#include <gtest/gtest.h>

#include <tembro_core/paths/paths.hpp>

#include "store_test_support.hpp"

namespace tembro_library::reconcile {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

SnapshotSong song(std::int64_t id, const fs::path& path) {
  SnapshotSong entry;
  entry.id = id;
  entry.file_path = path;
  // Made with key_of() like the exclusions, so that prefixes of the two can be compared.
  entry.path_key = key_of(path);
  entry.tags_read = true;
  return entry;
}

// The size and time are arbitrary but fixed, so two entries for the same path compare equal.
ScanEntry found(const fs::path& path) {
  return ScanEntry{path, 4, 1000};
}

class WalkRoot : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "root"; }
  store_test::TempDir dir_;
  watcher::BatchChanges changes_;
};

TEST_F(WalkRoot, ARootWithoutUsableFilesLooksOfflineWhileTheLibraryHoldsSongsThere) {
  fs::create_directories(root());
  const Snapshot snapshot = {song(1, root() / "a.mp3"), song(2, root() / "kept" / "b.mp3")};
  struct Case {
    const char* name;
    std::vector<ScanEntry> entries;
  };
  const Case cases[] = {
      {"empty folder", {}},
      {"only excluded files", {found(root() / "excluded" / "c.mp3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // walk_root() adds to what it is given, so each case needs a fresh object.
    watcher::BatchChanges changes;
    DiskScan scan;
    scan.entries = c.entries;
    EXPECT_EQ(walk_root(snapshot, {key_of(root() / "excluded")}, root(), scan, changes),
              RootLooks::Offline);
    // Neither song has a file on disk, yet neither is reported: an offline root leaves the changes
    // untouched.
    EXPECT_TRUE(changes.entries.empty());
    EXPECT_TRUE(changes.missing.empty());
  }
}

TEST_F(WalkRoot, AnEmptyRootWithNoSongsOutsideExclusionsIsOnlineAndAddsNothing) {
  fs::create_directories(root());
  // The only song lies under an exclusion: it counts for nothing, and is never looked up.
  const Snapshot snapshot = {song(1, root() / "excluded" / "gone.mp3")};
  EXPECT_EQ(walk_root(snapshot, {key_of(root() / "excluded")}, root(), DiskScan{}, changes_),
            RootLooks::Online);
  EXPECT_TRUE(changes_.entries.empty());
  EXPECT_TRUE(changes_.missing.empty());
}

TEST_F(WalkRoot, OnlySongsConfirmedGoneAreMissing) {
  touch(root() / "here.mp3");
  touch(root() / "exists_not_scanned.txt"); // the file is there; the scan did not report it
  // Songs 3 to 6 are absent from the scan for reasons that do not prove them gone. Song 3 is saved
  // by the lookup on disk. Songs 4, 5 and 6 have no file there, so the lookup alone would call
  // them gone; the scan's errors and skipped links have to spare them. That leaves 2 and 8.
  const Snapshot snapshot = {
      song(1, root() / "here.mp3"),
      song(2, root() / "gone.mp3"),
      song(3, root() / "exists_not_scanned.txt"),
      song(4, root() / "locked" / "inside.mp3"),      // under a folder the walk failed to open
      song(5, root() / "broken.mp3"),                 // its size could not be read
      song(6, root() / "link" / "x.mp3"),             // below a skipped link
      song(7, dir_ / "elsewhere" / "other_root.mp3"), // not under this root
      song(8, root() / "also_gone.flac"),
  };
  DiskScan scan;
  scan.entries = {found(root() / "here.mp3"), found(root() / "new.mp3")};
  scan.errors = {{root() / "locked", "Permission denied"}};
  scan.file_errors = {{root() / "broken.mp3", "Input/output error"}};
  scan.skipped_links = {root() / "link"};

  EXPECT_EQ(walk_root(snapshot, {}, root(), scan, changes_), RootLooks::Online);
  EXPECT_EQ(changes_.missing, (std::vector<std::int64_t>{2, 8}));
  // Entries are passed on as the scan gave them: "new.mp3" is kept although no such file was
  // created.
  EXPECT_EQ(changes_.entries, scan.entries);
}

TEST_F(WalkRoot, ExcludedFilesAreNotKept) {
  // With no songs in the snapshot there is nothing that could make the root look offline.
  const Snapshot snapshot;
  DiskScan scan;
  scan.entries = {found(root() / "a.mp3"), found(root() / "skip" / "b.mp3"),
                  found(root() / "skipped.mp3")};
  EXPECT_EQ(walk_root(snapshot, {key_of(root() / "skip")}, root(), scan, changes_),
            RootLooks::Online);
  // "skipped.mp3" does not lie under "skip": keys continue only after a "/".
  EXPECT_EQ(changes_.entries,
            (std::vector<ScanEntry>{found(root() / "a.mp3"), found(root() / "skipped.mp3")}));
}

TEST_F(WalkRoot, AnInnerRootsSongsAreCandidatesOfBothRootsAndFoundByTheOuterScan) {
  const fs::path inner = root() / "inner";
  touch(inner / "a.mp3");
  const Snapshot snapshot = {song(1, inner / "a.mp3"), song(2, inner / "gone.mp3")};
  DiskScan outer_scan;
  outer_scan.entries = {found(inner / "a.mp3")};
  EXPECT_EQ(walk_root(snapshot, {}, root(), outer_scan, changes_), RootLooks::Online);
  EXPECT_EQ(walk_root(snapshot, {}, inner, outer_scan, changes_), RootLooks::Online);
  // Song 2 lies under both roots and is reported once for each call. walk_root() does not remove
  // ids that an earlier call added, so changes shared between nested roots can hold duplicates.
  EXPECT_EQ(changes_.missing, (std::vector<std::int64_t>{2, 2}));
  EXPECT_EQ(changes_.entries.size(), 2u);
}

TEST(ConfirmedMissing, WithAnEmptySeenSetEverySongIsLookedUp) {
  store_test::TempDir dir;
  touch(dir / "present.mp3");
  const SnapshotSong present = song(1, dir / "present.mp3");
  const SnapshotSong gone = song(2, dir / "gone.mp3");
  // With no seen keys to rule a song out, the lookup on disk is what tells the two apart.
  EXPECT_EQ(confirmed_missing({present, gone}, DiskScan{}, {}), (std::vector<std::int64_t>{2}));
}

} // namespace
} // namespace tembro_library::reconcile
