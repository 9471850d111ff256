// The one-time import of the earlier version's database.
//
// The earlier file is only read: a compact copy of it ("<library>.migrating") is made
// with VACUUM INTO, its tables are renamed to legacy_*, the current layout is created
// beside them, the rows are copied across, the old tables are dropped, and only then is
// the copy renamed to the library file. A failure at any step leaves no library file.
//
// Sections: the open entry; the import steps; folders and albums; songs; playlists;
// pictures.
#include <tembro_library/db/migrate.hpp>

#include "db/migrate/files.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"
#include "util/try.hpp"

#include <base/utf8.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/fold.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace tembro_library::db::migrate {
namespace {

// The tables of the earlier layout, in the order they are renamed and dropped.
constexpr const char* kLegacyTables[] = {"playlist_songs", "playlists", "watched_roots",
                                         "songs",          "albums",    "folders"};

// Tables the earlier layout may lack; made empty so that the copy steps can read them.
constexpr std::string_view kMissingLegacyTables =
    R"sql(CREATE TABLE IF NOT EXISTS albums (
             id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL,
             artist TEXT, thumbnail TEXT, accent_color TEXT);
         CREATE TABLE IF NOT EXISTS watched_roots (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL);
         CREATE TABLE IF NOT EXISTS playlists (
             id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, color TEXT NOT NULL);
         CREATE TABLE IF NOT EXISTS playlist_songs (
             playlist_id INTEGER NOT NULL, song_id INTEGER NOT NULL, PRIMARY KEY(playlist_id, song_id));)sql";

// The subquery yields the lowest folder id among the album's songs, or NULL for an album without
// songs: songs in folders 7 and 3 give 3. copy_albums builds the group key from it. The legacy_
// names exist only after the renaming in build_side_file.
constexpr std::string_view kSelectAlbums =
    R"sql(SELECT a.id, a.name, a.artist, a.thumbnail,
                (SELECT MIN(s.folder_id) FROM legacy_songs s WHERE s.album_id = a.id)
         FROM legacy_albums a ORDER BY a.id)sql";

// The album and folder ids are taken from the joined tables, not from the song row, so a dangling
// reference reads as NULL: a lost album leaves the song without one, a lost folder marks it as an
// orphan. Ordering by id makes the lowest id the one kept when several songs share a path key.
constexpr std::string_view kSelectSongs =
    R"sql(SELECT s.id, s.title, s.artist, a.id, a.name, f.id, s.file_path, s.filename, s.duration,
                s.lyrics, s.timeline, s.file_mtime
         FROM legacy_songs s
         LEFT JOIN legacy_albums a ON a.id = s.album_id
         LEFT JOIN legacy_folders f ON f.id = s.folder_id
         ORDER BY s.id)sql";

// The parameters follow the order of the bind_all call in copy_songs; change both together.
// Columns of the current layout that are not listed here, such as track_no and tags_read_at, stay
// NULL.
constexpr std::string_view kInsertSong =
    R"sql(INSERT INTO songs (id, title, artist, album_id, folder_id, file_path, path_key, filename, duration,
                            lyrics, timeline, file_mtime, search_key)
         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))sql";

// COALESCE fills only what is still NULL in the kept row. If that row has lyrics "A" and no
// timeline, and the duplicate has lyrics "B" and timeline "T", the result is "A" and "T". An empty
// string is not NULL and therefore counts as present.
constexpr std::string_view kMergeSong =
    R"sql(UPDATE songs SET lyrics = COALESCE(lyrics, ?2), timeline = COALESCE(timeline, ?3), file_mtime = COALESCE(file_mtime, ?4)
         WHERE id = ?1)sql";

// The third column is NULL when the entry's playlist does not exist, which copy_playlists tests.
// The sort order decides the positions handed out there: by file name within a playlist, with the
// song id settling equal names.
constexpr std::string_view kSelectPlaylistEntries =
    R"sql(SELECT ps.playlist_id, ps.song_id, p.id
         FROM legacy_playlist_songs ps
         LEFT JOIN legacy_playlists p ON p.id = ps.playlist_id
         LEFT JOIN legacy_songs s ON s.id = ps.song_id
         ORDER BY ps.playlist_id, s.filename, ps.song_id)sql";

// Earlier song id -> id of the song row that stands for it now.
using SongIdMap = std::unordered_map<std::int64_t, std::int64_t>;

// ---------------------------------------------------------------------------------------
// Pictures

// The pictures of one import: each distinct thumbnail text is decoded and stored once.
class LegacyCovers {
 public:
  // Only a reference is kept, so the sink must outlive this object.
  explicit LegacyCovers(covers::CoverSink& sink) : sink_(sink) {}

  // The cover hash for a thumbnail text, storing the picture the first time the text is
  // met; nullopt for no picture or a picture that failed.
  SqliteResult<std::optional<std::string>> import(Connection& connection,
                                                  const std::optional<std::string>& text);

  std::uint64_t stored() const { return stored_; }
  std::uint64_t failed() const { return failed_; }

 private:
  std::optional<std::vector<std::uint8_t>> decode(std::string_view trimmed) const;
  std::optional<covers::CoverInfo> store(const std::vector<std::uint8_t>& bytes);

  covers::CoverSink& sink_;
  std::unordered_map<std::string, std::optional<std::string>> cache_; // by the untrimmed text
  // Both counters count distinct thumbnail texts, not rows: a folder and an album with the same
  // text add one between them.
  std::uint64_t stored_ = 0;
  std::uint64_t failed_ = 0;
};

// Accepts bare base64 or a data URI. In "data:image/png;base64,AAAA" the comma is at index 21, the
// header is the 16 characters "image/png;base64", and the payload starts at index 22. A URI
// without a comma, or one whose header does not end in ";base64", gives no picture.
std::optional<std::vector<std::uint8_t>> LegacyCovers::decode(std::string_view trimmed) const {
  std::string_view payload = trimmed;
  constexpr std::string_view kScheme = "data:";
  if (trimmed.starts_with(kScheme)) {
    const std::size_t comma = trimmed.find(',', kScheme.size());
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = trimmed.substr(kScheme.size(), comma - kScheme.size());
    // The media type may be absent: "data:;base64,AAAA" has a header of exactly 7 characters and
    // passes. The comparison is case-sensitive.
    if (header.size() < 7 || !header.ends_with(";base64")) return std::nullopt;
    payload = trimmed.substr(comma + 1);
  }
  auto bytes = util::decode_base64(payload);
  // A payload that decodes to no bytes counts as a failed picture and does not reach the sink.
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// Turns both an error result and an exception from the sink into a warning and nullopt, so a bad
// picture costs its folder or album the cover but does not end the import.
std::optional<covers::CoverInfo> LegacyCovers::store(const std::vector<std::uint8_t>& bytes) {
  try {
    auto stored = sink_.store(bytes);
    if (stored) return std::move(*stored);
    TEMBRO_LOG_WARN(kTarget, "legacy cover skipped: {}", stored.error().full_text());
  } catch (...) {
    TEMBRO_LOG_WARN(kTarget, "legacy cover skipped: cover sink panicked");
  }
  return std::nullopt;
}

// Picture failures and database failures part ways here: the former give nullopt and are counted,
// the latter are returned as errors and end the import. A missing or blank text is neither, so it
// leaves the counters and the cache alone.
SqliteResult<std::optional<std::string>>
LegacyCovers::import(Connection& connection, const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>{};
  const std::string_view trimmed = util::trim_white_space(*text);
  if (trimmed.empty()) return std::optional<std::string>{};
  // The cached value may itself be nullopt, so a text that failed once is not decoded, logged or
  // counted again.
  if (auto cached = cache_.find(*text); cached != cache_.end()) return cached->second;

  std::optional<std::string> hash;
  if (auto bytes = decode(trimmed)) {
    if (std::optional<covers::CoverInfo> cover = store(*bytes)) {
      ++stored_;
      // Different texts may lead to the same cover, for example one payload with and without its
      // data URI header. The hash is the primary key, so OR IGNORE keeps the row already there
      // instead of failing.
      TEMBRO_TRY(Statement insert,
                 connection.prepare("INSERT OR IGNORE INTO covers (hash, accent_color, width, "
                                    "height) VALUES (?1, ?2, ?3, ?4)"));
      TEMBRO_TRY_VOID(
          insert.bind_all(cover->hash, cover->accent_color, cover->width, cover->height));
      TEMBRO_TRY_VOID(insert.execute());
      hash = cover->hash;
    }
  }
  if (!hash) ++failed_;
  // Failures are remembered as well. Because the key is the untrimmed text, two texts that differ
  // only in surrounding white space are decoded separately.
  cache_.emplace(*text, hash);
  return hash;
}

// ---------------------------------------------------------------------------------------
// Folders and albums

SqliteResult<void> copy_folders(Connection& connection, LegacyCovers& covers,
                                MigrationReport& report) {
  // The ids are carried over unchanged, so the folder ids that copy_songs reads from the legacy
  // tables also fit the new rows. The select stays open while rows are inserted, which is fine
  // because the inserts go to other tables than the one being read.
  TEMBRO_TRY(
      Statement select,
      connection.prepare("SELECT id, name, path, thumbnail FROM legacy_folders ORDER BY id"));
  for (;;) {
    TEMBRO_TRY(const bool row, select.step());
    if (!row) break;
    TEMBRO_TRY(const std::int64_t id, select.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string name, select.get<std::string>(1));
    TEMBRO_TRY(const std::string path, select.get<std::string>(2));
    TEMBRO_TRY(const std::optional<std::string> thumbnail,
               select.get<std::optional<std::string>>(3));
    TEMBRO_TRY(const std::optional<std::string> cover, covers.import(connection, thumbnail));
    TEMBRO_TRY(Statement insert,
               connection.prepare(
                   "INSERT INTO folders (id, name, path, cover_hash) VALUES (?1, ?2, ?3, ?4)"));
    TEMBRO_TRY_VOID(insert.bind_all(id, name, path, cover));
    TEMBRO_TRY_VOID(insert.execute());
    ++report.folders;
  }
  return {};
}

// Works like copy_folders and shares its picture cache, so a thumbnail text already met on a
// folder is not stored a second time.
SqliteResult<void> copy_albums(Connection& connection, LegacyCovers& covers,
                               MigrationReport& report) {
  TEMBRO_TRY(Statement select, connection.prepare(kSelectAlbums));
  for (;;) {
    TEMBRO_TRY(const bool row, select.step());
    if (!row) break;
    TEMBRO_TRY(const std::int64_t id, select.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string name, select.get<std::string>(1));
    TEMBRO_TRY(const std::optional<std::string> artist, select.get<std::optional<std::string>>(2));
    TEMBRO_TRY(const std::optional<std::string> thumbnail,
               select.get<std::optional<std::string>>(3));
    // Empty for an album without songs, whose group key then becomes "folder:0"; an album whose
    // lowest folder is 3 gets "folder:3".
    TEMBRO_TRY(const std::optional<std::int64_t> lowest_folder,
               select.get<std::optional<std::int64_t>>(4));
    TEMBRO_TRY(const std::optional<std::string> cover, covers.import(connection, thumbnail));
    // Earlier albums were not told apart by artist; grouping them by their first folder
    // keeps albums of the same name in different folders apart.
    const std::string group_key = fmt::format("folder:{}", lowest_folder.value_or(0));
    TEMBRO_TRY(Statement insert,
               connection.prepare("INSERT INTO albums (id, name, artist, group_key, cover_hash) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5)"));
    TEMBRO_TRY_VOID(insert.bind_all(id, name, artist, group_key, cover));
    TEMBRO_TRY_VOID(insert.execute());
    ++report.albums;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Songs

// The earlier version's duration as whole seconds. An INTEGER column may still hold a
// REAL when the earlier program wrote fractional seconds; those are rounded rather than
// failing every user's import.
SqliteResult<std::int64_t> whole_seconds(const Statement& statement, int column) {
  // An integer value is returned as it is. A failed read is not reported yet, since the column may
  // hold a REAL, which the next line tries.
  if (auto integer = statement.get<std::int64_t>(column)) return *integer;
  TEMBRO_TRY(const double seconds, statement.get<double>(column));
  // Halves round away from zero: 215.5 becomes 216, while 215.4 becomes 215.
  const double rounded = std::round(seconds);
  // Converting a double outside the 64-bit range is undefined behaviour. The limit of 9.2e18 lies
  // just below the largest int64 value, about 9.223e18, so the cast below stays in range. A
  // duration beyond it fails the whole import.
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) {
    return tl::unexpected(SqliteError::conversion(
        fmt::format("column {} holds the duration {}, out of range", column, seconds)));
  }
  return static_cast<std::int64_t>(rounded);
}

// Copies each song that has a folder and folds songs with the same path key into the first one
// met. The returned map leads every inserted or merged id to the surviving row; orphans are left
// out, and copy_playlists relies on that to recognise their entries.
SqliteResult<SongIdMap> copy_songs(Connection& connection, MigrationReport& report) {
  TEMBRO_TRY(Statement select, connection.prepare(kSelectSongs));
  std::unordered_map<std::string, std::int64_t> seen; // path key -> inserted song id
  SongIdMap ids;
  for (;;) {
    TEMBRO_TRY(const bool row, select.step());
    if (!row) break;
    TEMBRO_TRY(const std::int64_t id, select.get<std::int64_t>(0));
    // Column 5 is the id from the joined folder table. The test comes before the duplicate check,
    // so an orphan neither becomes the kept song nor passes its lyrics on to one.
    if (select.column_is_null(5)) {
      ++report.orphan_rows; // its folder does not exist
      continue;
    }
    TEMBRO_TRY(const std::string file_path, select.get<std::string>(6));
    TEMBRO_TRY(const std::optional<std::string> lyrics, select.get<std::optional<std::string>>(9));
    TEMBRO_TRY(const std::optional<std::string> timeline,
               select.get<std::optional<std::string>>(10));
    TEMBRO_TRY(const std::optional<std::int64_t> file_mtime,
               select.get<std::optional<std::int64_t>>(11));
    // songs.path_key is UNIQUE, so two earlier paths that reduce to the same key cannot both be
    // inserted; the lookup below has to find the second before the insert does.
    std::string key = tembro_core::paths::path_key(file_path);

    if (auto kept = seen.find(key); kept != seen.end()) {
      TEMBRO_TRY(Statement merge, connection.prepare(kMergeSong));
      TEMBRO_TRY_VOID(merge.bind_all(kept->second, lyrics, timeline, file_mtime));
      TEMBRO_TRY_VOID(merge.execute());
      // If songs 4 and 9 share a key, ids holds 4 -> 4 and 9 -> 4, and playlist entries for either
      // lead to row 4.
      ids[id] = kept->second;
      ++report.merged_songs;
      continue;
    }

    TEMBRO_TRY(const std::optional<std::string> title, select.get<std::optional<std::string>>(1));
    TEMBRO_TRY(const std::optional<std::string> artist, select.get<std::optional<std::string>>(2));
    TEMBRO_TRY(const std::optional<std::int64_t> album_id,
               select.get<std::optional<std::int64_t>>(3));
    TEMBRO_TRY(const std::optional<std::string> album_name,
               select.get<std::optional<std::string>>(4));
    TEMBRO_TRY(const std::int64_t folder_id, select.get<std::int64_t>(5));
    TEMBRO_TRY(const std::string filename, select.get<std::string>(7));
    // Read only for songs that are inserted, so an out-of-range duration on a merged duplicate
    // does not stop the import.
    TEMBRO_TRY(const std::int64_t duration, whole_seconds(select, 8));
    const std::string search_key = store::song_search_key(title, artist, album_name, filename);

    TEMBRO_TRY(Statement insert, connection.prepare(kInsertSong));
    TEMBRO_TRY_VOID(insert.bind_all(id, title, artist, album_id, folder_id, file_path, key,
                                    filename, duration, lyrics, timeline, file_mtime, search_key));
    TEMBRO_TRY_VOID(insert.execute());
    // The key is moved from only here, after the insert that binds it has run. Recording the song
    // after a successful insert also means that seen names only rows a merge can update.
    seen.emplace(std::move(key), id);
    ids[id] = id;
    ++report.songs;
  }
  return ids;
}

// ---------------------------------------------------------------------------------------
// Playlists

SqliteResult<void> copy_playlists(Connection& connection, const SongIdMap& ids, std::int64_t now,
                                  MigrationReport& report) {
  // Playlists keep their ids, so the entries copied below need a translation for their song ids
  // only. This must run after copy_songs, which supplies that translation.
  TEMBRO_TRY(Statement copy, connection.prepare("INSERT INTO playlists (id, name, color) SELECT "
                                                "id, name, color FROM legacy_playlists"));
  TEMBRO_TRY(const std::int64_t copied, copy.execute());
  report.playlists = static_cast<std::uint64_t>(copied);

  TEMBRO_TRY(Statement select, connection.prepare(kSelectPlaylistEntries));
  // A playlist met for the first time starts at 0, because operator[] creates a zero counter for
  // it.
  std::unordered_map<std::int64_t, std::int64_t> next_position;
  for (;;) {
    TEMBRO_TRY(const bool row, select.step());
    if (!row) break;
    TEMBRO_TRY(const std::int64_t playlist_id, select.get<std::int64_t>(0));
    TEMBRO_TRY(const std::int64_t earlier_song, select.get<std::int64_t>(1));
    const auto song = ids.find(earlier_song);
    // Either case would leave a row with a broken reference, which the foreign key check at the
    // end of build_side_file would turn into a failed import.
    if (song == ids.end() || select.column_is_null(2)) {
      ++report.orphan_rows; // its song was an orphan or never existed, or its playlist
      continue;
    }
    // A reference, so that the increment below reaches the map. With entries for songs 4, 9 and
    // 12, where 9 was merged into 4, song 4 gets position 0, the second insert is ignored, and
    // song 12 gets position 1: the positions have no gaps.
    std::int64_t& position = next_position[playlist_id];
    TEMBRO_TRY(Statement insert,
               connection.prepare("INSERT OR IGNORE INTO playlist_songs (playlist_id, song_id, "
                                  "position, added_at) VALUES (?1, ?2, ?3, ?4)"));
    TEMBRO_TRY_VOID(insert.bind_all(playlist_id, song->second, position, now));
    TEMBRO_TRY(const std::int64_t inserted, insert.execute());
    // Nothing is inserted when two earlier songs merged into one already in the list.
    if (inserted > 0) {
      ++position;
      ++report.playlist_entries;
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The import steps

SqliteResult<bool> table_exists(Connection& connection, std::string_view name) {
  // COUNT gives one row even when nothing matches, so step_row can demand a row.
  TEMBRO_TRY(Statement statement,
             connection.prepare(
                 "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  TEMBRO_TRY_VOID(statement.bind_all(name));
  TEMBRO_TRY_VOID(statement.step_row());
  TEMBRO_TRY(const bool value, statement.get<bool>(0));
  return value;
}

// VACUUM INTO writes a compact, consistent copy and leaves the source unchanged. Its file name is
// an expression and can be bound. SQLite refuses a target that already has content, which is why
// import_legacy removes a leftover side file first.
SqliteResult<void> backup_into(Connection& connection, std::string_view target) {
  TEMBRO_TRY(Statement statement, connection.prepare("VACUUM INTO ?1"));
  TEMBRO_TRY_VOID(statement.bind_all(target));
  TEMBRO_TRY_VOID(statement.execute());
  return {};
}

SqliteResult<std::int64_t> foreign_key_violations(Connection& connection) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT COUNT(*) FROM pragma_foreign_key_check"));
  TEMBRO_TRY_VOID(statement.step_row());
  return statement.get<std::int64_t>(0);
}

// SQLite has no "ADD COLUMN IF NOT EXISTS", so each column is looked up first. kSelectSongs names
// all three and could not be prepared without them. The table is still called songs here, so this
// must run before the renaming.
SqliteResult<void> add_missing_song_columns(Connection& connection) {
  constexpr std::pair<const char*, const char*> kColumns[] = {
      {"lyrics", "TEXT"}, {"timeline", "TEXT"}, {"file_mtime", "INTEGER"}};
  for (const auto& [column, type] : kColumns) {
    TEMBRO_TRY(
        Statement check,
        connection.prepare("SELECT COUNT(*) > 0 FROM pragma_table_info(?1) WHERE name = ?2"));
    TEMBRO_TRY_VOID(check.bind_all("songs", column));
    TEMBRO_TRY_VOID(check.step_row());
    TEMBRO_TRY(const bool present, check.get<bool>(0));
    if (!present) {
      TEMBRO_TRY_VOID(connection.execute_batch(
          fmt::format("ALTER TABLE songs ADD COLUMN {} {};", column, type)));
    }
  }
  return {};
}

// Doubles each inner quote, as SQL demands: the name a"b becomes "a""b".
std::string quoted_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Renamed tables keep their indexes' names, so an earlier index named like one of the
// current layout ("idx_songs_folder_id") would make creating that layout fail on every
// start. The old tables are only read from here on; their indexes can go.
SqliteResult<void> drop_legacy_indexes(Connection& connection) {
  std::vector<std::string> names;
  {
    // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have no sql text and cannot be
    // dropped, so they are left out. The names are collected first and the statement ends with
    // this block, so no index is dropped while sqlite_master is still being read.
    TEMBRO_TRY(Statement select,
               connection.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS "
                                  "NOT NULL AND tbl_name = ?1"));
    for (const char* table : kLegacyTables) {
      // Renaming a table also changes tbl_name of its indexes, so they are found under the legacy_
      // name.
      TEMBRO_TRY_VOID(select.bind_all(fmt::format("legacy_{}", table)));
      for (;;) {
        TEMBRO_TRY(const bool row, select.step());
        if (!row) break;
        TEMBRO_TRY(std::string name, select.get<std::string>(0));
        names.push_back(std::move(name));
      }
    }
  }
  for (const std::string& name : names) {
    // An identifier cannot be bound; the name is quoted as SQL quotes identifiers.
    TEMBRO_TRY_VOID(
        connection.execute_batch(fmt::format("DROP INDEX {};", quoted_identifier(name))));
  }
  return {};
}

// Steps on the side file, from its opening to its close.
MigrateResult<MigrationReport> build_side_file(const std::filesystem::path& side,
                                               covers::CoverSink& sink) {
  TEMBRO_TRY(Connection connection, Connection::open(side, OpenFlags::ReadWriteCreate));
  TEMBRO_TRY_VOID(
      connection.execute_batch("PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON;"));
  MigrationReport report;
  {
    TEMBRO_TRY(Transaction transaction, connection.begin(TransactionKind::Deferred));
    // The missing tables come first because the loop below renames all six without checking. The
    // renaming in turn must precede create_schema, which needs the plain names to be free.
    TEMBRO_TRY_VOID(connection.execute_batch(kMissingLegacyTables));
    TEMBRO_TRY_VOID(add_missing_song_columns(connection));
    for (const char* table : kLegacyTables) {
      TEMBRO_TRY_VOID(connection.execute_batch(
          fmt::format("ALTER TABLE {} RENAME TO legacy_{};", table, table)));
    }
    TEMBRO_TRY_VOID(drop_legacy_indexes(connection));
    TEMBRO_TRY_VOID(create_schema(connection));

    // One object serves folders and albums, so its cache and counters cover the whole import.
    LegacyCovers covers(sink);
    TEMBRO_TRY_VOID(copy_folders(connection, covers, report));
    TEMBRO_TRY_VOID(copy_albums(connection, covers, report));
    TEMBRO_TRY(const SongIdMap ids, copy_songs(connection, report));
    TEMBRO_TRY_VOID(copy_playlists(connection, ids, util::now_millis(), report));
    TEMBRO_TRY_VOID(connection.execute_batch(
        "INSERT INTO watched_roots (id, path) SELECT id, path FROM legacy_watched_roots;"));
    report.covers_stored = covers.stored();
    report.covers_failed = covers.failed();

    // Dropped before the check below, so that it counts only broken references of the current
    // tables and not those of the old ones.
    for (const char* table : kLegacyTables) {
      TEMBRO_TRY_VOID(connection.execute_batch(fmt::format("DROP TABLE legacy_{};", table)));
    }
    // Enforcement was off while the rows were copied, so this is where broken references come to
    // light. Returning here leaves the transaction uncommitted.
    TEMBRO_TRY(const std::int64_t violations, foreign_key_violations(connection));
    if (violations > 0) return tl::unexpected(MigrateError::foreign_key_check(violations));
    TEMBRO_TRY_VOID(transaction.commit());
  }
  // VACUUM cannot run inside a transaction, hence after the block. It gives back the pages the
  // dropped tables occupied.
  TEMBRO_TRY_VOID(connection.execute_batch("VACUUM;"));
  // Closed explicitly so that a failure is reported before the file is renamed into place.
  TEMBRO_TRY_VOID(connection.close());
  return report;
}

MigrateResult<MigrationReport> import_steps(const std::filesystem::path& legacy_path,
                                            const std::filesystem::path& path,
                                            const std::filesystem::path& side,
                                            covers::CoverSink& sink) {
  {
    TEMBRO_TRY(Connection earlier, Connection::open(legacy_path, OpenFlags::ReadOnlyPlain));
    // Waits up to 5 seconds for a lock held by another program instead of failing at once.
    TEMBRO_TRY_VOID(earlier.execute_batch("PRAGMA busy_timeout = 5000"));
    // The earlier layout is recognised by user_version 0 together with the songs and folders
    // tables. The other tables may be absent, as build_side_file creates them.
    TEMBRO_TRY(const std::int32_t version, schema_version(earlier));
    if (version != 0) return tl::unexpected(MigrateError::too_new(legacy_path, version));
    TEMBRO_TRY(const bool has_songs, table_exists(earlier, "songs"));
    TEMBRO_TRY(const bool has_folders, table_exists(earlier, "folders"));
    if (!has_songs || !has_folders) return tl::unexpected(MigrateError::not_legacy(legacy_path));
    // The path is bound as SQL text, which SQLite takes to be UTF-8.
    if (!base::utf8::is_valid(side.native())) {
      return tl::unexpected(MigrateError::io(std::make_error_code(std::errc::invalid_argument),
                                             "data dir path is not valid UTF-8"));
    }
    TEMBRO_TRY_VOID(backup_into(earlier, side.native()));
    (void)earlier.close(); // read-only: nothing of ours is lost when closing fails
  }
  TEMBRO_TRY(MigrationReport report, build_side_file(side, sink));

  // The side file is about to take this name, and a log left from a former file of the same name
  // must not be applied to it.
  remove_stale_journal_files(path);
  std::error_code error;
  // Both names are in the same directory, so the finished file appears under the library's name in
  // one step and a half-built one is not seen there.
  std::filesystem::rename(side, path, error);
  if (error) return tl::unexpected(MigrateError::io(error));
  remove_with_journal(side);
  return report;
}

} // namespace

std::string to_string(const MigrationReport& report) {
  return fmt::format(
      "MigrationReport {{ folders: {}, albums: {}, songs: {}, playlists: {}, playlist_entries: "
      "{}, merged_songs: {}, orphan_rows: {}, covers_stored: {}, covers_failed: {} }}",
      report.folders, report.albums, report.songs, report.playlists, report.playlist_entries,
      report.merged_songs, report.orphan_rows, report.covers_stored, report.covers_failed);
}

// Expects that path does not exist yet, which open_or_import checks. The legacy file stays where
// it is, so a failed import can be tried again from the start.
MigrateResult<MigrationReport> import_legacy(const std::filesystem::path& legacy_path,
                                             const std::filesystem::path& path,
                                             covers::CoverSink& sink) {
  // A bare file name has no parent, and there is then no directory to create.
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return tl::unexpected(MigrateError::io(error));
  }
  std::filesystem::path side = path;
  // Appended to the whole name: "library.db" gives "library.db.migrating" in the same directory.
  side += ".migrating";
  // An interrupted run may have left a side file behind, and VACUUM INTO would refuse to write
  // into it.
  remove_with_journal(side);

  auto report = import_steps(legacy_path, path, side, sink);
  if (!report) {
    // The connections and the transaction are gone by now; only the side file is left.
    remove_with_journal(side);
    return report;
  }
  TEMBRO_LOG_INFO(kTarget, "legacy library migrated: {}", to_string(*report));
  return report;
}

// An existing library file wins over the legacy one, so the import happens only while there is no
// library. Without either file a new library is created.
MigrateResult<OpenedLibrary> open_or_import(const std::filesystem::path& path,
                                            const std::optional<std::filesystem::path>& legacy_path,
                                            covers::CoverSink& sink) {
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) {
    TEMBRO_TRY(ExistingFile existing, open_existing(path));
    // A file that existed but held no tables yet is reported as created, not as opened.
    return OpenedLibrary{std::move(existing.connection),
                         existing.created ? OpenOutcome::created() : OpenOutcome::opened()};
  }
  if (legacy_path && std::filesystem::exists(*legacy_path, ignored)) {
    auto report = import_legacy(*legacy_path, path, sink);
    // No empty library is created after a failed import; it would count as existing on the next
    // start and the import would not be tried again.
    if (!report)
      return tl::unexpected(MigrateError::legacy(*legacy_path, std::move(report.error())));
    // The import closed its own connection before the rename, so the finished file is opened
    // afresh. create_schema has already set its version, so no upgrade is needed.
    TEMBRO_TRY(Connection connection, Connection::open(path, OpenFlags::ReadWriteCreate));
    TEMBRO_TRY_VOID(connection.execute_batch(PRAGMA_BATCH));
    return OpenedLibrary{std::move(connection), OpenOutcome::migrated(*report)};
  }
  TEMBRO_TRY(Connection connection, open_or_create(path));
  return OpenedLibrary{std::move(connection), OpenOutcome::created()};
}

} // namespace tembro_library::db::migrate
