/*
 * Exercises open_or_import against real SQLite files in a temporary directory. A test writes an
 * earlier database with make_earlier, runs the import through open or import_ok, then queries the
 * resulting library, the returned report and the files on disk. The fixture shares the directory,
 * the fake cover sink and the imported connection between these helpers, so library() is usable
 * only after import_ok has succeeded. Failing imports are judged by their error, its cause and the
 * absence of a library, since a later open must be able to start again from the earlier file.
 */
#include <tembro_library/db/migrate.hpp>

#include "store_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tembro_library::db::migrate {
namespace {

using store_test::exec;
using store_test::FakeCoverSink;
using store_test::file_bytes;
using store_test::query_int;
using store_test::query_rows;
using store_test::query_text;
using store_test::TempDir;
using tembro_core::logging::Level;

// Log captures are filtered by this target, so it must match the one the import logs under or the
// message comparisons see nothing.
constexpr const char* kTarget = "tembro_library::db::migrate";

// The earlier version's layout, as far as the import reads it.
constexpr std::string_view kEarlierTables = R"sql(
CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
                      path TEXT UNIQUE NOT NULL, thumbnail TEXT);
CREATE TABLE albums (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL,
                     artist TEXT, thumbnail TEXT, accent_color TEXT);
CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, artist TEXT,
                    album_id INTEGER, folder_id INTEGER, file_path TEXT NOT NULL,
                    filename TEXT NOT NULL, duration INTEGER NOT NULL, lyrics TEXT,
                    timeline TEXT, file_mtime INTEGER);
CREATE TABLE watched_roots (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL);
CREATE TABLE playlists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL,
                        color TEXT NOT NULL);
CREATE TABLE playlist_songs (playlist_id INTEGER NOT NULL, song_id INTEGER NOT NULL,
                             PRIMARY KEY(playlist_id, song_id));
)sql";

// Nothing here creates the data directory, so an import into a fresh fixture also shows that the
// library's parent folder gets made. The side path is the library path plus ".migrating", and
// SQLite derives its journal name from that in turn.
class LegacyImportTest : public ::testing::Test {
 protected:
  std::filesystem::path library_path() const { return dir_ / "data/library.db"; }
  std::filesystem::path side_path() const { return dir_ / "data/library.db.migrating"; }
  std::filesystem::path earlier_path() const { return dir_ / "tembrox.db"; }

  // Writes the earlier database from the given SQL.
  void make_earlier(std::string_view sql) {
    // ReadWriteCreate opens a file that already exists as well, so a second call in one test would
    // add to the first database unless the file is removed before.
    auto connection = Connection::open(earlier_path(), OpenFlags::ReadWriteCreate);
    // A failed ASSERT only leaves this helper, not the calling test, which then goes on and fails
    // at its own checks.
    ASSERT_TRUE(connection);
    exec(*connection, sql);
    // The close is checked so that the file is complete and unlocked before a test reads its bytes
    // or imports it.
    ASSERT_TRUE(connection->close());
  }

  // Each call is a complete attempt with the same paths and sink, so a test can call it again to
  // see what the previous attempt left behind. The caller owns the connection in the result.
  MigrateResult<OpenedLibrary> open() {
    return open_or_import(library_path(), earlier_path(), sink_);
  }

  // Imports, expecting success; the opened library connection stays in library_.
  MigrationReport import_ok() {
    auto opened = open();
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a report. The early return below does its job: the caller gets an all-default report
    // and the test is already marked as failed.
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    if (!opened) return {};
    EXPECT_EQ(opened->outcome.kind, OpenOutcome::Kind::Migrated);
    // The connection is moved out of the result before that goes out of scope, so the library
    // stays open for the queries that follow.
    library_.emplace(std::move(opened->connection));
    return opened->outcome.report;
  }

  // Throws instead of dereferencing an empty optional when import_ok failed. GoogleTest reports
  // the exception as a failure of that test.
  Connection& library() {
    if (!library_) throw std::runtime_error("the import did not open a library");
    return *library_;
  }

  // Looks for the side file's rollback journal too: SQLite could take a journal left there as
  // belonging to the next side file of the same name.
  void expect_no_library_left() {
    EXPECT_FALSE(std::filesystem::exists(library_path()));
    EXPECT_FALSE(std::filesystem::exists(side_path()));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data/library.db.migrating-journal"));
  }

  TempDir dir_;
  FakeCoverSink sink_;
  // Declared last and therefore destroyed first, so the connection is gone before the directory
  // object that its file lies in.
  std::optional<Connection> library_;
};

// With neither file present there is nothing to import, and the outcome is Created rather than
// Migrated. Version 3 shows that the new file has the current layout straight away.
TEST_F(LegacyImportTest, NoFilesCreatesAnEmptyLibrary) {
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->outcome.kind, OpenOutcome::Kind::Created);
  EXPECT_EQ(query_int(opened->connection, "PRAGMA user_version"), 3);
}

// The earlier file holds one folder while the library holds none, so a count of 0 proves that no
// row was brought over. An import that ran again over an existing library would mix old rows into
// it.
TEST_F(LegacyImportTest, ExistingLibraryIgnoresTheEarlierFile) {
  make_earlier(std::string(kEarlierTables) +
               "INSERT INTO folders (name, path) VALUES ('m', '/m');");
  { (void)store_test::open_library(library_path()); }
  auto opened = open();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->outcome.kind, OpenOutcome::Kind::Opened);
  EXPECT_EQ(query_int(opened->connection, "SELECT COUNT(*) FROM folders"), 0);
}

// The path differs on each run, so a case stores just the text that follows it in the message.
struct RefusedEarlier {
  const char* name;
  std::string sql;
  std::string cause_after_path;
};

// The first case has all the expected tables and is refused for its version alone; the second has
// version 0 and is refused for its missing table.
TEST_F(LegacyImportTest, RefusedEarlierFilesFailAsLegacyAndLeaveNothing) {
  const RefusedEarlier cases[] = {
      {"newer version", std::string(kEarlierTables) + "PRAGMA user_version = 5;",
       " has schema version 5, this build supports up to 3"},
      {"no folders table", "CREATE TABLE songs (id INTEGER);", " is not a legacy Tembrox database"},
  };
  for (const RefusedEarlier& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would run its CREATE TABLE songs on the first case's file,
    // where that table exists. Removing an absent file, as in the first round, is no error.
    std::filesystem::remove(earlier_path());
    make_earlier(c.sql);
    const std::string before = file_bytes(earlier_path());
    auto opened = open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), MigrateErrorKind::Legacy);
    const std::string earlier = earlier_path().string();
    // The path appears twice: once in the outer text naming the file being migrated, and once at
    // the start of the cause's own message.
    EXPECT_EQ(opened.error().message(),
              "could not migrate " + earlier + ": " + earlier + c.cause_after_path);
    // A refused file must keep its exact bytes, so that the earlier program can still use it.
    EXPECT_EQ(file_bytes(earlier_path()), before);
    expect_no_library_left();
  }
}

// The ids have gaps and do not start at 1, so an import that numbered rows afresh would show up in
// the queries below.
TEST_F(LegacyImportTest, CopiesEverythingWithIdsKept) {
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path) VALUES (3, 'B', '/music/b'), (7, 'A', '/music/a'),
                                                (9, 'Other', '/other');
    INSERT INTO albums (id, name, artist) VALUES (1, 'Split', 'X'), (2, 'Empty', NULL);
    INSERT INTO songs (id, title, artist, album_id, folder_id, file_path, filename, duration,
                       lyrics, timeline, file_mtime)
      VALUES (10, 'One', 'X', 1, 7, '/music/a/1.mp3', '1.mp3', 200, 'la la', NULL, 111),
             (11, 'Two', NULL, 1, 3, '/music/b/2.mp3', '2.mp3', 215, NULL, '0:10 Intro', NULL);
    INSERT INTO watched_roots (id, path) VALUES (4, '/music');
    INSERT INTO playlists (id, name, color) VALUES (5, 'Mix', '#ff0000');
    INSERT INTO playlist_songs VALUES (5, 10), (5, 11);
  )sql");
  // Taken after make_earlier has closed its connection, so any later difference comes from the
  // import.
  const std::string earlier_before = file_bytes(earlier_path());
  const MigrationReport report = import_ok();
  // Comparing whole reports also pins the counters not set here, such as merged_songs and
  // orphan_rows, to their defaults. The folder without songs counts among the three.
  MigrationReport expected;
  expected.folders = 3;
  expected.albums = 2;
  expected.songs = 2;
  expected.playlists = 1;
  expected.playlist_entries = 2;
  EXPECT_EQ(report, expected);

  // Split has song 10 in folder 7 and song 11 in folder 3, and its key takes 3, the lower folder
  // id, not the folder of its first song. Empty has no songs to take a folder from and gets
  // folder:0.
  EXPECT_EQ(query_rows(library(), "SELECT id, name, group_key, artist FROM albums ORDER BY id"),
            (std::vector<std::string>{"1|Split|folder:3|X", "2|Empty|folder:0|NULL"}));
  // The search key joins title, artist, album and file name in lower case, one per line. Song 11
  // has no artist, and its key leaves the part out instead of holding a blank line.
  EXPECT_EQ(query_rows(library(),
                       "SELECT id, title, album_id, folder_id, duration, lyrics, timeline, "
                       "file_mtime, search_key, tags_read_at, album_artist FROM songs ORDER BY id"),
            (std::vector<std::string>{
                "10|One|1|7|200|la la|NULL|111|one\nx\nsplit\n1.mp3|NULL|NULL",
                "11|Two|1|3|215|NULL|0:10 Intro|NULL|two\nsplit\n2.mp3|NULL|NULL"}));
  EXPECT_EQ(query_rows(library(), "SELECT id, path FROM watched_roots"),
            std::vector<std::string>{"4|/music"});
  // The import works on renamed tables, and none of them may remain in the finished library.
  EXPECT_EQ(query_int(library(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'legacy_%'"),
            0);
  // The opened library must be in WAL mode, as one made from scratch is.
  EXPECT_EQ(query_text(library(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(file_bytes(earlier_path()), earlier_before);
  EXPECT_FALSE(std::filesystem::exists(side_path()));
}

// Songs 1 and 2 share a file path and become one row with the lower id. Values of song 1 win where
// present, so its timeline stays, while its missing lyrics and file time are filled from song 2.
TEST_F(LegacyImportTest, SongsWithOneKeyMergeAndOrphansAreCounted) {
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration, lyrics, timeline, file_mtime)
      VALUES (1, 1, '/m/a.mp3', 'a.mp3', 10, NULL, 'kept timeline', NULL),
             (2, 1, '/m/a.mp3', 'a.mp3', 10, 'merged lyrics', 'lost timeline', 55),
             (3, 42, '/gone/x.mp3', 'x.mp3', 10, NULL, NULL, NULL);
    INSERT INTO playlists (id, name, color) VALUES (1, 'Both', '#000');
    INSERT INTO playlist_songs VALUES (1, 1), (1, 2), (1, 3), (99, 1), (1, 1234);
  )sql");
  const MigrationReport report = import_ok();
  EXPECT_EQ(report.songs, 1u);
  EXPECT_EQ(report.merged_songs, 1u);
  // The song without a folder, its entry, the entry of a missing playlist and the entry of
  // a song that never existed.
  EXPECT_EQ(report.orphan_rows, 4u);
  // Entries (1, 1) and (1, 2) both point at the surviving song after the merge. They collapse into
  // one entry at position 0, and the collapsed one is not counted as an orphan.
  EXPECT_EQ(report.playlist_entries, 1u);
  EXPECT_EQ(query_rows(library(), "SELECT id, lyrics, timeline, file_mtime FROM songs"),
            std::vector<std::string>{"1|merged lyrics|kept timeline|55"});
  EXPECT_EQ(query_rows(library(), "SELECT playlist_id, song_id, position FROM playlist_songs"),
            std::vector<std::string>{"1|1|0"});
}

// The earlier playlist_songs table has no position column, so an order must be derived. Songs 1, 2
// and 3 are b.mp3, a.mp3 and c.mp3, which sorts to 2, 1, 3 and gives them positions 1, 0 and 2.
TEST_F(LegacyImportTest, PlaylistPositionsFollowEarlierFileNames) {
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration)
      VALUES (1, 1, '/m/b.mp3', 'b.mp3', 1), (2, 1, '/m/a.mp3', 'a.mp3', 1),
             (3, 1, '/m/c.mp3', 'c.mp3', 1);
    INSERT INTO playlists (id, name, color) VALUES (1, 'P', '#000');
    INSERT INTO playlist_songs VALUES (1, 1), (1, 2), (1, 3);
  )sql");
  import_ok();
  EXPECT_EQ(query_rows(library(), "SELECT song_id, position FROM playlist_songs ORDER BY song_id"),
            (std::vector<std::string>{"1|1", "2|0", "3|2"}));
  // All entries of one import share a single added_at, so that column cannot tell their order.
  EXPECT_EQ(query_int(library(), "SELECT COUNT(DISTINCT added_at) FROM playlist_songs"), 1);
}

// Folders 3 to 6 are the four failures. A blank or NULL thumbnail means there is no picture and
// counts neither as stored nor as failed. A failed cover leaves its row with a NULL hash and does
// not stop the import.
TEST_F(LegacyImportTest, PicturesAreDecodedOncePerTextAndFailuresCounted) {
  // The fake sink throws for the first content and returns an error for the second, to cover both
  // ways a sink can fail.
  sink_.throwing.insert("BOOM");
  sink_.failing.insert("BAD");
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path, thumbnail) VALUES
      (1, 'same as album as bare base64', '/a', 'UE5HMQ=='),
      (2, 'blank', '/b', '   '),
      (3, 'no base64 marker', '/c', 'data:image/png,UE5HMQ=='),
      (4, 'sink throws', '/d', 'Qk9PTQ=='),
      (5, 'sink fails', '/e', 'QkFE'),
      (6, 'not canonical', '/f', 'UE5HMR=='),
      (7, 'none', '/g', NULL);
    INSERT INTO albums (id, name, thumbnail) VALUES
      (1, 'x', 'data:image/png;base64,UE5HMQ=='),
      (2, 'y', 'data:image/png;base64,UE5HMQ=='),
      (3, 'z', 'data:image/png;base64,UE5HMQ==');
  )sql");
  store_test::LogCapture log;
  const MigrationReport report = import_ok();
  // Two distinct texts for the same picture: each stored once.
  EXPECT_EQ(report.covers_stored, 2u);
  EXPECT_EQ(report.covers_failed, 4u);
  // The bare text and the data URI hold the same picture but differ as texts, so the sink is
  // called twice. The three albums repeat one text and cost a single call.
  EXPECT_EQ(sink_.stored, (std::vector<std::string>{"PNG1", "PNG1"}));
  EXPECT_EQ(query_rows(library(), "SELECT id, cover_hash FROM folders ORDER BY id"),
            (std::vector<std::string>{"1|504e4731", "2|NULL", "3|NULL", "4|NULL", "5|NULL",
                                      "6|NULL", "7|NULL"}));
  EXPECT_EQ(query_rows(library(), "SELECT DISTINCT cover_hash FROM albums"),
            std::vector<std::string>{"504e4731"});
  // Both stored covers have the same hash, so the table ends up with one row, shared by folder 1
  // and the albums.
  EXPECT_EQ(query_rows(library(), "SELECT hash, accent_color, width, height FROM covers"),
            std::vector<std::string>{"504e4731|#102030|4|3"});
  // Only the two failures inside the sink are logged as warnings. The malformed texts of folders 3
  // and 6 are counted without one.
  const auto warnings = log.messages(Level::Warn, kTarget);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"legacy cover skipped: cover sink panicked",
                                      "legacy cover skipped: cannot process cover image: bad data: "
                                      "truncated stream"}));
}

// Has no albums, playlists, playlist_songs or watched_roots table, and songs lacks lyrics,
// timeline and file_mtime. Missing tables must count as empty and missing columns must read as
// NULL, not fail the import.
TEST_F(LegacyImportTest, MinimalEarlierFileImportsWithEmptyParts) {
  make_earlier(R"sql(
    CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, path TEXT, thumbnail TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT, artist TEXT, album_id INTEGER,
                        folder_id INTEGER, file_path TEXT, filename TEXT, duration INTEGER);
    INSERT INTO folders VALUES (1, 'm', '/m', NULL);
    INSERT INTO songs VALUES (1, 't', NULL, NULL, 1, '/m/t.mp3', 't.mp3', 3);
  )sql");
  const MigrationReport report = import_ok();
  EXPECT_EQ(report.songs, 1u);
  EXPECT_EQ(report.albums, 0u);
  EXPECT_EQ(report.playlists, 0u);
  EXPECT_EQ(query_rows(library(), "SELECT lyrics, timeline, file_mtime, album_id FROM songs"),
            std::vector<std::string>{"NULL|NULL|NULL|NULL"});
}

// The third index has double quotes in its name, so a statement that names it must double them;
// pasting the name in plainly would be a syntax error.
TEST_F(LegacyImportTest, EarlierIndexNamedLikeTheNewLayoutDoesNotBlockTheImport) {
  // Renamed tables keep their indexes' names; this one would collide with the layout's.
  make_earlier(std::string(kEarlierTables) + R"sql(
    CREATE INDEX idx_songs_folder_id ON songs(folder_id);
    CREATE INDEX idx_songs_album_id ON songs(album_id);
    CREATE UNIQUE INDEX "odd ""name""" ON folders(path);
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration) VALUES (1, 1, '/m/a', 'a', 1);
  )sql");
  const MigrationReport report = import_ok();
  EXPECT_EQ(report.songs, 1u);
  // Exactly one index of that name, attached to songs, shows that the layout's own index was
  // created.
  EXPECT_EQ(query_int(library(), "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                 "'idx_songs_folder_id' AND tbl_name = 'songs'"),
            1);
}

// An INTEGER column in SQLite keeps 215.6 as a real, because converting it would lose the
// fraction. The import has to round it: 215.6 becomes 216 and 12.4 becomes 12. Checking typeof
// matters because a strict integer read refuses a stored real.
TEST_F(LegacyImportTest, FractionalDurationIsRoundedToWholeSeconds) {
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration)
      VALUES (1, 1, '/m/a', 'a', 215.6), (2, 1, '/m/b', 'b', 12.4), (3, 1, '/m/c', 'c', 30);
  )sql");
  import_ok();
  EXPECT_EQ(query_rows(library(), "SELECT id, duration, typeof(duration) FROM songs ORDER BY id"),
            (std::vector<std::string>{"1|216|integer", "2|12|integer", "3|30|integer"}));
}

// Of the two plays rows, 1 finds its song and 999 does not, hence the count of 1 in the message.
TEST_F(LegacyImportTest, ForeignKeyViolationFailsAndTheNextOpenTriesAgain) {
  // An extra table of the earlier program that points at its songs; with references
  // left as they were, it now points at the new songs table, where song 999 is not.
  make_earlier(std::string(kEarlierTables) + R"sql(
    CREATE TABLE plays (song_id INTEGER REFERENCES songs(id));
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration) VALUES (1, 1, '/m/a', 'a', 1);
    INSERT INTO plays VALUES (1), (999);
  )sql");
  auto opened = open();
  ASSERT_FALSE(opened);
  // The kind of interest sits in the cause, behind the outer error, and the pointer is checked
  // before it is used.
  ASSERT_NE(opened.error().cause(), nullptr);
  EXPECT_EQ(opened.error().cause()->kind(), MigrateErrorKind::ForeignKeyCheck);
  EXPECT_EQ(opened.error().cause()->message(),
            "migrated data failed the foreign key check on 1 rows");
  expect_no_library_left();

  {
    // Repairs the earlier file in place. The scope ends this connection before the import opens
    // the file again.
    auto earlier = Connection::open(earlier_path(), OpenFlags::ReadWriteCreate);
    ASSERT_TRUE(earlier);
    exec(*earlier, "DELETE FROM plays WHERE song_id = 999");
  }
  // Succeeds only if the failed attempt left neither a library, which would be opened instead, nor
  // changes in the earlier file.
  import_ok();
}

// Uses its own tables because kEarlierTables declares the folder name NOT NULL and would refuse
// this row on insertion. The file passes as a legacy database, and the failure then comes from
// SQLite, as the cause shows.
TEST_F(LegacyImportTest, FailureHalfWayLeavesNoLibraryAndNoSideFile) {
  make_earlier(R"sql(
    CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, path TEXT, thumbnail TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT, artist TEXT, album_id INTEGER,
                        folder_id INTEGER, file_path TEXT, filename TEXT, duration INTEGER);
    INSERT INTO folders VALUES (1, NULL, '/m', NULL);
  )sql");
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), MigrateErrorKind::Legacy);
  EXPECT_EQ(opened.error().cause()->kind(), MigrateErrorKind::Sqlite);
  expect_no_library_left();
}

// Both leftovers must go before the new side file is written: the junk is no database, and SQLite
// looks at a journal of matching name when it opens a file.
TEST_F(LegacyImportTest, LeftoverSideFileIsReplaced) {
  make_earlier(std::string(kEarlierTables) +
               "INSERT INTO folders (name, path) VALUES ('m', '/m');");
  // An ofstream does not create missing directories, and no import has made the data folder yet.
  std::filesystem::create_directories(side_path().parent_path());
  { std::ofstream(side_path()) << "half-written junk from a crash"; }
  { std::ofstream(dir_ / "data/library.db.migrating-journal") << "junk"; }
  const MigrationReport report = import_ok();
  EXPECT_EQ(report.folders, 1u);
  EXPECT_FALSE(std::filesystem::exists(side_path()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data/library.db.migrating-journal"));
}

// SQLite finds a write-ahead log by name alone, so a stale one beside the library's path could be
// taken for the new library's own.
TEST_F(LegacyImportTest, StaleLogBesideTheMissingLibraryIsNotReplayed) {
  make_earlier(std::string(kEarlierTables) + R"sql(
    INSERT INTO folders (id, name, path) VALUES (1, 'm', '/m');
    INSERT INTO songs (id, folder_id, file_path, filename, duration) VALUES (1, 1, '/m/a', 'a', 1);
  )sql");
  {
    // A log with committed frames of another database, left where library.db will be.
    std::filesystem::create_directories(library_path().parent_path());
    auto other = Connection::open(dir_ / "other.db", OpenFlags::ReadWriteCreate);
    ASSERT_TRUE(other);
    // Automatic checkpoints are switched off so that the committed rows stay in the log instead of
    // being moved into other.db.
    exec(*other, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                 "CREATE TABLE other (x TEXT); INSERT INTO other SELECT hex(randomblob(500)) FROM "
                 "(SELECT 1 UNION SELECT 2 UNION SELECT 3);");
    // Copied while the other connection is still open, because closing the last connection would
    // normally checkpoint the log and delete it.
    std::filesystem::copy_file(dir_ / "other.db-wal", dir_ / "data/library.db-wal");
    std::filesystem::copy_file(dir_ / "other.db-shm", dir_ / "data/library.db-shm");
  }
  import_ok();
  // Checks three things: the file is sound, its own song is there, and the foreign table did not
  // get in.
  EXPECT_EQ(query_text(library(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_int(library(), "SELECT COUNT(*) FROM songs"), 1);
  EXPECT_EQ(query_int(library(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'other'"), 0);
}

TEST_F(LegacyImportTest, SuccessLogsTheReportOnce) {
  make_earlier(std::string(kEarlierTables) +
               "INSERT INTO folders (name, path) VALUES ('m', '/m');");
  // Compares the full list of info messages, so a second line under this target would fail the
  // test as much as a changed text.
  store_test::LogCapture log;
  import_ok();
  EXPECT_EQ(log.messages(Level::Info, kTarget),
            std::vector<std::string>{
                "legacy library migrated: MigrationReport { folders: 1, albums: 0, songs: 0, "
                "playlists: 0, playlist_entries: 0, merged_songs: 0, orphan_rows: 0, "
                "covers_stored: 0, covers_failed: 0 }"});
}

} // namespace
} // namespace tembro_library::db::migrate
