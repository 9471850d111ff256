// Read statements that return songs or song facts.
//
// Store operations are plain functions over the calling thread's connection: they hold
// no state and no lock, and run inside a library request (the reader's, or the writer's
// transaction). Every statement is prepared through the connection's statement cache
// with bound parameters; only fixed fragments are put into the text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library::store {

// The column list of every song statement, placed after "SELECT "; it ends in the FROM
// clause, and each statement adds its own clauses.
inline constexpr std::string_view SONG_COLUMNS =
    "s.id, s.title, s.artist, a.name, s.album_artist, s.album_id, s.folder_id, s.file_path,\n"
    "    s.filename, s.duration, s.track_no, s.disc_no, s.cover_hash\n"
    "    FROM songs s LEFT JOIN albums a ON a.id = s.album_id";

// One song's file facts; missing songs included.
struct SongFile {
  std::int64_t id = 0;
  std::filesystem::path file_path;
  std::string path_key;
  std::optional<std::int64_t> file_mtime;
  std::optional<std::int64_t> file_size;

  friend bool operator==(const SongFile&, const SongFile&) = default;
};

struct MissingSong {
  std::int64_t id = 0;
  std::filesystem::path file_path;
  std::int64_t missing_since = 0; // milliseconds since 1970

  friend bool operator==(const MissingSong&, const MissingSong&) = default;
};

// A song's stored lyrics and timeline texts.
struct SongTexts {
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;

  friend bool operator==(const SongTexts&, const SongTexts&) = default;
};

// The current row of a statement that selects SONG_COLUMNS. The first column that does
// not convert fails the whole row.
[[nodiscard]] db::SqliteResult<tembro_core::Song> song_from_row(const db::Statement& row);

// Any song, present or missing; nullopt when no row has the id.
[[nodiscard]] StoreResult<std::optional<tembro_core::Song>> song_by_id(db::Connection& connection,
                                                                       std::int64_t id);
// A present song; nullopt when no present song matches (a missing song is never found).
[[nodiscard]] StoreResult<std::optional<tembro_core::Song>> song_by(db::Connection& connection,
                                                                    const SongKey& key);
// song_by for each key in order, skipping keys without a present song.
[[nodiscard]] StoreResult<std::vector<tembro_core::Song>>
songs_by_keys(db::Connection& connection, std::span<const SongKey> keys);
// Present songs of the album (disc, track, name), folder (name) or playlist (position).
[[nodiscard]] StoreResult<std::vector<tembro_core::Song>> songs_in(db::Connection& connection,
                                                                   SongListKey list);
// Present songs whose search key holds the folded query; matches within the first line
// (normally the title) first. Nothing runs for a limit of 0 or a query that folds to "".
[[nodiscard]] StoreResult<std::vector<tembro_core::Song>>
search_songs(db::Connection& connection, std::string_view query, std::uint64_t limit);
// The same through the search statement itself, on any connection. search_songs gives
// these rows; on a read-only connection it finds them in search keys the calling thread
// keeps in memory until another connection commits.
[[nodiscard]] StoreResult<std::vector<tembro_core::Song>>
search_songs_by_statement(db::Connection& connection, std::string_view query, std::uint64_t limit);
// How many times the calling thread has read every search key, for tests: after a commit
// of this process it reads only the keys of the rows the commit changed.
[[nodiscard]] std::uint64_t search_key_reloads();
// nullopt when no row has the id; missing songs have their texts too.
[[nodiscard]] StoreResult<std::optional<SongTexts>> lyrics_and_timeline(db::Connection& connection,
                                                                        std::int64_t id);
[[nodiscard]] StoreResult<std::vector<SongFile>> song_files(db::Connection& connection);
// Oldest mark first, ties by id.
[[nodiscard]] StoreResult<std::vector<MissingSong>> missing_songs(db::Connection& connection);
// The library reference of the present song with the path's key, else the external
// reference holding the path.
[[nodiscard]] StoreResult<tembro_core::queue::SongRef>
present_song_id(db::Connection& connection, const std::filesystem::path& path);
// Present and missing songs alike; key is a path key already.
[[nodiscard]] StoreResult<std::optional<std::int64_t>>
song_id_by_path_key(db::Connection& connection, std::string_view key);

} // namespace tembro_library::store
