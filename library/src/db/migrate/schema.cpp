// The table layout and the opening of an existing or new library file.
#include <tembro_library/db/migrate.hpp>

#include "db/migrate/files.hpp"
#include "util/try.hpp"

#include <tembro_core/logging/log.hpp>

#include <fmt/format.h>

#include <system_error>

namespace tembro_library::db::migrate {

// The base layout, to which the later scripts are applied in turn, so a change here would reach
// new files but not existing ones. Deleting a folder deletes its songs, and these their playlist
// entries; deleting an album only clears album_id. SQLite does this only while foreign_keys is on.
// Songs are unique by path_key, not by file_path.
const std::string_view SCHEMA_V1 = R"sql(
CREATE TABLE folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    path TEXT UNIQUE NOT NULL,
    cover_hash TEXT
);
CREATE TABLE albums (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    artist TEXT,
    group_key TEXT NOT NULL,
    cover_hash TEXT,
    cover_is_custom INTEGER NOT NULL DEFAULT 0,
    UNIQUE(name, group_key)
);
CREATE TABLE songs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    artist TEXT,
    album_artist TEXT,
    album_id INTEGER REFERENCES albums(id) ON DELETE SET NULL,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    file_path TEXT NOT NULL,
    path_key TEXT UNIQUE NOT NULL,
    filename TEXT NOT NULL,
    duration INTEGER NOT NULL,
    track_no INTEGER,
    disc_no INTEGER,
    lyrics TEXT,
    timeline TEXT,
    cover_hash TEXT,
    file_mtime INTEGER,
    file_size INTEGER,
    search_key TEXT NOT NULL DEFAULT '',
    tags_read_at INTEGER
);
CREATE TABLE watched_roots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT UNIQUE NOT NULL
);
CREATE TABLE playlists (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    color TEXT NOT NULL
);
CREATE TABLE playlist_songs (
    playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    song_id INTEGER NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    added_at INTEGER NOT NULL,
    PRIMARY KEY(playlist_id, song_id)
);
CREATE TABLE covers (
    hash TEXT PRIMARY KEY,
    accent_color TEXT NOT NULL,
    width INTEGER,
    height INTEGER
);
CREATE INDEX idx_songs_folder_id ON songs(folder_id);
CREATE INDEX idx_songs_album_id ON songs(album_id);
CREATE INDEX idx_songs_cover_hash ON songs(cover_hash);
CREATE INDEX idx_playlist_songs_song_id ON playlist_songs(song_id);
)sql";

// The index is partial: it holds only songs whose missing_since is set, so other songs take no
// space in it.
const std::string_view SCHEMA_V2 = R"sql(
ALTER TABLE songs ADD COLUMN missing_since INTEGER;
CREATE INDEX idx_songs_missing_since ON songs(missing_since) WHERE missing_since IS NOT NULL;
CREATE TABLE excluded_paths (
    path_key TEXT PRIMARY KEY,
    path TEXT NOT NULL
);
)sql";

// A generated column is computed from path and cannot be written by an INSERT. It is VIRTUAL
// because ALTER TABLE cannot add a STORED one. "/music/" gives "/music"; for "/" trimming leaves
// nothing, so the path itself is kept.
const std::string_view SCHEMA_V3 = R"sql(
ALTER TABLE folders ADD COLUMN path_key TEXT GENERATED ALWAYS AS (
    CASE WHEN rtrim(path, '/') = '' THEN path ELSE rtrim(path, '/') END) VIRTUAL;
CREATE INDEX idx_folders_path_key ON folders(path_key);
)sql";

namespace {

// user_version is part of the database file and follows the transaction, so a rollback undoes it
// together with the layout.
SqliteResult<void> set_version(Connection& connection, std::int32_t version) {
  // A pragma assignment takes no bound parameter; the value is our own constant.
  return connection.execute_batch(fmt::format("PRAGMA user_version = {}", version));
}

// Counts tables, indexes, views and triggers alike; 0 means that nothing has been created in the
// file.
SqliteResult<std::int64_t> count_schema_objects(Connection& connection) {
  TEMBRO_TRY(Statement statement, connection.prepare("SELECT COUNT(*) FROM sqlite_master"));
  TEMBRO_TRY_VOID(statement.step_row());
  return statement.get<std::int64_t>(0);
}

// Runs work inside "BEGIN DEFERRED" ... "COMMIT"; the transaction guard rolls back a
// failed run, so the file keeps the layout and version it had.
template <class F> SqliteResult<void> in_deferred_transaction(Connection& connection, F work) {
  TEMBRO_TRY(Transaction transaction, connection.begin(TransactionKind::Deferred));
  TEMBRO_TRY_VOID(work());
  return transaction.commit();
}

// Another process may hold the file for a moment (a second start, a reader of the file):
// the first read waits for it as every later statement does, instead of failing at once.
SqliteResult<Connection> open_waiting(const std::filesystem::path& path, OpenFlags flags) {
  TEMBRO_TRY(Connection connection, Connection::open(path, flags));
  TEMBRO_TRY_VOID(connection.execute_batch("PRAGMA busy_timeout = 5000"));
  return connection;
}

} // namespace

// SQLite keeps user_version as a signed 32-bit number, 0 until it is set, so the narrowing loses
// nothing.
SqliteResult<std::int32_t> schema_version(Connection& connection) {
  TEMBRO_TRY(Statement statement, connection.prepare("PRAGMA user_version"));
  TEMBRO_TRY_VOID(statement.step_row());
  TEMBRO_TRY(const std::int64_t version, statement.get<std::int64_t>(0));
  return static_cast<std::int32_t>(version);
}

// Runs every script in order, so a new file ends with the same layout as an upgraded one. It opens
// no transaction of its own: the callers here and build_side_file wrap it in theirs, without which
// a failure could leave a partial layout.
SqliteResult<void> create_schema(Connection& connection) {
  TEMBRO_TRY_VOID(connection.execute_batch(SCHEMA_V1));
  TEMBRO_TRY_VOID(connection.execute_batch(SCHEMA_V2));
  TEMBRO_TRY_VOID(connection.execute_batch(SCHEMA_V3));
  return set_version(connection, SCHEMA_VERSION);
}

// Each script runs when the file is older than the version it leads to: version 1 gets both,
// version 2 only the last. Version 0 must go to create_schema instead, since the base tables are
// not made here. A new version needs its script here and in create_schema.
SqliteResult<void> upgrade_schema(Connection& connection, std::int32_t version) {
  if (version < 2) TEMBRO_TRY_VOID(connection.execute_batch(SCHEMA_V2));
  if (version < 3) TEMBRO_TRY_VOID(connection.execute_batch(SCHEMA_V3));
  return set_version(connection, SCHEMA_VERSION);
}

// The version tests come before any change to the layout, so a file that is refused keeps its
// contents.
MigrateResult<ExistingFile> open_existing(const std::filesystem::path& path) {
  TEMBRO_TRY(Connection connection, open_waiting(path, OpenFlags::ReadWriteCreate));
  TEMBRO_TRY(const std::int32_t version, schema_version(connection));
  if (version > SCHEMA_VERSION) return tl::unexpected(MigrateError::too_new(path, version));
  // user_version is a signed field that no build of ours ever sets below 0: such a file
  // belongs to another program and must stay as it is.
  if (version < 0) return tl::unexpected(MigrateError::not_a_library(path));

  bool created = false;
  if (version == 0) {
    TEMBRO_TRY(const std::int64_t objects, count_schema_objects(connection));
    // Version 0 is also what a database of another program usually has, so only one without any
    // objects may be given the library's tables. An empty file passes this test and becomes a new
    // library.
    if (objects > 0) return tl::unexpected(MigrateError::not_a_library(path));
    TEMBRO_TRY_VOID(in_deferred_transaction(connection, [&] { return create_schema(connection); }));
    created = true;
  } else if (version < SCHEMA_VERSION) {
    TEMBRO_TRY_VOID(
        in_deferred_transaction(connection, [&] { return upgrade_schema(connection, version); }));
    TEMBRO_LOG_INFO(kTarget, "library schema upgraded from {} to {}", version, SCHEMA_VERSION);
  }
  // Comes after the checks and the transaction, so a refused file does not get these settings.
  TEMBRO_TRY_VOID(connection.execute_batch(PRAGMA_BATCH));
  return ExistingFile{std::move(connection), created};
}

MigrateResult<Connection> open_or_create(const std::filesystem::path& path) {
  std::error_code ignored;
  // An existing file goes through the checks and upgrades of open_existing; only a missing one is
  // created below.
  if (std::filesystem::exists(path, ignored)) {
    TEMBRO_TRY(ExistingFile existing, open_existing(path));
    return std::move(existing.connection);
  }
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return tl::unexpected(MigrateError::io(error));
  }
  // The file is known to be absent here, as this call requires, and the removal must come before
  // the open below creates it.
  remove_stale_journal_files(path);
  TEMBRO_TRY(Connection connection, open_waiting(path, OpenFlags::ReadWriteCreate));
  // Layout and version are committed together. If this fails, the file left behind has no objects,
  // and open_existing can fill it on a later start.
  TEMBRO_TRY_VOID(in_deferred_transaction(connection, [&] { return create_schema(connection); }));
  TEMBRO_TRY_VOID(connection.execute_batch(PRAGMA_BATCH));
  return connection;
}

} // namespace tembro_library::db::migrate
