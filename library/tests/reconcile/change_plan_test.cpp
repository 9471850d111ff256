/*
 * Checks plan_changes, which compares a snapshot of stored songs with a batch of files found and
 * ids reported missing, and sorts them into a plan. A table covers one known song against one file
 * in both modes; the other tests cover path spelling, duplicates, exclusions, missing songs and
 * move candidates. Paths under /music need not exist; only the candidate test uses a real folder,
 * because a candidate's file must be gone from disk.
 */
#include <tembro_library/reconcile/change_plan.hpp>

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <tembro_library/store/fold.hpp>

#include "store_test_support.hpp"

namespace tembro_library::reconcile {
namespace {

namespace fs = std::filesystem;

// Shared by stored songs and found entries, so that they agree until a case changes one side.
constexpr std::int64_t kTime = 1'700'000'000'000;
constexpr std::uint64_t kSize = 4096;

// Builds a song in step with a file of kSize and kTime: tags read and no missing mark. Tests then
// break just the field they are about.
SnapshotSong stored(std::int64_t id, const fs::path& path) {
  SnapshotSong song;
  song.id = id;
  song.file_path = path;
  song.path_key = key_of(path);
  song.file_mtime = kTime;
  song.file_size = static_cast<std::int64_t>(kSize);
  song.tags_read = true;
  song.title = "Title " + std::to_string(id);
  song.duration = 180.5;
  return song;
}

// Builds a batch without rename hints; a test that needs them sets moves itself.
watcher::BatchChanges found(std::vector<ScanEntry> entries,
                            std::vector<std::int64_t> missing = {}) {
  watcher::BatchChanges changes;
  changes.entries = std::move(entries);
  changes.missing = std::move(missing);
  return changes;
}

// One song against one file at the same path.
struct FileCase {
  const char* name;
  // Alters the matching pair before planning. A plain function pointer is enough, as the lambdas
  // in the table capture nothing.
  void (*change)(SnapshotSong&, ScanEntry&);
  PlanMode mode;
  // If false, the file's path must be in the plan's changed list instead.
  bool unchanged;
  bool stats;    // the file's facts are stored
  bool returned; // the song's missing mark is cleared
};

const FileCase kFileCases[] = {
    {"same time and size", [](SnapshotSong&, ScanEntry&) {}, PlanMode::Strict, true, false, false},
    {"same, marked missing", [](SnapshotSong& s, ScanEntry&) { s.missing_since = 5; },
     PlanMode::Strict, true, false, true},
    {"other time", [](SnapshotSong&, ScanEntry& e) { e.mtime += 1; }, PlanMode::Lenient, false,
     false, false},
    {"other size, marked missing",
     [](SnapshotSong& s, ScanEntry& e) {
       // Although the file is back, the song is not listed as returned: that happens only together
       // with an unchanged file.
       e.size += 1;
       s.missing_since = 5;
     },
     PlanMode::Lenient, false, false, false},
    {"no stored facts, lenient",
     [](SnapshotSong& s, ScanEntry&) {
       // Lenient mode accepts a song without stored facts as unchanged and stores the file's time
       // and size for it.
       s.file_mtime.reset();
       s.file_size.reset();
     },
     PlanMode::Lenient, true, true, false},
    {"no stored facts, strict",
     [](SnapshotSong& s, ScanEntry&) {
       // The same song in strict mode counts as changed, and no facts are planned.
       s.file_mtime.reset();
       s.file_size.reset();
     },
     PlanMode::Strict, false, false, false},
    {"no stored size only, lenient, other time",
     [](SnapshotSong& s, ScanEntry& e) {
       // One absent fact is enough in lenient mode: the time differs by 7, yet the file is
       // unchanged and both facts are stored anew.
       s.file_size.reset();
       e.mtime += 7;
     },
     PlanMode::Lenient, true, true, false},
    {"tags never read, lenient",
     [](SnapshotSong& s, ScanEntry& e) {
       // Lenient mode leaves a song with unread tags alone even though the size differs, and
       // stores nothing. Strict mode, in the next case, reports it as changed even with equal
       // facts.
       s.tags_read = false;
       e.size += 1;
     },
     PlanMode::Lenient, true, false, false},
    {"tags never read, strict, same facts",
     [](SnapshotSong& s, ScanEntry&) { s.tags_read = false; }, PlanMode::Strict, false, false,
     false},
    {"size of 2^63 against no stored size",
     [](SnapshotSong& s, ScanEntry& e) {
       s.file_size.reset();
       // One more than the largest signed 64-bit value, so it cannot be stored. It is treated as
       // having no size: equal to an absent stored size even in strict mode, but different from a
       // stored one, as the last case shows.
       e.size = std::uint64_t{1} << 63;
     },
     PlanMode::Strict, true, false, false},
    {"size of 2^63 against a stored size",
     [](SnapshotSong&, ScanEntry& e) { e.size = std::uint64_t{1} << 63; }, PlanMode::Lenient, false,
     false, false},
};

TEST(PlanChanges, DecidesWhetherAKnownFileIsUnchanged) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    SnapshotSong song = stored(7, "/music/a.mp3");
    ScanEntry entry{"/music/a.mp3", kSize, kTime};
    c.change(song, entry);
    const ChangePlan plan = plan_changes({song}, {}, found({entry}), c.mode);
    EXPECT_EQ(plan.unchanged, c.unchanged ? 1u : 0u);
    EXPECT_EQ(plan.changed,
              c.unchanged ? std::vector<fs::path>{} : std::vector<fs::path>{entry.path});
    EXPECT_EQ(plan.returned,
              c.returned ? std::vector<std::int64_t>{7} : std::vector<std::int64_t>{});
    // Asserted, since the lines below index stats[0].
    ASSERT_EQ(plan.stats.size(), c.stats ? 1u : 0u);
    if (c.stats) {
      EXPECT_EQ(plan.stats[0].song_id, 7);
      EXPECT_EQ(plan.stats[0].modified, entry.mtime);
      EXPECT_EQ(plan.stats[0].size, static_cast<std::int64_t>(entry.size));
    }
    // A file whose key is known is not new, and its path text already matches the row.
    EXPECT_TRUE(plan.new_files.empty());
    EXPECT_TRUE(plan.path_updates.empty());
  }
}

TEST(PlanChanges, ARowKeyedByAnotherSpellingTakesThePathFoundOnDisk) {
  // An imported row whose key was made by another rule than its path text.
  SnapshotSong song = stored(3, "/music/Song.mp3");
  // The key now belongs to "song.mp3" while the path text still says "Song.mp3". The entry is
  // matched by key, and the differing text then calls for a path update.
  song.path_key = key_of("/music/song.mp3");
  // One byte larger than stored, so the file is changed as well and both results must appear
  // together.
  const ScanEntry entry{"/music/song.mp3", kSize + 1, kTime};
  const ChangePlan plan = plan_changes({song}, {}, found({entry}), PlanMode::Lenient);
  ASSERT_EQ(plan.path_updates.size(), 1u);
  EXPECT_EQ(plan.path_updates[0].song_id, 3);
  EXPECT_EQ(plan.path_updates[0].new_path, fs::path("/music/song.mp3"));
  // The path update happens whatever the facts decide.
  EXPECT_EQ(plan.changed, std::vector<fs::path>{entry.path});
  EXPECT_TRUE(plan.new_files.empty());
}

TEST(PlanChanges, FirstEntryOfAKeyWinsAndExcludedEntriesAreIgnored) {
  const ScanEntry first{"/music/new.mp3", 1, 1};
  const ScanEntry again{"/music/new.mp3/", 2, 2}; // same key
  const ScanEntry excluded{"/music/private/x.mp3", 3, 3};
  // The excluded key is that of a folder, and it also covers the file below it. Of the two entries
  // with the same key, the one with size 1 and time 1 must be kept.
  const ChangePlan plan = plan_changes({}, {key_of("/music/private")},
                                       found({first, again, excluded}), PlanMode::Lenient);
  EXPECT_EQ(plan.new_files, std::vector<ScanEntry>{first});
}

TEST(PlanChanges, MissingIdsArePlannedOnceAndNotWhenTheFileWasFound) {
  const Snapshot snapshot = {stored(1, "/music/a.mp3"), stored(2, "/music/b.mp3"),
                             stored(3, "/music/c.mp3")};
  // Of the ids 1, 1, 2, 99 and 3, the repeated 1 is planned once, 2 is dropped because its file
  // was found, and 99 is dropped because the snapshot has no such song. That leaves 1 and 3.
  const ChangePlan plan = plan_changes(
      snapshot, {}, found({{"/music/b.mp3", kSize, kTime}}, {1, 1, 2, 99, 3}), PlanMode::Lenient);
  EXPECT_EQ(plan.missing, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(plan.unchanged, 1u);
  EXPECT_TRUE(plan.candidates.empty()); // no new file, so no candidate and no disk lookup
}

TEST(PlanChanges, CandidatesAreBuiltOnlyForNewFilesFromGoneMissingSongsThenNewlyMissingOnes) {
  store_test::TempDir dir;
  // The only song file that really exists, so song 2 is on disk despite its missing mark and
  // cannot be a candidate.
  std::ofstream(dir / "still_there.mp3") << "x";
  SnapshotSong long_gone = stored(1, dir / "long_gone.mp3");
  long_gone.missing_since = 10;
  // The extra spaces must vanish in folding: the candidate's title key has to equal that of "Đàn
  // Ông".
  long_gone.title = "  Đàn  Ông ";
  long_gone.file_size.reset();
  SnapshotSong back_on_disk = stored(2, dir / "still_there.mp3");
  back_on_disk.missing_since = 10;
  // Marked missing and not on disk like song 1, so only the excluded folder keeps it out.
  SnapshotSong excluded = stored(3, dir / "private" / "x.mp3");
  excluded.missing_since = 10;
  // Has no missing mark yet; it is reported missing by the batch, through id 4.
  const SnapshotSong newly_missing = stored(4, dir / "now_gone.mp3");
  const Snapshot snapshot = {long_gone, back_on_disk, excluded, newly_missing};

  // The same snapshot and missing id, but no new file that a song could have moved to, so no
  // candidates.
  const ChangePlan none =
      plan_changes(snapshot, {key_of(dir / "private")}, found({}, {4}), PlanMode::Lenient);
  EXPECT_TRUE(none.candidates.empty());

  const ChangePlan plan =
      plan_changes(snapshot, {key_of(dir / "private")},
                   found({{dir / "moved.mp3", kSize, kTime}}, {4}), PlanMode::Lenient);
  ASSERT_EQ(plan.candidates.size(), 2u);
  // The song marked missing earlier comes before the newly missing one. Its absent size stays
  // absent in the candidate.
  EXPECT_EQ(plan.candidates[0],
            (MoveCandidate{1, dir / "long_gone.mp3", std::nullopt, "long_gone.mp3",
                           store::fold_key("Đàn Ông"), 180.5}));
  EXPECT_EQ(plan.candidates[1].id, 4);
  EXPECT_EQ(plan.candidates[1].size, static_cast<std::int64_t>(kSize));
  // Songs 1 to 3 were already marked, so only song 4 is planned as missing.
  EXPECT_EQ(plan.missing, std::vector<std::int64_t>{4});
}

TEST(PlanChanges, RenameHintsPassThrough) {
  watcher::BatchChanges changes = found({{"/music/renamed.mp3", 1, 1}});
  // The snapshot below is empty, so the hint with 12 must come through without being checked
  // against stored songs.
  changes.moves = {{"/music/renamed.mp3", 12}};
  const ChangePlan plan = plan_changes({}, {}, std::move(changes), PlanMode::Lenient);
  EXPECT_EQ(plan.moves, (std::map<std::string, std::int64_t>{{"/music/renamed.mp3", 12}}));
}

} // namespace
} // namespace tembro_library::reconcile
