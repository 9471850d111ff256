#include <tembro_library/store/songs.hpp>

#include "util/try.hpp"

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/fs/normal_path.hpp>
#include <tembro_library/store/fold.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tembro_library::store {
namespace {

using db::SqliteResult;
using db::Statement;

std::string song_statement(std::string_view tail) {
  return fmt::format("SELECT {}{}", SONG_COLUMNS, tail);
}

// Runs a prepared and bound song statement and reads every row.
StoreResult<std::vector<tembro_core::Song>> read_songs(Statement& statement) {
  std::vector<tembro_core::Song> songs;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    TEMBRO_TRY(tembro_core::Song song, song_from_row(statement));
    songs.push_back(std::move(song));
  }
  return songs;
}

StoreResult<std::optional<tembro_core::Song>> read_first_song(Statement& statement) {
  TEMBRO_TRY(const bool row, statement.step());
  if (!row) return std::optional<tembro_core::Song>{};
  TEMBRO_TRY(tembro_core::Song song, song_from_row(statement));
  return std::optional<tembro_core::Song>(std::move(song));
}

} // namespace

SqliteResult<tembro_core::Song> song_from_row(const Statement& row) {
  tembro_core::Song song;
  TEMBRO_TRY(const std::int64_t id, row.get<std::int64_t>(0));
  song.id = tembro_core::queue::SongRef::library(id);
  TEMBRO_TRY(song.title, row.get<std::optional<std::string>>(1));
  TEMBRO_TRY(song.artist, row.get<std::optional<std::string>>(2));
  TEMBRO_TRY(song.album, row.get<std::optional<std::string>>(3));
  TEMBRO_TRY(song.album_artist, row.get<std::optional<std::string>>(4));
  TEMBRO_TRY(song.album_id, row.get<std::optional<std::int64_t>>(5));
  TEMBRO_TRY(song.folder_id, row.get<std::optional<std::int64_t>>(6));
  TEMBRO_TRY(const std::string file_path, row.get<std::string>(7));
  song.file_path = file_path;
  TEMBRO_TRY(song.filename, row.get<std::string>(8));
  TEMBRO_TRY(song.duration, row.get<double>(9));
  TEMBRO_TRY(song.track_no, row.get<std::optional<std::uint32_t>>(10));
  TEMBRO_TRY(song.disc_no, row.get<std::optional<std::uint32_t>>(11));
  TEMBRO_TRY(song.cover_hash, row.get<std::optional<std::string>>(12));
  return song;
}

StoreResult<std::optional<tembro_core::Song>> song_by_id(db::Connection& connection,
                                                         std::int64_t id) {
  TEMBRO_TRY(Statement statement, connection.prepare(song_statement(" WHERE s.id = ?1")));
  TEMBRO_TRY_VOID(statement.bind_all(id));
  return read_first_song(statement);
}

StoreResult<std::optional<tembro_core::Song>> song_by(db::Connection& connection,
                                                      const SongKey& key) {
  if (const auto* by_id = std::get_if<SongKey::Id>(&key.value())) {
    TEMBRO_TRY(Statement statement,
               connection.prepare(song_statement(" WHERE s.id = ?1 AND s.missing_since IS NULL")));
    TEMBRO_TRY_VOID(statement.bind_all(by_id->id));
    return read_first_song(statement);
  }
  const auto& by_path = std::get<SongKey::Path>(key.value());
  TEMBRO_TRY(Statement statement, connection.prepare(song_statement(
                                      " WHERE s.path_key = ?1 AND s.missing_since IS NULL")));
  TEMBRO_TRY_VOID(statement.bind_all(tembro_core::paths::path_key(
      tembro_core::paths::path_text(tembro_library::fs::normal_path(by_path.path)))));
  return read_first_song(statement);
}

StoreResult<std::vector<tembro_core::Song>> songs_by_keys(db::Connection& connection,
                                                          std::span<const SongKey> keys) {
  std::vector<tembro_core::Song> songs;
  for (const SongKey& key : keys) {
    TEMBRO_TRY(std::optional<tembro_core::Song> song, song_by(connection, key));
    if (song) songs.push_back(std::move(*song));
  }
  return songs;
}

StoreResult<std::vector<tembro_core::Song>> songs_in(db::Connection& connection, SongListKey list) {
  std::string_view tail;
  switch (list.kind) {
  case LibraryCategoryKind::Album:
    tail = " WHERE s.album_id = ?1 AND s.missing_since IS NULL\n"
           "                 ORDER BY COALESCE(s.disc_no, 1), s.track_no IS NULL, s.track_no, "
           "s.filename COLLATE NOCASE, s.id";
    break;
  case LibraryCategoryKind::Folder:
    tail = " WHERE s.folder_id = ?1 AND s.missing_since IS NULL\n"
           "                     ORDER BY s.filename COLLATE NOCASE, s.id";
    break;
  case LibraryCategoryKind::Playlist:
    tail = " JOIN playlist_songs ps ON ps.song_id = s.id\n"
           "                 WHERE ps.playlist_id = ?1 AND s.missing_since IS NULL ORDER BY "
           "ps.position, s.id";
    break;
  }
  TEMBRO_TRY(Statement statement, connection.prepare(song_statement(tail)));
  TEMBRO_TRY_VOID(statement.bind_all(list.id));
  return read_songs(statement);
}

namespace {

// The search keys of the present songs, kept by a thread for one read-only connection and
// brought up to date from the rows each commit of this process changed (db::SongCommits);
// a commit of another process, seen in PRAGMA data_version with no commit of ours beside
// it, makes the thread read them all again. A search then scans memory instead of every
// row of the table.
struct SearchKeys {
  struct Key {
    std::int64_t id;
    std::size_t offset; // into text
    std::size_t size;
  };
  std::uint64_t connection = 0;
  std::int64_t data_version = -1;
  // Commits up to settled are in the keys. Those after it, up to seen, may have ended
  // after the keys were read, so they are read again at the next change.
  std::uint64_t settled = 0;
  std::uint64_t seen = 0;
  // One text holding every key, so that a reload after a commit makes no allocation per
  // song; the keys are compared byte by byte only. Keys read again are added at its end.
  std::string text;
  std::size_t unused = 0; // bytes of text no key points at any more
  std::vector<Key> keys;  // by id
  std::uint64_t reloads = 0;

  std::string_view key(const Key& at) const {
    return std::string_view(text).substr(at.offset, at.size);
  }
};

SearchKeys& thread_search_keys() {
  thread_local SearchKeys keys;
  return keys;
}

StoreResult<std::int64_t> data_version(db::Connection& connection) {
  TEMBRO_TRY(Statement statement, connection.prepare("PRAGMA data_version"));
  TEMBRO_TRY_VOID(statement.step_row());
  TEMBRO_TRY(const std::int64_t version, statement.get<std::int64_t>(0));
  return version;
}

StoreResult<void> reload_search_keys(db::Connection& connection, SearchKeys& kept) {
  kept.text.clear();
  kept.keys.clear();
  kept.unused = 0;
  ++kept.reloads;
  TEMBRO_TRY(Statement statement,
             connection.prepare(
                 "SELECT id, search_key FROM songs WHERE missing_since IS NULL ORDER BY id"));
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    TEMBRO_TRY(const std::int64_t id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string_view key, statement.text_bytes(1));
    kept.keys.push_back(SearchKeys::Key{id, kept.text.size(), key.size()});
    kept.text.append(key);
  }
  return {};
}

// The keys of the rows (sorted) read again: a present song's key replaced or added, a
// missing or deleted one's dropped.
StoreResult<void> update_search_keys(db::Connection& connection, SearchKeys& kept,
                                     const std::vector<std::int64_t>& rows) {
  TEMBRO_TRY(
      Statement statement,
      connection.prepare("SELECT search_key FROM songs WHERE id = ?1 AND missing_since IS NULL"));
  std::vector<SearchKeys::Key> changed; // by id; a size of npos for a song that left
  changed.reserve(rows.size());
  for (const std::int64_t id : rows) {
    TEMBRO_TRY_VOID(statement.bind_all(id));
    TEMBRO_TRY(const bool present, statement.step());
    if (present) {
      TEMBRO_TRY(const std::string_view key, statement.text_bytes(0));
      changed.push_back(SearchKeys::Key{id, kept.text.size(), key.size()});
      kept.text.append(key);
    } else {
      changed.push_back(SearchKeys::Key{id, 0, std::string_view::npos});
    }
  }
  std::vector<SearchKeys::Key> merged;
  merged.reserve(kept.keys.size() + changed.size());
  auto old = kept.keys.begin();
  for (const SearchKeys::Key& now : changed) {
    for (; old != kept.keys.end() && old->id < now.id; ++old)
      merged.push_back(*old);
    if (old != kept.keys.end() && old->id == now.id) {
      kept.unused += old->size;
      ++old;
    }
    if (now.size != std::string_view::npos) merged.push_back(now);
  }
  merged.insert(merged.end(), old, kept.keys.end());
  kept.keys = std::move(merged);
  if (kept.unused > kept.text.size() / 2) {
    // Mostly texts no key points at: copy the live ones into a text of their own.
    std::string text;
    text.reserve(kept.text.size() - kept.unused);
    for (SearchKeys::Key& entry : kept.keys) {
      const std::size_t offset = text.size();
      text.append(kept.key(entry));
      entry.offset = offset;
    }
    kept.text = std::move(text);
    kept.unused = 0;
  }
  return {};
}

// Called inside a read transaction that has not read yet, so that its snapshot begins
// with the PRAGMA below: commits that ended before it are in the snapshot, and every
// commit the snapshot holds is published by the time it returns.
StoreResult<const SearchKeys*> current_search_keys(db::Connection& connection) {
  SearchKeys& kept = thread_search_keys();
  db::SongCommits* log = connection.song_commits();
  const std::uint64_t ended = log ? log->ended() : 0;
  TEMBRO_TRY(const std::int64_t version, data_version(connection));
  const std::uint64_t published = log ? log->last() : 0;
  const bool same_connection = kept.connection == connection.serial();
  if (same_connection && kept.data_version == version && kept.seen == published) return &kept;
  // The buffers are kept for the next reload; a failure leaves no keys behind.
  kept.connection = 0;
  bool reload = !same_connection || log == nullptr;
  // A change with no commit of ours that may explain it came from another process.
  if (!reload && kept.data_version != version && published == kept.seen &&
      kept.settled == kept.seen)
    reload = true;
  std::optional<std::vector<std::int64_t>> rows;
  if (!reload) rows = log->rows(kept.settled + 1, published);
  // Past a quarter of the keys, one pass over the table costs less than a read per row.
  if (!rows || rows->size() > kept.keys.size() / 4) reload = true;
  if (reload) {
    TEMBRO_TRY_VOID(reload_search_keys(connection, kept));
  } else {
    TEMBRO_TRY_VOID(update_search_keys(connection, kept, *rows));
  }
  kept.connection = connection.serial();
  kept.data_version = version;
  kept.settled = ended;
  kept.seen = published;
  return &kept;
}

// The search statement's rows from the kept keys: the same songs in the same order.
StoreResult<std::vector<tembro_core::Song>>
search_kept_keys(db::Connection& connection, const std::string& folded, std::uint64_t limit) {
  TEMBRO_TRY(const SearchKeys* kept, current_search_keys(connection));
  struct Match {
    bool past_first_line;
    std::string_view key;
    std::int64_t id;
  };
  std::vector<Match> matches;
  for (const SearchKeys::Key& entry : kept->keys) {
    const std::string_view key = kept->key(entry);
    const std::size_t at = key.find(folded);
    if (at == std::string_view::npos) continue;
    const std::size_t line_end = key.find('\n');
    matches.push_back(Match{line_end != std::string_view::npos && at > line_end, key, entry.id});
  }
  const auto before = [](const Match& a, const Match& b) {
    if (a.past_first_line != b.past_first_line) return b.past_first_line;
    if (const int order = a.key.compare(b.key); order != 0) return order < 0;
    return a.id < b.id;
  };
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, matches.size()));
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(count),
                    matches.end(), before);
  std::vector<tembro_core::Song> songs;
  songs.reserve(count);
  TEMBRO_TRY(Statement statement, connection.prepare(song_statement(" WHERE s.id = ?1")));
  for (std::size_t i = 0; i < count; ++i) {
    TEMBRO_TRY_VOID(statement.bind_all(matches[i].id));
    TEMBRO_TRY(std::optional<tembro_core::Song> song, read_first_song(statement));
    if (song) songs.push_back(std::move(*song));
  }
  return songs;
}

} // namespace

StoreResult<std::vector<tembro_core::Song>>
search_songs_by_statement(db::Connection& connection, std::string_view query, std::uint64_t limit) {
  const std::string folded = fold_key(query);
  if (limit == 0 || folded.empty()) return std::vector<tembro_core::Song>{};
  // Every row is read for its key: the unary plus keeps the planner from walking the
  // index of present songs, which would reach the same rows out of order.
  TEMBRO_TRY(Statement statement,
             connection.prepare(song_statement(
                 " WHERE instr(s.search_key, ?1) > 0 AND +s.missing_since IS NULL\n"
                 "         ORDER BY instr(s.search_key, ?1) > instr(s.search_key || char(10), "
                 "char(10)),\n"
                 "         s.search_key, s.id\n"
                 "         LIMIT ?2")));
  const auto bound_limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  TEMBRO_TRY_VOID(statement.bind_all(folded, bound_limit));
  return read_songs(statement);
}

StoreResult<std::vector<tembro_core::Song>>
search_songs(db::Connection& connection, std::string_view query, std::uint64_t limit) {
  // Only a read-only connection keeps the keys: one that writes would not see its own
  // changes in data_version.
  if (!connection.is_read_only()) return search_songs_by_statement(connection, query, limit);
  const std::string folded = fold_key(query);
  if (limit == 0 || folded.empty()) return std::vector<tembro_core::Song>{};
  // The keys follow snapshots that begin with the search; inside a caller's transaction,
  // which began earlier, the statement answers.
  if (!connection.is_autocommit()) return search_songs_by_statement(connection, query, limit);
  // One snapshot for the keys and the rows.
  TEMBRO_TRY(db::Transaction read, connection.begin(db::TransactionKind::Deferred));
  TEMBRO_TRY(std::vector<tembro_core::Song> songs, search_kept_keys(connection, folded, limit));
  TEMBRO_TRY_VOID(read.commit());
  return songs;
}

std::uint64_t search_key_reloads() {
  return thread_search_keys().reloads;
}

StoreResult<std::optional<SongTexts>> lyrics_and_timeline(db::Connection& connection,
                                                          std::int64_t id) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT lyrics, timeline FROM songs WHERE id = ?1"));
  TEMBRO_TRY_VOID(statement.bind_all(id));
  TEMBRO_TRY(const bool row, statement.step());
  if (!row) return std::optional<SongTexts>{};
  SongTexts texts;
  TEMBRO_TRY(texts.lyrics, statement.get<std::optional<std::string>>(0));
  TEMBRO_TRY(texts.timeline, statement.get<std::optional<std::string>>(1));
  return std::optional<SongTexts>(std::move(texts));
}

StoreResult<std::vector<SongFile>> song_files(db::Connection& connection) {
  TEMBRO_TRY(
      Statement statement,
      connection.prepare("SELECT id, file_path, path_key, file_mtime, file_size FROM songs"));
  std::vector<SongFile> files;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    SongFile file;
    TEMBRO_TRY(file.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string path, statement.get<std::string>(1));
    file.file_path = path;
    TEMBRO_TRY(file.path_key, statement.get<std::string>(2));
    TEMBRO_TRY(file.file_mtime, statement.get<std::optional<std::int64_t>>(3));
    TEMBRO_TRY(file.file_size, statement.get<std::optional<std::int64_t>>(4));
    files.push_back(std::move(file));
  }
  return files;
}

StoreResult<std::vector<MissingSong>> missing_songs(db::Connection& connection) {
  TEMBRO_TRY(Statement statement,
             connection.prepare("SELECT id, file_path, missing_since FROM songs WHERE "
                                "missing_since IS NOT NULL ORDER BY missing_since, id"));
  std::vector<MissingSong> songs;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    MissingSong song;
    TEMBRO_TRY(song.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(const std::string path, statement.get<std::string>(1));
    song.file_path = path;
    TEMBRO_TRY(song.missing_since, statement.get<std::int64_t>(2));
    songs.push_back(std::move(song));
  }
  return songs;
}

StoreResult<tembro_core::queue::SongRef> present_song_id(db::Connection& connection,
                                                         const std::filesystem::path& path) {
  TEMBRO_TRY(
      Statement statement,
      connection.prepare("SELECT id FROM songs WHERE path_key = ?1 AND missing_since IS NULL"));
  const std::filesystem::path normal = tembro_library::fs::normal_path(path);
  TEMBRO_TRY_VOID(
      statement.bind_all(tembro_core::paths::path_key(tembro_core::paths::path_text(normal))));
  TEMBRO_TRY(const bool row, statement.step());
  if (!row) return tembro_core::queue::SongRef::external(path);
  TEMBRO_TRY(const std::int64_t id, statement.get<std::int64_t>(0));
  return tembro_core::queue::SongRef::library(id);
}

StoreResult<std::optional<std::int64_t>> song_id_by_path_key(db::Connection& connection,
                                                             std::string_view key) {
  TEMBRO_TRY(Statement statement, connection.prepare("SELECT id FROM songs WHERE path_key = ?1"));
  TEMBRO_TRY_VOID(statement.bind_all(key));
  TEMBRO_TRY(const bool row, statement.step());
  if (!row) return std::optional<std::int64_t>{};
  TEMBRO_TRY(const std::int64_t id, statement.get<std::int64_t>(0));
  return std::optional<std::int64_t>(id);
}

} // namespace tembro_library::store
