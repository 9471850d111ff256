// A real folder of generated songs, good and broken, added as a root and reconciled
// again after files were moved, changed and deleted.
#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/reconcile/apply_scan.hpp>
#include <tembro_library/reconcile/change_plan.hpp>
#include <tembro_library/reconcile/disk_scan.hpp>
#include <tembro_library/reconcile/reconcile_pass.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/reconcile/walk_root.hpp>

#include "scan_fixtures.hpp"

namespace tembro_library {
namespace {

namespace fs = std::filesystem;
using actor::LibraryEvent;
using scan_fixtures::Bytes;
using scan_fixtures::SongRecipe;

// Checks a real library against song files on disk, comparing the returned reports, the database
// rows and the events sent. Both fixtures hold a ScanLibrary, so a test starts with an empty
// database in a temporary folder of its own. A test usually subscribes first, adds a root under
// the indexing lock, then reads rows over separate read-only connections. Draining empties the
// event receiver, so a comparison covers only what arrived since the drain before it. Two tests
// put their own folder source under the walk, one to refuse a folder and one to cancel midway.
class LibraryScan : public ::testing::Test {
 protected:
  // Only lays out files under music(); nothing is indexed until a test adds the root. scan_ is
  // built before this body runs, so its folder is already there to write into.
  LibraryScan() {
    // Different sizes and seeds give two different pictures, so their hashes and their rows in
    // covers can be told apart.
    album_cover_ = scan_fixtures::jpeg_picture(64, 64, 1);
    loose_cover_ = scan_fixtures::jpeg_picture(40, 30, 2);
    const fs::path sines = music() / "Sines";
    // The number sets both the track tag and the tone: track 1 sounds at 300 + 100 = 400 Hz, track
    // 4 at 700 Hz. All four carry the same cover bytes, which must end up as one stored cover.
    auto track = [&](const char* file, const char* title, int number) {
      scan_fixtures::make_song(sines / file, SongRecipe{.title = title,
                                                      .artist = "Tone",
                                                      .album = "Sines",
                                                      .album_artist = "The Tones",
                                                      .track = std::to_string(number),
                                                      .frequency = 300 + 100 * number,
                                                      .cover = album_cover_});
    };
    track("01 A.mp3", "Alpha", 1);
    track("02 B.flac", "Beta", 2);
    track("03 C.m4a", "Gamma", 3);
    track("04 D.ogg", "Delta", 4);
    // RIFF INFO holds no album artist or picture here: a song of the folder, not the album.
    scan_fixtures::make_song(sines / "05 E.wav",
                             SongRecipe{.title = "Epsilon", .artist = "Tone", .frequency = 800});
    // No album tag here, so this cover can reach only the song and its folder, not an album.
    scan_fixtures::make_song(music() / "Loose" / "x.mp3",
                             SongRecipe{.title = "Loose", .cover = loose_cover_});
    // Not a song by its extension: the first test expects it neither among the songs nor in the
    // unreadable list.
    scan_fixtures::write_bytes(music() / "Loose" / "notes.txt", {'h', 'i'});
    make_broken_files();
  }

  // Sources that still need damaging or renaming are made in scan_.dir(), beside music() and not
  // in it, so the scan never meets the intact files.
  void make_broken_files() {
    const fs::path broken = music() / "Broken";
    // Writing this file also creates the Broken folder, which the copy and the links below need,
    // as they create no parent folders.
    scan_fixtures::write_bytes(broken / "empty.mp3", {});
    Bytes garbage(5000);
    // A fixed pattern (7, 138, 13, ...) keeps the file the same on every run and does not start
    // with the "fLaC" marker.
    for (std::size_t i = 0; i < garbage.size(); ++i)
      garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    scan_fixtures::write_bytes(broken / "garbage.flac", garbage);
    const fs::path whole =
        scan_fixtures::make_song(scan_.dir() / "whole.m4a", SongRecipe{.title = "Whole"});
    Bytes cut = scan_fixtures::read_bytes(whole);
    // Keeps the first 300 bytes, so the file begins like a real M4A and then breaks off.
    cut.resize(300);
    scan_fixtures::write_bytes(broken / "truncated.m4a", cut);
    // An MP3 named .flac: recognised by its content.
    const fs::path mp3 =
        scan_fixtures::make_song(scan_.dir() / "real.mp3", SongRecipe{.title = "Mislabelled"});
    fs::copy_file(mp3, broken / "mislabelled.flac");
    // An ID3v2 header that claims far more bytes than the file holds.
    Bytes damaged = scan_fixtures::read_bytes(scan_fixtures::make_song(
        scan_.dir() / "tagged.mp3", SongRecipe{.title = "Damaged", .frequency = 900}));
    // Bytes 6 to 9 hold the ID3v2 tag size, seven bits in each byte. Four times 0x7F is the
    // largest value, 2^28 - 1 = 268435455 bytes, against a file of one second of sound.
    damaged[6] = damaged[7] = damaged[8] = damaged[9] = 0x7F;
    scan_fixtures::write_bytes(broken / "damaged_tag.mp3", damaged);
    // A picture whose header claims 20000 x 20000 pixels, and one that is no picture.
    scan_fixtures::make_song(broken / "huge_cover.ogg",
                             SongRecipe{.title = "Huge",
                                      .frequency = 1000,
                                      .cover = scan_fixtures::with_jpeg_size(
                                          scan_fixtures::jpeg_picture(16, 16, 3), 20000, 20000)});
    // Starts like a JPEG, but the first segment claims 16 bytes and only 8 follow its marker. Ogg
    // is used for both bad covers because make_song passes the picture there as a text tag; for
    // MP3, FLAC and M4A ffmpeg would have to open the image itself.
    scan_fixtures::make_song(
        broken / "corrupt_cover.ogg",
        SongRecipe{.title = "Corrupt",
                 .frequency = 1100,
                 .cover = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 9, 9}});
    // A link back to the root, and a link to itself: neither is followed.
    fs::create_directory_symlink(music(), broken / "loop");
    // The target comes first, then the link, so the file points at itself and can't be resolved.
    // The first test compares the unreadable list in full, and neither link may appear in it.
    fs::create_symlink(broken / "self.mp3", broken / "self.mp3");
  }

  const actor::Library& library() const { return scan_.library(); }
  fs::path music() const { return scan_.music(); }
  // The title must belong to a song already in the table and must hold no single quote, since it
  // is pasted into the SQL as it is.
  std::int64_t id_of(const std::string& title) const {
    return *scan_.number("SELECT id FROM songs WHERE title = '" + title + "'");
  }
  // For COUNT queries, which give a row even when nothing matches, so there is a number to
  // dereference.
  std::int64_t count(const std::string& sql) const { return *scan_.number(sql); }

  // Holds the indexing lock until it returns. A failure is recorded with EXPECT, as ASSERT can't
  // be used in a function that returns a value; the caller then goes on with an empty report.
  reconcile::SyncReport add_music_root() {
    const actor::IndexingLock lock = library().lock_indexing_blocking();
    auto added = library().add_root_blocking(lock, music());
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().message());
    return added ? std::move(*added) : reconcile::SyncReport{};
  }

  scan_fixtures::ScanLibrary scan_;
  // Kept after setup because the first test hashes these bytes to know which cover hashes to
  // expect, and puts the loose cover into the rewritten song again.
  Bytes album_cover_;
  Bytes loose_cover_;
};

// Three passes over one tree: the first add, a reconcile after one move, one deletion and one
// rewrite, and a reconcile with nothing changed. The later numbers build on the earlier ones, so a
// file added to the fixture shifts the counts here.
TEST_F(LibraryScan, AnAddedRootComesOutRightAndAReconcileFindsExactlyWhatChanged) {
  auto events = library().subscribe();
  const reconcile::SyncReport added = add_music_root();

  // Songs: the five of the Sines folder, the loose one and the readable broken ones.
  // Whether a damaged ID3v2 tag leaves a readable file is the tag reader's rule; either
  // way it is one song or one unreadable file, and the scan goes on.
  const fs::path damaged = music() / "Broken" / "damaged_tag.mp3";
  std::vector<fs::path> unreadable = added.unreadable;
  // Taking the damaged file out of the copied list leaves the same three unreadable files to
  // compare below, whichever way the tag reader decides.
  const bool damaged_unreadable = std::erase(unreadable, damaged) == 1;
  const std::int64_t songs = count("SELECT COUNT(*) FROM songs");
  // Four album tracks, Epsilon, Loose, Mislabelled, Huge and Corrupt make 9; the damaged file
  // makes 10 when it can be read.
  EXPECT_EQ(songs, damaged_unreadable ? 9 : 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE file_path = '" + damaged.string() + "'"),
            damaged_unreadable ? 0 : 1);
  EXPECT_EQ(added.added, static_cast<std::uint64_t>(songs));
  EXPECT_EQ(added.updated, 0u);
  // Epsilon carries no album tag, so it must be missing here although it lies in the same folder
  // as the four tracks.
  EXPECT_EQ(
      scan_.rows("SELECT title, track_no FROM songs WHERE album_id IS NOT NULL ORDER BY track_no"),
      (std::vector<std::string>{"Alpha|1", "Beta|2", "Gamma|3", "Delta|4"}));
  for (const char* title : {"Epsilon", "Loose", "Mislabelled", "Huge", "Corrupt"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM songs WHERE title = '") + title + "'"), 1)
        << title;
  }
  // Sorted so that the check doesn't depend on the order in which the pass met the files.
  std::sort(unreadable.begin(), unreadable.end());
  EXPECT_EQ(unreadable, (std::vector<fs::path>{music() / "Broken" / "empty.mp3",
                                               music() / "Broken" / "garbage.flac",
                                               music() / "Broken" / "truncated.m4a"}));
  EXPECT_TRUE(added.missing.empty());
  EXPECT_TRUE(added.marked_missing.empty());
  EXPECT_FALSE(added.root_looks_empty);

  // One album with its artist and the cover its songs carry; folders with their covers.
  const std::string album_hash = covers::content_hash(album_cover_);
  const std::string loose_hash = covers::content_hash(loose_cover_);
  // The album takes the album artist, "The Tones", not the "Tone" of its songs.
  EXPECT_EQ(scan_.rows("SELECT name, artist, cover_hash FROM albums"),
            std::vector<std::string>{"Sines|The Tones|" + album_hash});
  EXPECT_EQ(
      scan_.rows(
          "SELECT name, cover_hash FROM folders WHERE name IN ('Sines', 'Loose') ORDER BY name"),
      (std::vector<std::string>{"Loose|" + loose_hash, "Sines|" + album_hash}));
  // Sines, Loose and Broken hold songs directly; music itself holds only folders and gets no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE cover_hash = '" + album_hash + "'"), 4);
  // Exactly two rows: the four tracks share one cover, and neither of the bad pictures was stored.
  EXPECT_EQ(scan_.rows("SELECT hash, width, height FROM covers ORDER BY width DESC"),
            (std::vector<std::string>{album_hash + "|64|64", loose_hash + "|40|30"}));
  EXPECT_TRUE(covers::cover_files_exist(scan_.covers(), album_hash));
  EXPECT_TRUE(covers::cover_files_exist(scan_.covers(), loose_hash));
  // A bad picture costs a song its cover, not its place in the library.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM songs WHERE title IN ('Huge', 'Corrupt') AND cover_hash IS NULL"),
      2);
  EXPECT_EQ(scan_.rows("SELECT path FROM watched_roots"),
            std::vector<std::string>{music().string()});

  const std::vector<LibraryEvent> first_events = scan_fixtures::drain(events);
  const auto progress = scan_fixtures::events_of<LibraryEvent::Progress>(first_events);
  // Must stop the test when empty, because back() below needs an element.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().phase, ProgressPhase::AddRoot);
  EXPECT_EQ(progress.back().done, progress.back().total);
  const auto counts = scan_fixtures::events_of<LibraryEvent::Changed>(first_events);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].summary, (actor::ChangeSummary{{}, added.added, 0}));

  // The moved song keeps its id, and so its playlist entry.
  const std::int64_t epsilon = id_of("Epsilon");
  const std::int64_t delta = id_of("Delta");
  scan_.exec("INSERT INTO playlists (id, name, color) VALUES (1, 'Mix', '#000000')");
  ASSERT_TRUE(actor::reply_blocking(library().add_to_playlist(1, epsilon)).has_value());
  // Throws away whatever the playlist change sent, so that the exact event count after the
  // reconcile covers the reconcile alone.
  scan_fixtures::drain(events);

  // One change of each kind: Epsilon moves, Delta disappears, and x.mp3 gets new tags under its
  // old path. The new folder has to exist before the rename.
  fs::create_directories(music() / "Moved");
  fs::rename(music() / "Sines" / "05 E.wav", music() / "Moved" / "05 E.wav");
  fs::remove(music() / "Sines" / "04 D.ogg");
  scan_fixtures::make_song(music() / "Loose" / "x.mp3",
                           SongRecipe{.title = "Loose again", .cover = loose_cover_});

  reconcile::ReconcileReply reply = indexer::start_reconcile(library());
  auto result = reply.recv_timeout(std::chrono::seconds(60));
  // The outer value says whether a reply arrived within the 60 seconds, the inner one whether the
  // pass succeeded. Both are checked before **result unwraps them.
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error().message();
  const reconcile::SyncReport& second = **result;

  EXPECT_EQ(second.moved,
            (std::vector<reconcile::SongMove>{
                {music() / "Sines" / "05 E.wav", music() / "Moved" / "05 E.wav", epsilon}}));
  // The rewritten x.mp3 counts as an update, not an addition, because its path was already known.
  EXPECT_EQ(second.updated, 1u);
  EXPECT_EQ(second.added, 0u);
  EXPECT_EQ(second.marked_missing, std::vector<std::int64_t>{delta});
  EXPECT_TRUE(second.restored.empty());
  EXPECT_TRUE(second.purged.empty());
  // The moved, the deleted and the rewritten song drop out: 10 songs leave 7 unchanged, 9 leave 6.
  EXPECT_EQ(second.unchanged, static_cast<std::uint64_t>(songs - 3));
  EXPECT_EQ(second.roots, (std::vector<std::pair<fs::path, reconcile::RootOutcome>>{
                              {music(), reconcile::RootScanned{}}}));

  EXPECT_EQ(
      scan_.rows("SELECT title FROM songs WHERE id = " + std::to_string(id_of("Loose again"))),
      std::vector<std::string>{"Loose again"});
  // The move has to update the folder link as well as the path, or the song would still be listed
  // under Sines.
  EXPECT_EQ(
      scan_.rows("SELECT s.file_path, f.name FROM songs s JOIN folders f ON f.id = s.folder_id "
                 "WHERE s.id = " +
                 std::to_string(epsilon)),
      std::vector<std::string>{(music() / "Moved" / "05 E.wav").string() + "|Moved"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_songs WHERE song_id = " + std::to_string(epsilon)),
            1);
  // The deleted song keeps its row and is only marked, which is why its id can still be reported.
  EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE missing_since IS NOT NULL"), 1);

  const std::vector<LibraryEvent> second_events = scan_fixtures::drain(events);
  // The order is part of the check: moves, then changes, then the closing summary. std::get throws
  // if an event is of another type.
  ASSERT_EQ(second_events.size(), 3u);
  EXPECT_EQ(std::get<LibraryEvent::SongsMoved>(second_events[0].value).moves, second.moved);
  EXPECT_EQ(std::get<LibraryEvent::Changed>(second_events[1].value).summary,
            (actor::ChangeSummary{{delta}, 0, 1}));
  // The last number is 2 here and 1 in the Changed event before it, which fits the rewritten song
  // plus the moved one.
  EXPECT_EQ(std::get<LibraryEvent::Synced>(second_events[2].value).summary,
            (actor::ChangeSummary{{delta}, 0, 2}));

  // Once more with nothing changed on disk: nothing to tell.
  reconcile::ReconcileReply quiet = indexer::start_reconcile(library());
  auto third = quiet.recv_timeout(std::chrono::seconds(60));
  ASSERT_TRUE(third.has_value() && third->has_value());
  // Delta is still gone from disk, but it was marked in the pass before, so it doesn't count as a
  // change again.
  EXPECT_FALSE((*third)->shows_change());
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

// One lock serves all three attempts, so a refused root must leave it usable for the next.
TEST_F(LibraryScan, AddingARootThatCannotBeReadWritesAndTellsNothing) {
  auto events = library().subscribe();
  const actor::IndexingLock lock = library().lock_indexing_blocking();
  struct Case {
    const char* name;
    fs::path path;
    std::string message;
  };
  // Messages are compared letter for letter. An empty path reads the same as a missing folder,
  // while a file has a wording of its own.
  const Case cases[] = {
      {"missing", scan_.dir() / "absent", "No such file or directory"},
      {"a file", music() / "Loose" / "x.mp3", "not a directory"},
      {"empty path", fs::path(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto added = library().add_root_blocking(lock, c.path);
    ASSERT_FALSE(added.has_value());
    // The pointer is null for other kinds of error, so it is checked before the message is read
    // through it.
    ASSERT_NE(added.error().root_unreadable(), nullptr);
    EXPECT_EQ(added.error().root_unreadable()->message, c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM watched_roots"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM songs"), 0);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());
}

// A folder that cannot be opened, the way a reconcile meets it: its songs stay present.
class LockedFolders final : public walk::DirectorySource {
 public:
  // Refusing in code works for every user; permission bits on a real folder would not stop root
  // from opening it.
  explicit LockedFolders(fs::path locked) : locked_(std::move(locked)) {}
  tl::expected<std::unique_ptr<walk::DirectoryStream>, std::error_code>
  open(const fs::path& folder) override {
    // Compares paths as spelled, so the walk has to reach the folder under exactly the path given
    // here.
    if (folder == locked_)
      return tl::unexpected(std::make_error_code(std::errc::permission_denied));
    return walk::system_source().open(folder);
  }

 private:
  fs::path locked_;
};

// Puts a reconcile together by hand so that the scan can use its own source: scan the disk, take a
// snapshot of the library, compare the two into changes, plan them, apply the plan. The songs of
// Sines are in the library beforehand, because the first add reads the folder normally.
TEST_F(LibraryScan, SongsUnderAFolderThatCannotBeReadAreNotMarkedMissing) {
  add_music_root();
  LockedFolders source(music() / "Sines");
  const reconcile::DiskScan scan = reconcile::scan_paths(music(), source);
  auto snapshot = library().snapshot_blocking();
  ASSERT_TRUE(snapshot.has_value());
  watcher::BatchChanges changes;
  // Fills changes as well as judging the root. One locked folder must not make the whole root look
  // offline.
  ASSERT_EQ(reconcile::walk_root(*snapshot, {}, music(), scan, changes),
            reconcile::RootLooks::Online);
  reconcile::SyncReport outcome;
  ASSERT_TRUE(reconcile::apply_scan(library(),
                                    reconcile::plan_changes(*snapshot, {}, std::move(changes),
                                                            reconcile::PlanMode::Lenient),
                                    std::nullopt, outcome)
                  .has_value());
  EXPECT_TRUE(outcome.marked_missing.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM songs WHERE missing_since IS NOT NULL"), 0);
  // One error for the folder itself, none for the songs inside it.
  EXPECT_EQ(scan.errors,
            (std::vector<reconcile::PathError>{{music() / "Sines", "Permission denied"}}));
}

} // namespace
} // namespace tembro_library

namespace tembro_library {
namespace {

// Adding roots to a small library, where each test makes only the files it needs.
class AddRoot : public ::testing::Test {
 protected:
  const actor::Library& library() const { return scan_.library(); }
  // Takes the lock anew and releases it on return, so a test can add several roots in a row.
  tl::expected<reconcile::SyncReport, actor::AddRootError> add(const fs::path& root) const {
    const actor::IndexingLock lock = library().lock_indexing_blocking();
    return library().add_root_blocking(lock, root);
  }
  // Sorted by path, so expectations don't depend on the order in which roots were added.
  std::vector<std::string> roots() const {
    return scan_.rows("SELECT path FROM watched_roots ORDER BY path");
  }

  scan_fixtures::ScanLibrary scan_;
};

TEST_F(AddRoot, ARootInsideAWatchedRootChangesNothingAndAParentReplacesItsChildren) {
  const fs::path outer = scan_.music();
  const fs::path inner = outer / "inner";
  scan_fixtures::make_song(inner / "a.mp3", SongRecipe{.title = "A"});
  ASSERT_TRUE(add(inner).has_value());
  EXPECT_EQ(roots(), std::vector<std::string>{inner.string()});
  ASSERT_TRUE(add(outer).has_value());
  EXPECT_EQ(roots(), std::vector<std::string>{outer.string()});
  const auto again = add(inner);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(roots(), std::vector<std::string>{outer.string()});
  // The song was found by every pass and written once.
  EXPECT_EQ(again->unchanged, 1u);
  EXPECT_EQ(*scan_.number("SELECT COUNT(*) FROM songs"), 1);
}

// The trigger is stored in the database file, so it also stops the library's own connection when
// it records the root, after the songs are written.
TEST_F(AddRoot, AFailedPassStillReportsWhatItWroteAndNothingWhenItWroteNothing) {
  // Recording the root fails; the songs written before stay, and are told.
  scan_.exec("CREATE TRIGGER refuse BEFORE INSERT ON watched_roots BEGIN SELECT RAISE(ABORT, 'no "
             "roots'); END");
  scan_fixtures::make_song(scan_.music() / "full" / "a.ogg", SongRecipe{.title = "A"});
  fs::create_directories(scan_.music() / "empty");
  auto events = library().subscribe();

  const auto full = add(scan_.music() / "full");
  ASSERT_FALSE(full.has_value());
  ASSERT_NE(full.error().library(), nullptr);
  EXPECT_NE(full.error().message().find("no roots"), std::string::npos) << full.error().message();
  EXPECT_EQ(*scan_.number("SELECT COUNT(*) FROM songs"), 1);
  const auto told = scan_fixtures::events_of<LibraryEvent::Changed>(scan_fixtures::drain(events));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].summary, (actor::ChangeSummary{{}, 1, 0}));

  // Fails on the same trigger, but with no song written there is no change to tell. Only Changed
  // events are checked; others may still arrive.
  const auto empty = add(scan_.music() / "empty");
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(
      scan_fixtures::events_of<LibraryEvent::Changed>(scan_fixtures::drain(events)).empty());
}

TEST_F(AddRoot, AnExclusionCoveringTheRootIsLiftedAndOnesInsideItStay) {
  const fs::path root = scan_.music();
  scan_fixtures::make_song(root / "kept" / "a.mp3", SongRecipe{.title = "A"});
  scan_fixtures::make_song(root / "private" / "b.mp3", SongRecipe{.title = "B", .frequency = 500});
  // Written straight into the table before the add: one exclusion for the root itself, one for a
  // folder inside it.
  scan_.exec("INSERT INTO excluded_paths (path_key, path) VALUES ('" + root.string() + "', '" +
             root.string() + "'), ('" + (root / "private").string() + "', '" +
             (root / "private").string() + "')");
  const auto added = add(root);
  ASSERT_TRUE(added.has_value()) << added.error().message();
  // Only A is added; B lies in the folder that stays excluded.
  EXPECT_EQ(added->added, 1u);
  EXPECT_EQ(scan_.rows("SELECT title FROM songs"), std::vector<std::string>{"A"});
  EXPECT_EQ(scan_.rows("SELECT path FROM excluded_paths"),
            std::vector<std::string>{(root / "private").string()});
}

TEST_F(AddRoot, AWalkStoppedMidwayListsNoMoreFoldersWritesNothingAndRepliesClosed) {
  const fs::path root = scan_.music();
  for (const char* folder : {"a", "b", "c"}) {
    scan_fixtures::make_song(root / folder / "song.mp3", SongRecipe{.title = folder});
  }
  auto events = library().subscribe();

  // The pass runs on this thread as its task would, with this thread's cancel flag.
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The walk and the source share this flag, so setting it when "b" is opened cancels the pass
  // from within.
  indexer::detail::task_cancel_flag() = cancel;
  scan_fixtures::CancelOnOpen source(root / "b", cancel);
  // The lock is a temporary that lives until the call is over, so add() below can take it again.
  const auto stopped = library().add_root_blocking(library().lock_indexing_blocking(), root, source);
  // The flag is still set to true; left in place it would cancel the next pass on this thread. It
  // is cleared before the first ASSERT, which could leave the test early.
  indexer::detail::task_cancel_flag().reset();

  ASSERT_FALSE(stopped.has_value());
  ASSERT_NE(stopped.error().library(), nullptr);
  EXPECT_EQ(stopped.error().library()->kind(), LibraryErrorKind::Closed);
  ASSERT_FALSE(source.opened.empty());
  // Looks only at the last folder opened, so the check holds in whatever order the walk visits a,
  // b and c.
  EXPECT_EQ(source.opened.back(), root / "b");
  EXPECT_TRUE(roots().empty());
  EXPECT_EQ(*scan_.number("SELECT COUNT(*) FROM songs"), 0);
  EXPECT_TRUE(scan_fixtures::drain(events).empty());

  // Nothing was left half done: the next pass adds the root as usual.
  const auto added = add(root);
  ASSERT_TRUE(added.has_value()) << added.error().message();
  EXPECT_EQ(added->added, 3u);
  EXPECT_EQ(roots(), std::vector<std::string>{root.string()});
}

TEST_F(AddRoot, ARootIsRecordedAsWrittenOutAndTheLockMustBeThisLibrarys) {
  const fs::path outer = scan_.music();
  scan_fixtures::make_song(outer / "inner" / "a.mp3", SongRecipe{.title = "A"});
  fs::create_directories(outer / "other");
  // "inner/../other/." is "other": a folder beside inner, not one inside it.
  ASSERT_TRUE(add(outer / "inner" / ".." / "other" / ".").has_value());
  EXPECT_EQ(roots(), std::vector<std::string>{(outer / "other").string()});
  // The trailing slash is dropped as well, and "other" stays, since neither folder contains the
  // other.
  ASSERT_TRUE(add(outer / "inner/").has_value());
  EXPECT_EQ(roots(),
            (std::vector<std::string>{(outer / "inner").string(), (outer / "other").string()}));

  scan_fixtures::ScanLibrary elsewhere;
  // Declared after elsewhere, so it is released before that library closes.
  const actor::IndexingLock foreign = elsewhere.library().lock_indexing_blocking();
  const auto refused = library().add_root_blocking(foreign, outer);
  ASSERT_FALSE(refused.has_value());
  ASSERT_NE(refused.error().library(), nullptr);
  EXPECT_EQ(refused.error().library()->kind(), LibraryErrorKind::Other);
  // Had the add gone through, outer would have replaced both folders inside it; two roots show
  // that nothing was written.
  EXPECT_EQ(roots().size(), 2u);
}

} // namespace
} // namespace tembro_library
