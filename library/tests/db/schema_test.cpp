/*
 * Checks how open_or_create and open_existing treat files of different origin: absent, empty,
 * current, older, newer and foreign. Starting files are built with make_file from the schema
 * batches or from other SQL, with user_version deciding how they are read. Accepted files are then
 * held against expect_current_layout, while refused ones must keep their bytes and a failed
 * upgrade must keep its version. Every test that touches a file uses a temporary directory of its
 * own, so none depends on another.
 */
#include <tembro_library/db/migrate.hpp>

#include "store_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tembro_library::db::migrate {
namespace {

using store_test::exec;
using store_test::file_bytes;
using store_test::query_int;
using store_test::query_text;
using store_test::TempDir;
using tembro_core::logging::Level;

// Makes an SQLite file at path by running sql on it, then closes it.
void make_file(const std::filesystem::path& path, std::string_view sql) {
  auto connection = Connection::open(path, OpenFlags::ReadWriteCreate);
  ASSERT_TRUE(connection);
  if (!sql.empty()) exec(*connection, sql);
  ASSERT_TRUE(connection->close());
}

// Pass the connection that the tested function returned: foreign_keys and busy_timeout belong to a
// connection and not to the file, so a separately opened one would not show whether they were set.
// The version and WAL mode are stored in the file.
void expect_current_layout(Connection& connection) {
  EXPECT_EQ(query_int(connection, "PRAGMA user_version"), 3);
  EXPECT_EQ(query_text(connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(connection, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(connection, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM pragma_table_info('songs') WHERE name = "
                                  "'missing_since'"),
            1);
  EXPECT_EQ(query_int(connection,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('excluded_paths', "
                      "'idx_songs_missing_since', 'idx_folders_path_key')"),
            3);
  // Uses table_xinfo because table_info leaves out generated columns, and a count of 0 there would
  // not prove that the column is missing.
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM pragma_table_xinfo('folders') WHERE name = "
                                  "'path_key'"),
            1);
}

// The sizes are in bytes, so even an added space or line break in a batch changes them.
TEST(Schema, BatchesHaveTheirFixedTexts) {
  // Stored layouts are compared across builds; a stray edit of these texts would make a
  // file this build writes differ from the one every other build writes.
  EXPECT_EQ(SCHEMA_V1.size(), 1832u);
  EXPECT_EQ(SCHEMA_V2.size(), 234u);
  EXPECT_EQ(SCHEMA_V3.size(), 206u);
  EXPECT_EQ(PRAGMA_BATCH.size(), 136u);
}

// Neither a nor a/b exists beforehand; SQLite does not create directories, so open_or_create has
// to.
TEST(Schema, NewPathGetsItsFoldersAndTheCurrentLayout) {
  TempDir dir;
  const auto path = dir / "a/b/library.db";
  auto connection = open_or_create(path);
  ASSERT_TRUE(connection) << connection.error().message();
  expect_current_layout(*connection);
}

// SQLite takes a zero-byte file for an empty database. The file exists, yet created is true
// because the layout was written by this call.
TEST(Schema, EmptyFileGetsTheLayoutAndReportsCreated) {
  TempDir dir;
  const auto path = dir / "library.db";
  std::ofstream(path).close(); // zero bytes
  auto opened = open_existing(path);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(opened->created);
  expect_current_layout(opened->connection);
}

// The inner scope closes the first connection, so the second open starts from the file. The row
// shows that the layout was not written anew, and created must be false.
TEST(Schema, CurrentFileOpensAsItIs) {
  TempDir dir;
  const auto path = dir / "library.db";
  {
    auto connection = open_or_create(path);
    ASSERT_TRUE(connection);
    exec(*connection, "INSERT INTO watched_roots (path) VALUES ('/music')");
  }
  auto opened = open_existing(path);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->created);
  EXPECT_EQ(query_text(opened->connection, "SELECT path FROM watched_roots"), "/music");
  expect_current_layout(opened->connection);
}

// The version is set last in the SQL; left out, the file would carry version 0 and not be taken
// for a version 1 library.
TEST(Schema, VersionOneFileIsUpgradedInPlace) {
  TempDir dir;
  const auto path = dir / "library.db";
  make_file(path, std::string(SCHEMA_V1) +
                      "INSERT INTO folders (name, path) VALUES ('m', '/m');"
                      "INSERT INTO songs (folder_id, file_path, path_key, filename, duration) "
                      "VALUES (1, '/m/a.mp3', '/m/a.mp3', 'a.mp3', 3);"
                      "PRAGMA user_version = 1;");
  store_test::LogCapture log;
  auto opened = open_existing(path);
  ASSERT_TRUE(opened) << opened.error().message();
  expect_current_layout(opened->connection);
  // The song from before the upgrade must survive and have no missing_since value, rather than
  // count as missing.
  EXPECT_EQ(query_int(opened->connection, "SELECT COUNT(*) FROM songs WHERE missing_since IS NULL"),
            1);
  EXPECT_EQ(query_int(opened->connection, "SELECT COUNT(*) FROM excluded_paths"), 0);
  // An upgrade over two versions logs one line with its start and end, not one for each step.
  EXPECT_EQ(log.messages(Level::Info, "tembro_library::db::migrate"),
            std::vector<std::string>{"library schema upgraded from 1 to 3"});
}

// The three folders cover the cases of the key: /m stays as it is, /m/Sub/ loses its trailing
// slash, and / must not be cut down to nothing. The path column keeps its original text.
TEST(Schema, VersionTwoFileGetsTheFolderKeysOfItsRows) {
  TempDir dir;
  const auto path = dir / "library.db";
  make_file(path, std::string(SCHEMA_V1) + std::string(SCHEMA_V2) +
                      "INSERT INTO folders (name, path) VALUES ('m', '/m'), ('Sub', '/m/Sub/'), "
                      "('root', '/');"
                      "INSERT INTO songs (folder_id, file_path, path_key, filename, duration) "
                      "VALUES (2, '/m/Sub/a.mp3', '/m/Sub/a.mp3', 'a.mp3', 3);"
                      "PRAGMA user_version = 2;");
  store_test::LogCapture log;
  auto opened = open_existing(path);
  ASSERT_TRUE(opened) << opened.error().message();
  expect_current_layout(opened->connection);
  EXPECT_EQ(store_test::query_rows(opened->connection,
                                   "SELECT id, path, path_key FROM folders ORDER BY id"),
            (std::vector<std::string>{"1|/m|/m", "2|/m/Sub/|/m/Sub", "3|/|/"}));
  // The song still points at folder 2, so the upgrade did not renumber the folders.
  EXPECT_EQ(query_int(opened->connection, "SELECT folder_id FROM songs"), 2);
  EXPECT_EQ(log.messages(Level::Info, "tembro_library::db::migrate"),
            std::vector<std::string>{"library schema upgraded from 2 to 3"});
}

// The column that the upgrade adds is already there, so adding it again fails with a duplicate
// column error.
TEST(Schema, FailedUpgradeLeavesTheFileAtItsVersion) {
  TempDir dir;
  const auto path = dir / "library.db";
  make_file(path, std::string(SCHEMA_V1) + "ALTER TABLE songs ADD COLUMN missing_since INTEGER;"
                                           "PRAGMA user_version = 1;");
  auto opened = open_existing(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), MigrateErrorKind::Sqlite);
  // Opened read-only and directly, so that the check itself cannot upgrade the file.
  auto check = Connection::open(path, OpenFlags::ReadOnly);
  ASSERT_TRUE(check);
  // Version and tables must stay together. If excluded_paths had been left behind under version 1,
  // the next upgrade would start from a half-changed file.
  EXPECT_EQ(query_int(*check, "PRAGMA user_version"), 1);
  EXPECT_EQ(query_int(*check, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'excluded_paths'"),
            0);
}

struct RefusedCase {
  const char* name;
  const char* sql;
  MigrateErrorKind kind;
  const char* message_after_path;
};

// Version 4 is the first one above the supported 3. The view case has no table at all, so a file
// may not be taken for empty just because it holds no tables.
TEST(Schema, RefusedFilesAreNeverModified) {
  const RefusedCase cases[] = {
      {"newer build", "CREATE TABLE songs (id INTEGER); PRAGMA user_version = 4;",
       MigrateErrorKind::TooNew, " has schema version 4, this build supports up to 3"},
      {"another program's file", "CREATE TABLE notes (body TEXT);", MigrateErrorKind::NotALibrary,
       " is not a Tembrox library"},
      {"only an index-less view", "CREATE VIEW v AS SELECT 1;", MigrateErrorKind::NotALibrary,
       " is not a Tembrox library"},
      // A negative version is no version of ours; upgrading it would write into a file
      // that belongs to something else.
      {"negative version with a songs table",
       "CREATE TABLE songs (id INTEGER); PRAGMA user_version = -1;", MigrateErrorKind::NotALibrary,
       " is not a Tembrox library"},
      {"negative version, no tables", "PRAGMA user_version = -7;", MigrateErrorKind::NotALibrary,
       " is not a Tembrox library"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no file or log of the previous one can affect the result.
    TempDir dir;
    const auto path = dir / "library.db";
    make_file(path, c.sql);
    const std::string before = file_bytes(path);
    auto opened = open_or_create(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), c.kind);
    EXPECT_EQ(opened.error().message(), path.string() + c.message_after_path);
    // Switching to WAL mode rewrites the file header, so a file must be judged before the
    // connection settings are applied. Equal bytes and the missing log show that order.
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "library.db-wal"));
  }
}

// SQLite reads the header at the first access and not on opening, so the error may come from a
// later statement. It must still be reported as an SQLite error and not as NotALibrary.
TEST(Schema, FileThatIsNotSqliteFailsAsSqlite) {
  TempDir dir;
  const auto path = dir / "library.db";
  std::ofstream(path) << "this is not a database, just text that is long enough to have a header";
  auto opened = open_or_create(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), MigrateErrorKind::Sqlite);
}

} // namespace
} // namespace tembro_library::db::migrate
