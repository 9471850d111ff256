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
StoreResult<std::vector<CategoryRow>> read_rows(Statement& statement, LibraryCategoryKind kind) {
  std::vector<CategoryRow> rows;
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
  // The present songs by folder and album serve every read the songs by folder with
  // missing_since served, which an earlier version added: that one goes, so that writing a
  // song updates no more indexes than before. missing_since, always NULL in it, is there
  // so that the planner reads the index alone.
  return connection.execute_batch(
      "CREATE INDEX IF NOT EXISTS idx_songs_album_present ON songs(album_id, missing_since);\n"
      "CREATE INDEX IF NOT EXISTS idx_songs_present_pairs\n"
      "    ON songs(folder_id, album_id, missing_since) WHERE missing_since IS NULL;\n"
      "DROP INDEX IF EXISTS idx_songs_folder_present;");
}

namespace {

// The present songs of one folder and one album (none for songs without an album).
struct PairCount {
  std::int64_t folder_id = 0;
  std::optional<std::int64_t> album_id;
  std::uint32_t count = 0;
};

// Both card lists count present songs; one pass over the index of present songs counts
// them per folder and album at once. An album's songs mostly share a folder, so there are
// about as many pairs as cards, where counting each list apart read every song twice.
StoreResult<std::vector<PairCount>> present_pairs(db::Connection& connection) {
  constexpr std::string_view kSql =
      "SELECT folder_id, album_id, COUNT(*) FROM songs WHERE missing_since IS NULL\n"
      "         GROUP BY folder_id, album_id ORDER BY folder_id, album_id";
  TEMBRO_TRY(Statement statement, connection.prepare(kSql));
  std::vector<PairCount> pairs;
  for (;;) {
    TEMBRO_TRY(const bool more, statement.step());
    if (!more) break;
    PairCount pair;
    TEMBRO_TRY(pair.folder_id, statement.get<std::int64_t>(0));
    TEMBRO_TRY(pair.album_id, statement.get<std::optional<std::int64_t>>(1));
    TEMBRO_TRY(pair.count, statement.get<std::uint32_t>(2));
    pairs.push_back(pair);
  }
  return pairs;
}

// (id, present songs) by id, for the ids with a present song.
using IdCounts = std::vector<std::pair<std::int64_t, std::uint32_t>>;

IdCounts folder_counts(const std::vector<PairCount>& pairs) {
  IdCounts counts;
  counts.reserve(pairs.size());
  // The pairs come in folder order.
  for (const PairCount& pair : pairs) {
    if (!counts.empty() && counts.back().first == pair.folder_id) {
      counts.back().second += pair.count;
    } else {
      counts.emplace_back(pair.folder_id, pair.count);
    }
  }
  return counts;
}

IdCounts album_counts(const std::vector<PairCount>& pairs) {
  IdCounts counts;
  counts.reserve(pairs.size());
  for (const PairCount& pair : pairs) {
    if (pair.album_id) counts.emplace_back(*pair.album_id, pair.count);
  }
  std::sort(counts.begin(), counts.end());
  IdCounts merged;
  merged.reserve(counts.size());
  for (const auto& [id, count] : counts) {
    if (!merged.empty() && merged.back().first == id) {
      merged.back().second += count;
    } else {
      merged.emplace_back(id, count);
    }
  }
  return merged;
}

// Walks the table's rows in id order beside the counts, also in id order: a row with a
// count is kept with it, one without goes to keep_uncounted, which answers whether it
// shows with a count of 0.
template <class KeepUncounted>
StoreResult<std::vector<CategoryRow>>
rows_with_counts(db::Connection& connection, std::string_view sql, LibraryCategoryKind kind,
                 const IdCounts& counts, KeepUncounted&& keep_uncounted) {
  TEMBRO_TRY(Statement statement, connection.prepare(sql));
  std::vector<CategoryRow> rows;
  rows.reserve(counts.size());
  auto next = counts.begin();
  for (;;) {
    TEMBRO_TRY(const bool more, statement.step());
    if (!more) break;
    TEMBRO_TRY(const std::int64_t id, statement.get<std::int64_t>(0));
    while (next != counts.end() && next->first < id)
      ++next;
    const bool counted = next != counts.end() && next->first == id;
    if (!counted) {
      TEMBRO_TRY(const bool keep, keep_uncounted(id));
      if (!keep) continue;
    }
    CategoryRow row;
    row.kind = kind;
    row.id = id;
    TEMBRO_TRY(row.name, statement.get<std::string>(1));
    if (kind == LibraryCategoryKind::Album) {
      TEMBRO_TRY(row.artist, statement.get<std::optional<std::string>>(2));
    } else {
      TEMBRO_TRY(const std::string path, statement.get<std::string>(2));
      row.path = std::filesystem::path(path);
    }
    row.song_count = counted ? next->second : 0;
    TEMBRO_TRY(row.cover_hash, statement.get<std::optional<std::string>>(3));
    TEMBRO_TRY(row.accent_color, statement.get<std::optional<std::string>>(4));
    rows.push_back(std::move(row));
  }
  return rows;
}

StoreResult<std::vector<CategoryRow>> albums_with(db::Connection& connection,
                                                  const std::vector<PairCount>& pairs) {
  constexpr std::string_view kSql =
      "SELECT a.id, a.name, a.artist, a.cover_hash, c.accent_color\n"
      "         FROM albums a LEFT JOIN covers c ON c.hash = a.cover_hash ORDER BY a.id";
  // Only albums with a present song show.
  return rows_with_counts(connection, kSql, LibraryCategoryKind::Album, album_counts(pairs),
                          [](std::int64_t) -> StoreResult<bool> { return false; });
}

StoreResult<std::vector<CategoryRow>> folders_with(db::Connection& connection,
                                                   const std::vector<PairCount>& pairs) {
  constexpr std::string_view kSql =
      "SELECT f.id, f.name, f.path, f.cover_hash, c.accent_color\n"
      "         FROM folders f LEFT JOIN covers c ON c.hash = f.cover_hash ORDER BY f.id";
  // A folder without a present song shows when it has no song rows at all: the folders
  // of the missing songs, found through the index of missing songs, are read once, and
  // only when such a folder comes.
  std::optional<std::vector<std::int64_t>> with_missing;
  const auto keep_uncounted = [&](std::int64_t id) -> StoreResult<bool> {
    if (!with_missing) {
      TEMBRO_TRY(Statement statement,
                 connection.prepare("SELECT folder_id FROM songs WHERE missing_since IS NOT NULL"));
      with_missing.emplace();
      for (;;) {
        TEMBRO_TRY(const bool more, statement.step());
        if (!more) break;
        TEMBRO_TRY(const std::int64_t folder, statement.get<std::int64_t>(0));
        with_missing->push_back(folder);
      }
      std::sort(with_missing->begin(), with_missing->end());
    }
    return !std::binary_search(with_missing->begin(), with_missing->end(), id);
  };
  return rows_with_counts(connection, kSql, LibraryCategoryKind::Folder, folder_counts(pairs),
                          keep_uncounted);
}

} // namespace

StoreResult<std::vector<CategoryRow>> all_albums(db::Connection& connection) {
  TEMBRO_TRY(const std::vector<PairCount> pairs, present_pairs(connection));
  return albums_with(connection, pairs);
}

StoreResult<std::vector<CategoryRow>> all_folders(db::Connection& connection) {
  TEMBRO_TRY(const std::vector<PairCount> pairs, present_pairs(connection));
  return folders_with(connection, pairs);
}

StoreResult<Categories> categories(db::Connection& connection) {
  TEMBRO_TRY(const std::vector<PairCount> pairs, present_pairs(connection));
  Categories result;
  TEMBRO_TRY(result.albums, albums_with(connection, pairs));
  TEMBRO_TRY(result.folders, folders_with(connection, pairs));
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
