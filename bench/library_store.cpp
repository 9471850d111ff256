// The library store against bare SQLite: 100 000 scanned songs upserted through the
// writer thread in requests of 100 (as the indexer sends them), then the category lists
// and a search on that library through the reader thread. Each figure is printed beside
// the same statements run with bare sqlite3 calls on statements prepared once, and the
// ratio of the two. Aims: the upsert path within 1.5 times the bare loop; the album and
// folder cards together under 50 ms, measured on two shapes of library (1 000 folders of
// 100 songs, and 8 334 folders of 12, as albums come); a search of 50 results under
// 10 ms, and so the first search after a commit. Writing songs that each have a folder of
// their own runs at 10 000 songs a second or more when the library nears its full size.
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/fold.hpp>
#include <tembro_library/store/songs.hpp>

#include <tembro_core/paths/paths.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
namespace migrate = tembro_library::db::migrate;

// --songs=N makes the library smaller (the test run's quick pass).
int g_songs = 100'000;
// One request to the writer and one transaction of the bare loop both hold this many songs. The
// two sides have to share the value, because the cost of a commit is spread over the songs in it
// and the ratio would otherwise compare different work.
constexpr int kBatch = 100;
constexpr int kSongsPerFolder = 100;
constexpr int kSongsPerAlbum = 12;
// The writing rate of BM_UpsertFolderEach's last quarter, for the summary.
double g_folder_each_rate = 0;

// mkdtemp writes the new name over the six X's in place, so it needs the string's own writable
// buffer. The caller owns the folder and has to remove it.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tembro-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

// Everything about a song follows from its index, so two runs of the same size write the same
// library. With 100 songs per folder, song 1234 gets "/music/artist 1/album 12/034 track.mp3", the
// title "Biển Night 1234", the album "Album 102" and track number 35. The list has g_songs
// entries, so the command line must be read before the first call.
std::vector<store::ScannedSong> make_songs(int songs_per_folder) {
  static const char* const kWords[] = {"Tình",  "Yêu",  "Love", "Đêm",   "Rain", "Mưa",
                                       "Night", "Ngày", "Song", "Heart", "Biển", "Sky"};
  std::vector<store::ScannedSong> songs;
  songs.reserve(g_songs);
  for (int i = 0; i < g_songs; ++i) {
    store::ScannedSong song;
    song.path = fmt::format("/music/artist {}/album {}/{:03} track.mp3", i / 1000,
                            i / songs_per_folder, i % songs_per_folder);
    // The word pairs repeat after 144 songs. "Mưa Love" starts the titles of songs 29, 173, 317
    // and so on, which is 695 titles among 100 000, so the searches for it have far more matches
    // than their limit of 50.
    song.title = fmt::format("{} {} {}", kWords[i % 12], kWords[(i / 12) % 12], i);
    song.artist = fmt::format("Artist {}", i / 1000);
    // The album tag goes by kSongsPerAlbum whatever the folder shape, so a folder of 100 songs
    // spans several albums.
    song.album = fmt::format("Album {}", i / kSongsPerAlbum);
    song.album_artist = song.artist;
    song.track_no = static_cast<std::uint32_t>(i % kSongsPerFolder + 1);
    song.duration = 180.0 + i % 120;
    song.modified = 1'700'000'000'000 + i;
    song.size = 4'000'000 + static_cast<std::uint64_t>(i);
    songs.push_back(std::move(song));
  }
  return songs;
}

// Built on the first call from the value g_songs has then, and shared afterwards. Benchmarks that
// hand songs to the writer copy them out, because this list has to stay whole for the next one.
const std::vector<store::ScannedSong>& songs() {
  static const std::vector<store::ScannedSong> kAll = make_songs(kSongsPerFolder);
  return kAll;
}

// ---------------------------------------------------------------------------------------
// The same statements with bare sqlite3 calls

struct Bare {
  sqlite3* db = nullptr;
  // Keyed by the SQL text. A statement is prepared the first time its text is asked for and is
  // kept until the connection goes.
  std::map<std::string, sqlite3_stmt*> statements;

  explicit Bare(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db, 0x8046, nullptr) != SQLITE_OK) {
      throw std::runtime_error("bare open");
    }
  }
  // The statements go first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements, and would leave it open.
  ~Bare() {
    for (auto& [sql, statement] : statements)
      sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  // The reference points into the map, so preparing through it fills the cache entry. The reset
  // makes a statement left in mid-use ready for binding again, but it doesn't clear old bindings:
  // a caller has to bind each parameter anew, or rely on one that was never bound being NULL.
  sqlite3_stmt* get(const char* sql) {
    auto& statement = statements[sql];
    if (!statement && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_reset(statement);
    return statement;
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
  }
};

// An absent value is stored as NULL, not as an empty string. SQLITE_TRANSIENT makes SQLite copy
// the text during the call, so callers may pass temporaries such as the result of
// filename().string().
void bind_text(sqlite3_stmt* s, int i, const std::optional<std::string>& text) {
  if (text) {
    sqlite3_bind_text(s, i, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(s, i);
  }
}

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A song whose path_key is already stored keeps its row and id. New lyrics or a new timeline
// replace the stored ones only when they are neither NULL nor empty; the other listed columns are
// overwritten, and missing_since is cleared, so a song that was gone counts as present again.
// RETURNING gives the id for an insert and an update alike.
constexpr const char* kBareUpsertSong =
    "INSERT INTO songs (title, artist, album_artist, album_id, folder_id, file_path, path_key, "
    "filename, duration, track_no, disc_no, lyrics, timeline, cover_hash, file_mtime, file_size, "
    "search_key, tags_read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14, ?15, ?16, ?17, ?18) ON CONFLICT(path_key) DO UPDATE SET title = excluded.title, artist "
    "= excluded.artist, album_artist = excluded.album_artist, album_id = excluded.album_id, "
    "folder_id = excluded.folder_id, file_path = excluded.file_path, filename = "
    "excluded.filename, duration = excluded.duration, track_no = excluded.track_no, disc_no = "
    "excluded.disc_no, lyrics = COALESCE(NULLIF(excluded.lyrics, ''), songs.lyrics), timeline = "
    "COALESCE(NULLIF(excluded.timeline, ''), songs.timeline), cover_hash = excluded.cover_hash, "
    "file_mtime = excluded.file_mtime, file_size = excluded.file_size, search_key = "
    "excluded.search_key, tags_read_at = excluded.tags_read_at, missing_since = NULL RETURNING id";

// One song, step for step as the store's upsert runs it.
void bare_upsert(Bare& bare, const store::ScannedSong& song,
                 std::unordered_map<std::string, std::int64_t>& folders) {
  // The folder id is sought in three places: the batch's own map, the folders table, and last a
  // new row. With 100 songs to a folder and 100 to a batch, the first song pays for the SELECT and
  // the INSERT and the other 99 find the id in the map.
  const std::string folder_text = song.path.parent_path().string();
  std::int64_t folder_id;
  if (auto cached = folders.find(folder_text); cached != folders.end()) {
    folder_id = cached->second;
  } else {
    // Zero stands for "not found", since the ids SQLite hands out by itself start at 1.
    folder_id = 0;
    const std::string key = tembro_core::paths::path_key(folder_text);
    sqlite3_stmt* find =
        bare.get("SELECT id FROM folders WHERE path_key = ?1 ORDER BY id LIMIT 1");
    bind_text(find, 1, key);
    if (sqlite3_step(find) == SQLITE_ROW) folder_id = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
    if (folder_id == 0) {
      sqlite3_stmt* insert = bare.get("INSERT INTO folders (name, path) VALUES (?1, ?2)");
      bind_text(insert, 1, song.path.parent_path().filename().string());
      bind_text(insert, 2, folder_text);
      sqlite3_step(insert);
      // This has to be read before the album insert below, because a later insert on the same
      // connection can change the value.
      folder_id = sqlite3_last_insert_rowid(bare.db);
    }
    folders.emplace(folder_text, folder_id);
  }
  // The conflict branch does an update, not DO NOTHING, because RETURNING gives no row for a
  // skipped insert and the album id would be lost. COALESCE keeps an artist that is already stored
  // and fills it in only where it was NULL.
  sqlite3_stmt* album = bare.get(
      "INSERT INTO albums (name, group_key, artist) VALUES (?1, ?2, ?3) ON CONFLICT(name, "
      "group_key) DO UPDATE SET artist = COALESCE(albums.artist, excluded.artist) RETURNING id");
  bind_text(album, 1, *song.album);
  bind_text(album, 2, store::fold_key(*song.album_artist));
  bind_text(album, 3, song.album_artist);
  sqlite3_step(album);
  const std::int64_t album_id = sqlite3_column_int64(album, 0);
  sqlite3_reset(album);

  // The name is read back by id as a step of its own, so its cost counts in the bare figure too.
  // The text is copied into album_name before the reset, which ends the life of the pointer SQLite
  // returned.
  sqlite3_stmt* name = bare.get("SELECT name FROM albums WHERE id = ?1");
  sqlite3_bind_int64(name, 1, album_id);
  std::optional<std::string> album_name;
  if (sqlite3_step(name) == SQLITE_ROW) {
    album_name = reinterpret_cast<const char*>(sqlite3_column_text(name, 0));
  }
  sqlite3_reset(name);
  const std::string file_path = song.path.string();
  const std::string key = tembro_core::paths::path_key(file_path);
  const std::string filename = song.path.filename().string();
  const std::string search_key =
      store::song_search_key(song.title, song.artist, album_name, filename);
  // Nothing below depends on the answer, as the upsert settles inserts and updates by itself. The
  // lookup is run for its cost, and DoNotOptimize keeps the result in use.
  sqlite3_stmt* exists = bare.get("SELECT id FROM songs WHERE path_key = ?1");
  bind_text(exists, 1, key);
  benchmark::DoNotOptimize(sqlite3_step(exists));
  sqlite3_reset(exists);

  sqlite3_stmt* upsert = bare.get(kBareUpsertSong);
  bind_text(upsert, 1, song.title);
  bind_text(upsert, 2, song.artist);
  bind_text(upsert, 3, song.album_artist);
  sqlite3_bind_int64(upsert, 4, album_id);
  sqlite3_bind_int64(upsert, 5, folder_id);
  bind_text(upsert, 6, file_path);
  bind_text(upsert, 7, key);
  bind_text(upsert, 8, filename);
  sqlite3_bind_double(upsert, 9, song.duration);
  // The track number is dereferenced without a check, as the album and album artist are above.
  // That holds because make_songs sets all three for each song; a list from elsewhere would have
  // to do the same.
  sqlite3_bind_int64(upsert, 10, *song.track_no);
  // Parameters 11 to 14 are the disc number, lyrics, timeline and cover hash, which make_songs
  // leaves unset. On a conflict the NULL lyrics and timeline leave the stored ones as they are,
  // while the disc number and cover hash become NULL.
  sqlite3_bind_null(upsert, 11);
  sqlite3_bind_null(upsert, 12);
  sqlite3_bind_null(upsert, 13);
  sqlite3_bind_null(upsert, 14);
  sqlite3_bind_int64(upsert, 15, song.modified);
  sqlite3_bind_int64(upsert, 16, static_cast<std::int64_t>(song.size));
  bind_text(upsert, 17, search_key);
  sqlite3_bind_int64(upsert, 18, 1);
  // Because of RETURNING, success shows as a row and not as SQLITE_DONE. SQLite has made the whole
  // change by the time that first row comes back, so one step is enough. The reset must follow,
  // since a write statement still in progress would make the batch's COMMIT fail.
  if (sqlite3_step(upsert) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(bare.db));
  sqlite3_reset(upsert);
}

// ---------------------------------------------------------------------------------------
// Benchmarks

void BM_UpsertThroughWriter(benchmark::State& state) {
  // Each iteration fills a new, empty library; opening and closing it stay off the clock. The loop
  // waits for the reply to one request before it sends the next, so the time is that of full round
  // trips and no queue builds up. Waiting for the close comes before remove_all, so the files
  // aren't deleted under a library still at work.
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = make_temp_dir();
    auto library = actor::Library::open(dir / "library.db", std::nullopt, nullptr).value();
    (void)actor::reply_blocking(library.roots()); // opened
    state.ResumeTiming();
    const auto& all = songs();
    for (std::size_t at = 0; at < all.size(); at += kBatch) {
      // The end is clamped to the list, so 250 songs go out as batches of 100, 100 and 50. The
      // request takes its songs by move, which is why they are copied out of the shared list
      // first.
      std::vector<store::ScannedSong> batch(all.begin() + at,
                                            all.begin() + std::min(all.size(), at + kBatch));
      auto counts =
          actor::reply_blocking(library.send(actor::jobs::index_batch({}, std::move(batch))));
      if (!counts) throw std::runtime_error(counts.error().message());
    }
    state.PauseTiming();
    library.close().wait_blocking();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_songs);
}

// The library's own opener creates the schema and its connection is closed before the bare one
// opens. The clock runs inside the life of Bare: preparing the statements on first use is timed,
// while opening the connection and finalizing are not.
void BM_UpsertBareSqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = make_temp_dir();
    { (void)migrate::open_or_create(dir / "library.db").value(); }
    {
      Bare bare(dir / "library.db");
      // sqlite3_exec needs text that ends in a zero byte, hence the std::string; the temporary
      // lives until exec has returned.
      bare.exec(std::string(tembro_library::db::PRAGMA_BATCH).c_str());
      state.ResumeTiming();
      const auto& all = songs();
      for (std::size_t at = 0; at < all.size(); at += kBatch) {
        // Each batch is one transaction, as one writer request is.
        bare.exec("BEGIN IMMEDIATE");
        // The map lasts for one transaction. A folder stored by an earlier batch is found again
        // through the SELECT on path_key.
        std::unordered_map<std::string, std::int64_t> folders;
        for (std::size_t i = at; i < std::min(all.size(), at + kBatch); ++i) {
          bare_upsert(bare, all[i], folders);
        }
        bare.exec("COMMIT");
      }
      state.PauseTiming();
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_songs);
}

// Songs each in a folder of their own (as the palette benchmark's library), written
// through the writer in requests of 100: every request adds 100 folders, so a folder
// lookup that read every stored folder would slow the writing as the library grows. The
// counter is the rate of the last quarter, when the library is nearly at its full size.
void BM_UpsertFolderEach(benchmark::State& state) {
  // With one song per folder the index becomes the folder number and the file number stays 0: song
  // 57 is "/music/artist 0/album 57/000 track.mp3".
  static const std::vector<store::ScannedSong> kAll = make_songs(1);
  double last_quarter_rate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = make_temp_dir();
    auto library = actor::Library::open(dir / "library.db", std::nullopt, nullptr).value();
    (void)actor::reply_blocking(library.roots()); // opened
    state.ResumeTiming();
    const std::size_t quarter = kAll.size() - kAll.size() / 4;
    auto quarter_start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kAll.size(); at += kBatch) {
      // The start of the last quarter is rounded down to a batch boundary, because "at" takes only
      // multiples of kBatch and would otherwise step past it. For 1 010 songs the quarter starts
      // at 758, the clock restarts at 700, and the rate below counts the same 310 songs.
      if (at == quarter - quarter % kBatch) quarter_start = std::chrono::steady_clock::now();
      std::vector<store::ScannedSong> batch(kAll.begin() + at,
                                            kAll.begin() + std::min(kAll.size(), at + kBatch));
      auto counts =
          actor::reply_blocking(library.send(actor::jobs::index_batch({}, std::move(batch))));
      if (!counts) throw std::runtime_error(counts.error().message());
    }
    const std::chrono::duration<double> last =
        std::chrono::steady_clock::now() - quarter_start;
    last_quarter_rate =
        static_cast<double>(kAll.size() - (quarter - quarter % kBatch)) / last.count();
    state.PauseTiming();
    library.close().wait_blocking();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_songs);
  state.counters["last_quarter_songs_per_s"] = last_quarter_rate;
  g_folder_each_rate = last_quarter_rate;
}

// A library of g_songs songs in folders of songs_per_folder, built once for the read
// benchmarks.
struct ReadLibrary {
  // dir has to stay declared before library: members are initialized in the order of declaration,
  // and the library opens its file inside dir.
  std::filesystem::path dir = make_temp_dir();
  actor::Library library = actor::Library::open(dir / "library.db", std::nullopt, nullptr).value();
  explicit ReadLibrary(int songs_per_folder) {
    const std::vector<store::ScannedSong> all =
        songs_per_folder == kSongsPerFolder ? songs() : make_songs(songs_per_folder);
    for (std::size_t at = 0; at < all.size(); at += kBatch) {
      std::vector<store::ScannedSong> batch(all.begin() + at,
                                            all.begin() + std::min(all.size(), at + kBatch));
      (void)actor::reply_blocking(library.send(actor::jobs::index_batch({}, std::move(batch))));
    }
  }
};

std::map<int, ReadLibrary*> g_read_libraries;

ReadLibrary& read_library(int songs_per_folder = kSongsPerFolder) {
  // A new key starts as a null pointer, and the library is built on that first request. The
  // benchmark framework may call a function several times while it settles the iteration count,
  // and those calls then share one library. Callers fetch it before their timing loop, so building
  // it isn't measured.
  ReadLibrary*& library = g_read_libraries[songs_per_folder];
  if (!library) library = new ReadLibrary(songs_per_folder);
  return *library;
}

// Call this only when the benchmarks are over, since they hold references into these libraries.
void finish_read_library() {
  for (auto& [shape, library] : g_read_libraries) {
    library->library.close().wait_blocking();
    std::filesystem::remove_all(library->dir);
    delete library;
  }
  g_read_libraries.clear();
}

// The clock belongs to the calling thread, so both readings of a difference have to be taken on
// the same thread. 2 s and 500 000 000 ns give 2500 ms.
double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Page faults of the calling thread so far: on a virtual machine each costs many
// microseconds, so fresh memory shows in the figures.
long thread_page_faults() {
  rusage use{};
  ::getrusage(RUSAGE_THREAD, &use);
  return use.ru_minflt + use.ru_majflt;
}

// The reader's own CPU time is counted beside the real time: on a loaded machine the
// real time also holds the waits for a core.
void BM_CategoriesThroughReader(benchmark::State& state) {
  auto& library = read_library(static_cast<int>(state.range(0))).library;
  double reader_ms = 0;
  double reader_faults = 0;
  for (auto _ : state) {
    // The lambda runs on the reader thread, so the two readings around store::categories cover
    // that thread alone. It adds to locals of this function by reference; that works because
    // reply_blocking holds this thread until the answer is there.
    auto categories = actor::reply_blocking(library.read([&](auto& connection) {
      const double start = thread_cpu_ms();
      const long faults = thread_page_faults();
      auto read = store::categories(connection);
      reader_ms += thread_cpu_ms() - start;
      reader_faults += static_cast<double>(thread_page_faults() - faults);
      if (!read)
        return tembro_library::LibraryResult<store::Categories>(tl::unexpected(read.error()));
      return tembro_library::LibraryResult<store::Categories>(std::move(*read));
    }));
    if (!categories) throw std::runtime_error(categories.error().message());
    benchmark::DoNotOptimize(categories->albums.size());
  }
  state.counters["reader_cpu_ms"] =
      benchmark::Counter(reader_ms / static_cast<double>(state.iterations()));
  state.counters["reader_faults"] =
      benchmark::Counter(reader_faults / static_cast<double>(state.iterations()));
}

// Both category queries return the same six columns, and only the third differs: a path for
// folders, an artist for albums. NULL in the third, fifth or sixth column leaves the field unset.
// The texts are copied, as SQLite's pointers last only until the next step.
void read_rows(sqlite3_stmt* statement, std::vector<store::CategoryRow>& rows, bool folder) {
  while (sqlite3_step(statement) == SQLITE_ROW) {
    store::CategoryRow row;
    row.id = sqlite3_column_int64(statement, 0);
    row.name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (const auto* text = sqlite3_column_text(statement, 2)) {
      if (folder) {
        row.path = std::filesystem::path(reinterpret_cast<const char*>(text));
      } else {
        row.artist = reinterpret_cast<const char*>(text);
      }
    }
    row.song_count = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 3));
    if (const auto* text = sqlite3_column_text(statement, 4)) {
      row.cover_hash = reinterpret_cast<const char*>(text);
    }
    if (const auto* text = sqlite3_column_text(statement, 5)) {
      row.accent_color = reinterpret_cast<const char*>(text);
    }
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
}

void BM_CategoriesBareSqlite(benchmark::State& state) {
  Bare bare(read_library(static_cast<int>(state.range(0))).dir / "library.db");
  for (auto _ : state) {
    std::vector<store::CategoryRow> albums, folders;
    // Parameter 1 is never bound and so is NULL, which makes "?1 IS NULL" true and selects the
    // whole list in both queries. The inner join leaves out albums without a present song.
    sqlite3_stmt* a = bare.get(
        "SELECT a.id, a.name, a.artist, COUNT(s.id), a.cover_hash, c.accent_color FROM albums a "
        "INNER JOIN songs s ON s.album_id = a.id AND s.missing_since IS NULL LEFT JOIN covers c "
        "ON c.hash = a.cover_hash WHERE ?1 IS NULL GROUP BY a.id");
    read_rows(a, albums, false);
    // The test on missing_since stands in the join so that a folder without present songs still
    // yields a row with count 0. HAVING then decides: a folder with no song rows at all stays,
    // while one whose three songs are all missing is dropped.
    sqlite3_stmt* f = bare.get(
        "SELECT f.id, f.name, f.path, COUNT(s.id), f.cover_hash, c.accent_color FROM folders f "
        "LEFT JOIN songs s ON s.folder_id = f.id AND s.missing_since IS NULL LEFT JOIN covers c "
        "ON c.hash = f.cover_hash WHERE ?1 IS NULL OR f.id = ?1 GROUP BY f.id HAVING ?1 IS NOT "
        "NULL OR COUNT(s.id) > 0 OR NOT EXISTS (SELECT 1 FROM songs gone WHERE gone.folder_id = "
        "f.id)");
    read_rows(f, folders, true);
    // Neither query has an ORDER BY, so the sorting is done here, inside the timed loop.
    store::sort_by_name(albums);
    store::sort_by_name(folders);
    benchmark::DoNotOptimize(albums.size());
  }
}

void BM_SearchThroughReader(benchmark::State& state) {
  auto& library = read_library().library;
  for (auto _ : state) {
    auto found = actor::reply_blocking(library.read([](tembro_library::db::Connection& connection) {
      auto songs = store::search_songs(connection, "Mưa Love", 50);
      if (!songs) return tembro_library::LibraryResult<std::size_t>(tl::unexpected(songs.error()));
      return tembro_library::LibraryResult<std::size_t>(songs->size());
    }));
    if (!found) throw std::runtime_error(found.error().message());
    benchmark::DoNotOptimize(*found);
  }
}

// The first search after another connection committed: the reader loads the search keys
// again before it scans them. Each commit is one song stored again through the writer.
void BM_SearchAfterAChange(benchmark::State& state) {
  auto& library = read_library().library;
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The modulo starts again at the first song when the library has fewer songs than there are
    // iterations. The clock resumes after the writer's reply, so the commit itself isn't in the
    // figure.
    std::vector<store::ScannedSong> one{songs()[next++ % songs().size()]};
    auto counts = actor::reply_blocking(library.send(actor::jobs::index_batch({}, std::move(one))));
    if (!counts) throw std::runtime_error(counts.error().message());
    state.ResumeTiming();
    auto found = actor::reply_blocking(library.read([](tembro_library::db::Connection& connection) {
      auto songs = store::search_songs(connection, "Mưa Love", 50);
      if (!songs) return tembro_library::LibraryResult<std::size_t>(tl::unexpected(songs.error()));
      return tembro_library::LibraryResult<std::size_t>(songs->size());
    }));
    if (!found) throw std::runtime_error(found.error().message());
    benchmark::DoNotOptimize(*found);
  }
}

void BM_SearchBareSqlite(benchmark::State& state) {
  Bare bare(read_library().dir / "library.db");
  // SONG_COLUMNS has to bring the FROM clause and the alias s with it. The first sort term is 0
  // when the match starts before the key's first line break and 1 after it; the appended char(10)
  // gives a key without one a break to find. In "rain", break, "sky", a search for "rain" compares
  // 1 > 5 and comes first, and "sky" compares 6 > 5 and comes later.
  const std::string sql = fmt::format(
      "SELECT {} WHERE instr(s.search_key, ?1) > 0 AND s.missing_since IS NULL ORDER BY "
      "instr(s.search_key, ?1) > instr(s.search_key || char(10), char(10)), s.search_key, s.id "
      "LIMIT ?2",
      store::SONG_COLUMNS);
  for (auto _ : state) {
    sqlite3_stmt* search = bare.get(sql.c_str());
    // The stored keys are folded and instr compares exactly, so the query needs the same folding.
    bind_text(search, 1, store::fold_key("Mưa Love"));
    sqlite3_bind_int64(search, 2, 50);
    std::size_t count = 0;
    while (sqlite3_step(search) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(search, 1));
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
}

// Real time is needed because the work happens on another thread, whose CPU time the main thread's
// figure would miss. Iterations and UseRealTime also become part of the reported name
// ("/iterations:1/real_time"), and main looks results up by it: another iteration count here needs
// a matching lookup there.
BENCHMARK(BM_UpsertThroughWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpsertBareSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpsertFolderEach)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the songs per folder.
BENCHMARK(BM_CategoriesThroughReader)
    ->Arg(kSongsPerFolder)
    ->Arg(kSongsPerAlbum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CategoriesBareSqlite)
    ->Arg(kSongsPerFolder)
    ->Arg(kSongsPerAlbum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchAfterAChange)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchBareSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The reported time is in the run's own unit and the multiplier is that unit's count per
      // second. 2 500 microseconds give 2 500 * 1 000 / 1 000 000 = 2.5 ms. A name reported again
      // replaces the earlier value.
      milliseconds[run.benchmark_name()] =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
};

std::string load_average() {
  double loads[3] = {};
  if (getloadavg(loads, 3) != 3) return "unknown";
  return fmt::format("{:.1f} {:.1f} {:.1f}", loads[0], loads[1], loads[2]);
}

// Takes --songs=N out of the arguments.
void take_counts(int& argc, char** argv) {
  // The arguments are closed up in place. kept can't pass i, so no argument is overwritten before
  // it is read. With "--songs=2000" first and a filter second, the filter moves to argv[1] and
  // argc becomes 2.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--songs=")) {
      g_songs = std::stoi(std::string(arg.substr(8)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

} // namespace

int main(int argc, char** argv) {
  take_counts(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  finish_read_library();
  // Prints one summary line, or nothing when either benchmark has no result, as after a filter. An
  // aim of 0 means that none is printed. The aims are for the reader of the output: missing one
  // doesn't change the exit status.
  const auto ratio = [&](const char* label, const char* ours, const char* bare, double aim_ratio,
                         double aim_ms) {
    const auto o = reporter.milliseconds.find(std::string(ours) + "/iterations:1/real_time");
    const auto o20 = reporter.milliseconds.find(std::string(ours) + "/iterations:20/real_time");
    const auto o2 = reporter.milliseconds.find(std::string(ours) + "/real_time");
    const auto b = reporter.milliseconds.find(std::string(bare) + "/iterations:1/real_time");
    const auto b2 = reporter.milliseconds.find(std::string(bare) + "/real_time");
    const auto end = reporter.milliseconds.end();
    const double ours_ms = o != end     ? o->second
                           : o20 != end ? o20->second
                           : o2 != end  ? o2->second
                                        : -1;
    const double bare_ms = b != end ? b->second : b2 != end ? b2->second : -1;
    // This also keeps a bare time of zero out of the division.
    if (ours_ms < 0 || bare_ms <= 0) return;
    fmt::print("{:<34} ours {:10.2f} ms   bare {:10.2f} ms   ratio {:5.2f}", label, ours_ms,
               bare_ms, ours_ms / bare_ms);
    if (aim_ratio > 0) fmt::print("   (aim: ratio <= {:.1f})", aim_ratio);
    if (aim_ms > 0) fmt::print("   (aim: ours < {:.0f} ms)", aim_ms);
    fmt::print("\n");
  };
  fmt::print("\nran on {} cores (this process's affinity mask), load average {}\n",
             tembro_library::indexer::available_processors(), load_average());
  ratio(fmt::format("upsert {} songs", g_songs).c_str(), "BM_UpsertThroughWriter",
        "BM_UpsertBareSqlite", 1.5, 0);
  // The rate stays 0 when BM_UpsertFolderEach didn't run, and the line is left out.
  if (g_folder_each_rate > 0) {
    fmt::print("{:<34} {:.0f} songs/s while the library grows from {} to {} songs   (aim: >= "
               "10000 songs/s)\n",
               "upsert, a folder for each song", g_folder_each_rate, g_songs - g_songs / 4,
               g_songs);
  }
  ratio("categories, 1000 folders of 100", "BM_CategoriesThroughReader/100",
        "BM_CategoriesBareSqlite/100", 0, 50);
  ratio("categories, 8334 folders of 12", "BM_CategoriesThroughReader/12",
        "BM_CategoriesBareSqlite/12", 0, 50);
  ratio("search of 50", "BM_SearchThroughReader", "BM_SearchBareSqlite", 0, 10);
  ratio("first search of 50 after a commit", "BM_SearchAfterAChange", "BM_SearchBareSqlite", 0, 0);
  benchmark::Shutdown();
  return 0;
}
