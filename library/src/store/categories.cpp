#include <tembro_library/store/categories.hpp>

#include "util/try.hpp"

#include <tembro_core/paths/paths.hpp>
#include <tembro_library/store/fold.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tembro_library::store {
namespace {

using db::Statement;

// Column 2 is the album's artist, the folder's path or the playlist's colour; the covers
// come in columns 4 and 5 for albums and folders only.
StoreResult<std::vector<CategoryRow>> read_rows(Statement& statement, LibraryCategoryKind kind,
                                                std::size_t expected = 0) {
  std::vector<CategoryRow> rows;
  rows.reserve(expected);
  for (;;) {
    TEMBRO_TRY(const bool more, statement.step());
    if (!more) break;
    CategoryRow row;
    row.kind = kind;
    TEMBRO_TRY(row.id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(row.name, statement.get<std::string>(1));
    switch (kind) {
    case LibraryCategoryKind::Album: {
      TEMBRO_TRY(row.artist, statement.get<std::optional<std::string>>(2));
      break;
    }
    case LibraryCategoryKind::Folder: {
      TEMBRO_TRY(const std::string path, statement.get<std::string>(2));
      row.path = std::filesystem::path(path);
      break;
    }
    case LibraryCategoryKind::Playlist: {
      TEMBRO_TRY(row.color, statement.get<std::string>(2));
      break;
    }
    }
    TEMBRO_TRY(row.song_count, statement.get<std::uint32_t>(3));
    if (kind != LibraryCategoryKind::Playlist) {
      TEMBRO_TRY(row.cover_hash, statement.get<std::optional<std::string>>(4));
      TEMBRO_TRY(row.accent_color, statement.get<std::optional<std::string>>(5));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

StoreResult<std::vector<CategoryRow>> run_list(db::Connection& connection, std::string_view sql,
                                               std::optional<std::int64_t> id,
                                               LibraryCategoryKind kind) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  TEMBRO_TRY_VOID(statement.bind_all(id));
  return read_rows(statement, kind);
}

StoreResult<std::vector<std::string>> read_texts(db::Connection& connection, std::string_view sql) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  std::vector<std::string> texts;
  for (;;) {
    TEMBRO_TRY(const bool row, statement.step());
    if (!row) break;
    TEMBRO_TRY(std::string text, statement.get<std::string>(0));
    texts.push_back(std::move(text));
  }
  return texts;
}

} // namespace

StoreResult<std::vector<CategoryRow>> albums(db::Connection& connection,
                                             std::optional<std::int64_t> id) {
  // Without an id the inner join keeps only albums with a present song; with one the
  // album comes back even when it has none.
  static const std::string kAll = fmt::format(
      "SELECT a.id, a.name, a.artist, COUNT(s.id), a.cover_hash, c.accent_color\n"
      "         FROM albums a {} JOIN songs s ON s.album_id = a.id AND s.missing_since IS NULL "
      "LEFT JOIN covers c ON c.hash = a.cover_hash\n"
      "         WHERE {} GROUP BY a.id",
      "INNER", "?1 IS NULL");
  static const std::string kOne = fmt::format(
      "SELECT a.id, a.name, a.artist, COUNT(s.id), a.cover_hash, c.accent_color\n"
      "         FROM albums a {} JOIN songs s ON s.album_id = a.id AND s.missing_since IS NULL "
      "LEFT JOIN covers c ON c.hash = a.cover_hash\n"
      "         WHERE {} GROUP BY a.id",
      "LEFT", "a.id = ?1");
  return run_list(connection, id ? kOne : kAll, id, LibraryCategoryKind::Album);
}

StoreResult<std::vector<CategoryRow>> folders(db::Connection& connection,
                                              std::optional<std::int64_t> id) {
  constexpr std::string_view kSql =
      "SELECT f.id, f.name, f.path, COUNT(s.id), f.cover_hash, c.accent_color\n"
      "         FROM folders f LEFT JOIN songs s ON s.folder_id = f.id AND s.missing_since IS "
      "NULL\n"
      "             LEFT JOIN covers c ON c.hash = f.cover_hash\n"
      "         WHERE ?1 IS NULL OR f.id = ?1 GROUP BY f.id\n"
      "         HAVING ?1 IS NOT NULL OR COUNT(s.id) > 0\n"
      "             OR NOT EXISTS (SELECT 1 FROM songs gone WHERE gone.folder_id = f.id)";
  return run_list(connection, kSql, id, LibraryCategoryKind::Folder);
}

StoreResult<std::vector<CategoryRow>> playlists(db::Connection& connection,
                                                std::optional<std::int64_t> id) {
  constexpr std::string_view kSql =
      "SELECT p.id, p.name, p.color, COUNT(s.id)\n"
      "         FROM playlists p LEFT JOIN playlist_songs ps ON ps.playlist_id = p.id\n"
      "             LEFT JOIN songs s ON s.id = ps.song_id AND s.missing_since IS NULL\n"
      "         WHERE ?1 IS NULL OR p.id = ?1 GROUP BY p.id";
  return run_list(connection, kSql, id, LibraryCategoryKind::Playlist);
}

StoreResult<std::optional<CategoryRow>> category(db::Connection& connection,
                                                 LibraryCategoryKind kind, std::int64_t id) {
  StoreResult<std::vector<CategoryRow>> rows = [&] {
    switch (kind) {
    case LibraryCategoryKind::Album:
      return albums(connection, id);
    case LibraryCategoryKind::Folder:
      return folders(connection, id);
    case LibraryCategoryKind::Playlist:
      return playlists(connection, id);
    }
    return playlists(connection, id);
  }();
  if (!rows) return tl::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::optional<CategoryRow>{};
  return std::optional<CategoryRow>(std::move(rows->front()));
}

db::SqliteResult<void> add_read_indexes(db::Connection& connection) {
  return connection.execute_batch(
      "CREATE INDEX IF NOT EXISTS idx_songs_album_present ON songs(album_id, missing_since);\n"
      "CREATE INDEX IF NOT EXISTS idx_songs_folder_present ON songs(folder_id, missing_since);");
}

namespace {

// At least the rows of a whole-table list: counted first, its rows land in one buffer
// that is the right size, rather than in a run of doubling ones whose fresh pages each
// cost a fault.
StoreResult<std::size_t> row_bound(db::Connection& connection, std::string_view sql) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  TEMBRO_TRY(const bool row, statement.step());
  if (!row) return std::size_t{0};
  TEMBRO_TRY(const std::int64_t count, statement.get<std::int64_t>(0));
  return static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
}

} // namespace

StoreResult<std::vector<CategoryRow>> all_albums(db::Connection& connection) {
  // The counts come from the index alone; only albums with a present song are joined.
  constexpr std::string_view kSql =
      "SELECT a.id, a.name, a.artist, n.count, a.cover_hash, c.accent_color\n"
      "         FROM (SELECT album_id, COUNT(*) AS count FROM songs\n"
      "               WHERE album_id IS NOT NULL AND missing_since IS NULL GROUP BY album_id) n\n"
      "             JOIN albums a ON a.id = n.album_id\n"
      "             LEFT JOIN covers c ON c.hash = a.cover_hash\n"
      "         ORDER BY a.id";
  TEMBRO_TRY(const std::size_t bound, row_bound(connection, "SELECT COUNT(*) FROM albums"));
  TEMBRO_TRY(Statement statement, connection.prepare(kSql));
  return read_rows(statement, LibraryCategoryKind::Album, bound);
}

StoreResult<std::vector<CategoryRow>> all_folders(db::Connection& connection) {
  // A folder shows with a present song, or with no song rows at all.
  constexpr std::string_view kSql =
      "SELECT f.id, f.name, f.path, COALESCE(n.count, 0), f.cover_hash, c.accent_color\n"
      "         FROM folders f\n"
      "             LEFT JOIN (SELECT folder_id, COUNT(*) AS count FROM songs\n"
      "                        WHERE missing_since IS NULL GROUP BY folder_id) n\n"
      "                 ON n.folder_id = f.id\n"
      "             LEFT JOIN covers c ON c.hash = f.cover_hash\n"
      "         WHERE n.count IS NOT NULL\n"
      "             OR NOT EXISTS (SELECT 1 FROM songs gone WHERE gone.folder_id = f.id)\n"
      "         ORDER BY f.id";
  TEMBRO_TRY(const std::size_t bound, row_bound(connection, "SELECT COUNT(*) FROM folders"));
  TEMBRO_TRY(Statement statement, connection.prepare(kSql));
  return read_rows(statement, LibraryCategoryKind::Folder, bound);
}

StoreResult<Categories> categories(db::Connection& connection) {
  Categories result;
  TEMBRO_TRY(result.albums, all_albums(connection));
  TEMBRO_TRY(result.folders, all_folders(connection));
  sort_by_name(result.albums);
  sort_by_name(result.folders);
  return result;
}

void sort_by_name(std::vector<CategoryRow>& rows) {
  if (rows.size() < 2) return;
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const CategoryRow& row : rows)
    keys.push_back(fold_key(row.name));
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Byte order of UTF-8 is code point order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // The rows move into their places in the same buffer, cycle by cycle: a second buffer
  // of rows would be fresh memory to fault in.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    CategoryRow held = std::move(rows[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      rows[at] = std::move(rows[from]);
      order[at] = at;
      at = from;
    }
    rows[at] = std::move(held);
    order[at] = at;
  }
}

StoreResult<std::vector<std::string>> root_paths(db::Connection& connection) {
  return read_texts(connection, "SELECT path FROM watched_roots ORDER BY path");
}

StoreResult<std::vector<std::filesystem::path>> roots(db::Connection& connection) {
  TEMBRO_TRY(const std::vector<std::string> stored, root_paths(connection));
  std::vector<std::string> kept;
  for (const std::string& root : stored) {
    const bool covered = std::any_of(kept.begin(), kept.end(), [&](const std::string& outer) {
      return tembro_core::paths::is_under(root, outer);
    });
    if (covered) continue;
    std::erase_if(
        kept, [&](const std::string& inner) { return tembro_core::paths::is_under(inner, root); });
    kept.push_back(root);
  }
  return std::vector<std::filesystem::path>(kept.begin(), kept.end());
}

StoreResult<std::vector<std::string>> excluded_keys(db::Connection& connection) {
  return read_texts(connection, "SELECT path_key FROM excluded_paths");
}

} // namespace tembro_library::store
