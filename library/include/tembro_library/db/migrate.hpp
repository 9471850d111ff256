// The library file's table layout, its version, and the operations that turn a path into
// a connection whose layout is current: opening, creating, upgrading in place, and the
// one-time import of the earlier version's database.
//
// The layout version lives in the file's user_version. Files newer than this build and
// files that are not a library are refused and never modified. Everything here runs on
// the library's writer thread while the open request is in progress.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/migrate_error.hpp>
#include <tembro_library/db/sqlite.hpp>

namespace tembro_library::db {

// Run on every library connection right after it is opened.
inline constexpr std::string_view PRAGMA_BATCH = "PRAGMA busy_timeout = 5000;\n"
                                                 "         PRAGMA journal_mode = WAL;\n"
                                                 "         PRAGMA synchronous = NORMAL;\n"
                                                 "         PRAGMA foreign_keys = ON;";

} // namespace tembro_library::db

namespace tembro_library::db::migrate {

inline constexpr std::int32_t SCHEMA_VERSION = 3;

// The base layout (version 1).
extern const std::string_view SCHEMA_V1;
// What version 2 adds: the missing mark of songs and the excluded paths.
extern const std::string_view SCHEMA_V2;
// What version 3 adds: the folders' path key, computed from the stored path as
// tembro_core::paths::path_key does (only trailing "/" go) and indexed, so that a folder is
// found without reading every folder row. Being generated, it is filled in for the rows of
// an upgraded file and for every row any statement inserts.
extern const std::string_view SCHEMA_V3;

// The counts of one import of the earlier version's database.
struct MigrationReport {
  std::uint64_t folders = 0;
  std::uint64_t albums = 0;
  std::uint64_t songs = 0;
  std::uint64_t playlists = 0;
  std::uint64_t playlist_entries = 0;
  std::uint64_t merged_songs = 0;
  std::uint64_t orphan_rows = 0;
  std::uint64_t covers_stored = 0;
  std::uint64_t covers_failed = 0;

  friend bool operator==(const MigrationReport&, const MigrationReport&) = default;
};

// "MigrationReport { folders: 1, albums: 2, ... covers_failed: 0 }"
std::string to_string(const MigrationReport& report);

// What opening the library file did.
struct OpenOutcome {
  enum class Kind {
    Opened,   // the file existed and was opened (and upgraded when it was older)
    Created,  // the tables were created: a new file, or an existing empty one
    Migrated, // the library was built from the earlier version's database
  };
  Kind kind = Kind::Opened;
  MigrationReport report; // only for Migrated

  static OpenOutcome opened() { return {Kind::Opened, {}}; }
  static OpenOutcome created() { return {Kind::Created, {}}; }
  static OpenOutcome migrated(MigrationReport report) { return {Kind::Migrated, report}; }

  friend bool operator==(const OpenOutcome&, const OpenOutcome&) = default;
};

struct ExistingFile {
  Connection connection;
  bool created = false; // the file was empty and the tables were made
};

struct OpenedLibrary {
  Connection connection;
  OpenOutcome outcome;
};

// The value of the file's user_version.
[[nodiscard]] SqliteResult<std::int32_t> schema_version(Connection& connection);

// Both batches, then user_version 2. The caller holds the transaction.
[[nodiscard]] SqliteResult<void> create_schema(Connection& connection);

// The steps above version, then user_version 2. The caller holds the transaction.
[[nodiscard]] SqliteResult<void> upgrade_schema(Connection& connection, std::int32_t version);

// Opens a file that exists: refuses one that is too new or not a library, creates the
// tables in an empty file, upgrades an older layout, then runs the PRAGMA batch.
[[nodiscard]] MigrateResult<ExistingFile> open_existing(const std::filesystem::path& path);

// Opens the file, or makes its folders and a new file with the current layout.
[[nodiscard]] MigrateResult<Connection> open_or_create(const std::filesystem::path& path);

// Opens the library file when it exists; otherwise imports the earlier version's database
// when there is one (using sink for its pictures), else creates a new file.
[[nodiscard]] MigrateResult<OpenedLibrary>
open_or_import(const std::filesystem::path& path,
               const std::optional<std::filesystem::path>& legacy_path, covers::CoverSink& sink);

// Builds the library file at path from the earlier version's database at legacy_path,
// through the side file "<path>.migrating"; path exists only when every step succeeded.
[[nodiscard]] MigrateResult<MigrationReport> import_legacy(const std::filesystem::path& legacy_path,
                                                           const std::filesystem::path& path,
                                                           covers::CoverSink& sink);

} // namespace tembro_library::db::migrate
