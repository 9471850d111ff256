/*
 * Wraps SQLite connections, statements and transactions in objects that own their handles and
 * return failures as results. A Statement comes from Connection::prepare(), is bound, stepped and
 * read, and goes back on destruction to a cache keyed by its SQL text, where the next prepare of
 * that text finds it. A read-write connection to a database file also collects the changed rows of
 * the songs table through SQLite's hooks and publishes them at commit to a numbered log, which the
 * process's connections to that file share. A reader can then ask which rows a range of commits
 * touched.
 */
#include <tembro_library/db/sqlite.hpp>

#include <base/utf8.hpp>

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace tembro_library::db {

// ---------------------------------------------------------------------------------------
// Errors

SqliteError SqliteError::from_sqlite(int code, std::string message) {
  return SqliteError(SqliteErrorKind::Sqlite, code, std::move(message));
}

// The code is 0 because no SQLite call failed; the kind alone tells this case apart.
SqliteError SqliteError::no_rows() {
  return SqliteError(SqliteErrorKind::NoRows, 0, "query returned no rows");
}

SqliteError SqliteError::conversion(std::string message) {
  return SqliteError(SqliteErrorKind::Conversion, 0, std::move(message));
}

SqliteError SqliteError::parameter_count(int given, int expected) {
  return SqliteError(
      SqliteErrorKind::ParameterCount, 0,
      fmt::format("wrong number of parameters: {} given, the statement has {}", given, expected));
}

SqliteError SqliteError::invalid_path(std::string message) {
  return SqliteError(SqliteErrorKind::InvalidPath, 0, std::move(message));
}

namespace {

// With a handle, code is not used: the extended code is read back from the connection, such as
// SQLITE_CONSTRAINT_UNIQUE (2067) for a plain SQLITE_CONSTRAINT (19). Call it before anything else
// runs on the connection, which could replace both code and text.
SqliteError error_of(sqlite3* db, int code) {
  // sqlite3_errmsg describes the last failing call on this connection; without a
  // handle (a failed open that returned none) only the code's text is known.
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int extended = db ? sqlite3_extended_errcode(db) : code;
  return SqliteError::from_sqlite(extended, text ? text : "unknown SQLite error");
}

const char* storage_class_name(int type) {
  switch (type) {
  case SQLITE_INTEGER:
    return "INTEGER";
  case SQLITE_FLOAT:
    return "REAL";
  case SQLITE_TEXT:
    return "TEXT";
  case SQLITE_BLOB:
    return "BLOB";
  case SQLITE_NULL:
    return "NULL";
  }
  return "unknown";
}

// The column number is SQLite's and counts from 0, whereas bind indexes count from 1.
SqliteError wrong_type(int column, int found, const char* wanted) {
  return SqliteError::conversion(
      fmt::format("column {} holds {}, expected {}", column, storage_class_name(found), wanted));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Statement cache

namespace detail {

// Statements not lent out, most recently returned first. The capacity bounds the memory
// of texts built at run time; the store's own statements are far fewer.
struct StatementCache {
  static constexpr std::size_t kCapacity = 128;

  using Entry = std::pair<std::string, sqlite3_stmt*>;
  // Owns the idle statements. List nodes stay put while others come and go, which keeps the
  // iterators and text views in index valid.
  std::list<Entry> entries;
  // The keys view the strings in entries, so a key has to go before its list node or text does.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index;

  // The cached statement for sql, removed from the cache, or null.
  sqlite3_stmt* take(std::string_view sql, std::string* text) {
    auto found = index.find(sql);
    if (found == index.end()) return nullptr;
    auto entry = found->second;
    // Erased before the text is moved out, since the key still views that text.
    index.erase(found);
    *text = std::move(entry->first);
    sqlite3_stmt* handle = entry->second;
    entries.erase(entry);
    return handle;
  }

  // Statements out on loan; the connection does not close over them.
  std::size_t lent = 0;
  // Set once the connection is gone: a statement given back then is finalised.
  bool closed = false;

  // Takes back a statement that prepare() counted as lent. The handle must already be reset and
  // its bindings cleared, as the next borrower gets it as it is.
  void give_back(std::string sql, sqlite3_stmt* handle) {
    --lent;
    if (closed) {
      sqlite3_finalize(handle);
      return;
    }
    if (index.contains(sql)) {
      // A second copy of a statement that was lent twice at once; one is enough.
      sqlite3_finalize(handle);
      return;
    }
    entries.emplace_front(std::move(sql), handle);
    // The key must view the string inside the list node; sql has been moved from by now.
    index.emplace(std::string_view(entries.front().first), entries.begin());
    // The 129th idle statement pushes out the one returned longest ago, its index key first
    // because pop_back() frees the text.
    if (entries.size() > kCapacity) {
      index.erase(std::string_view(entries.back().first));
      sqlite3_finalize(entries.back().second);
      entries.pop_back();
    }
  }

  // Finalises idle statements only; those on loan are not in entries, and lent stays as it is.
  void flush() {
    index.clear();
    for (Entry& entry : entries)
      sqlite3_finalize(entry.second);
    entries.clear();
  }
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), sql_(std::move(other.sql_)),
      cache_(std::move(other.cache_)) {}

// A moved-from statement has no handle and gives nothing back.
Statement::~Statement() {
  if (!handle_) return;
  // The reset ends a read left half-way, which would otherwise hold its lock. It keeps the
  // bindings, so they are cleared separately.
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
  cache_->give_back(std::move(sql_), handle_);
  // Let go after give_back(), as this may be the last owner once the connection is gone.
  cache_.reset();
}

SqliteError Statement::last_error() const {
  return error_of(sqlite3_db_handle(handle_), sqlite3_errcode(sqlite3_db_handle(handle_)));
}

// Indexes start at 1. SQLite refuses an index the statement does not have, and a bind on a
// statement that has been stepped but not reset.
SqliteResult<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(handle_, index, value) != SQLITE_OK) return tl::unexpected(last_error());
  return {};
}

SqliteResult<void> Statement::bind(int index, double value) {
  if (sqlite3_bind_double(handle_, index, value) != SQLITE_OK) return tl::unexpected(last_error());
  return {};
}

SqliteResult<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end right after the
  // call.
  if (sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return tl::unexpected(last_error());
  }
  return {};
}

SqliteResult<void> Statement::bind(int index, Null) {
  if (sqlite3_bind_null(handle_, index) != SQLITE_OK) return tl::unexpected(last_error());
  return {};
}

// True means a row is ready for the getters, false that the statement has run to its end.
SqliteResult<bool> Statement::step() {
  const int code = sqlite3_step(handle_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return tl::unexpected(last_error());
}

// Steps to the end and drops any rows, so the change count is final. The count belongs to the
// connection's latest INSERT, UPDATE or DELETE, so after any other statement it is an older one's.
SqliteResult<std::int64_t> Statement::execute() {
  for (;;) {
    auto row = step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_changes64(sqlite3_db_handle(handle_));
}

// For queries that must give a row: finding none is an error here. Further rows are not looked
// for.
SqliteResult<void> Statement::step_row() {
  auto row = step();
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return tl::unexpected(SqliteError::no_rows());
  return {};
}

// Makes the statement ready to run again with its bindings kept. The ignored result only repeats a
// failure that step() has already returned.
void Statement::reset() {
  sqlite3_reset(handle_);
}

// This is the highest parameter index, so a statement whose only parameter is ?5 gives 5.
int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(handle_);
}
int Statement::column_count() const {
  return sqlite3_column_count(handle_);
}
bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

namespace {

// SQLite would convert silently, reading the text 'abc' as 0, so the storage class is checked
// first. NULL is refused too; read_optional() is the way to accept it.
SqliteResult<std::int64_t> read_integer(sqlite3_stmt* handle, int column) {
  const int type = sqlite3_column_type(handle, column);
  if (type != SQLITE_INTEGER) return tl::unexpected(wrong_type(column, type, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(handle, column));
}

SqliteResult<std::uint32_t> read_u32(sqlite3_stmt* handle, int column) {
  auto value = read_integer(handle, column);
  if (!value) return tl::unexpected(std::move(value.error()));
  // Compared in 64 bits before narrowing, as 4294967296 would otherwise turn into 0.
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(SqliteError::conversion(
        fmt::format("column {} holds {}, out of range 0 to 4294967295", column, *value)));
  }
  return static_cast<std::uint32_t>(*value);
}

SqliteResult<double> read_real(sqlite3_stmt* handle, int column) {
  const int type = sqlite3_column_type(handle, column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(handle, column);
  // Whole numbers pass as well. Beyond 2^53 they may round: 9007199254740993 is read as
  // 9007199254740992.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(handle, column));
  return tl::unexpected(wrong_type(column, type, "REAL"));
}

SqliteResult<bool> read_bool(sqlite3_stmt* handle, int column) {
  auto value = read_integer(handle, column);
  if (!value) return tl::unexpected(std::move(value.error()));
  return *value != 0;
}

SqliteResult<std::string> read_text(sqlite3_stmt* handle, int column) {
  const int type = sqlite3_column_type(handle, column);
  if (type != SQLITE_TEXT) return tl::unexpected(wrong_type(column, type, "TEXT"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
  // Asked for after the text, since fetching the text may convert it and change its length. Using
  // the length also keeps NUL characters inside the text.
  const int size = sqlite3_column_bytes(handle, column);
  std::string text(bytes ? bytes : "", bytes ? static_cast<std::size_t>(size) : 0);
  if (!base::utf8::is_valid(text)) {
    return tl::unexpected(
        SqliteError::conversion(fmt::format("column {} holds text that is not UTF-8", column)));
  }
  return text;
}

// NULL is tested first because the readers passed in refuse it as a wrong type. A failed read
// stays an error and does not become an empty optional.
template <class T, class F>
SqliteResult<std::optional<T>> read_optional(sqlite3_stmt* handle, int column, F read) {
  if (sqlite3_column_type(handle, column) == SQLITE_NULL) return std::optional<T>{};
  auto value = read(handle, column);
  if (!value) return tl::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

} // namespace

// Hands out the text without a copy or a UTF-8 check. The view points into SQLite's memory and
// ends with the next step, reset or destruction of the statement.
SqliteResult<std::string_view> Statement::text_bytes(int column) const {
  const int type = sqlite3_column_type(handle_, column);
  if (type != SQLITE_TEXT) return tl::unexpected(wrong_type(column, type, "TEXT"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  const int size = sqlite3_column_bytes(handle_, column);
  if (!bytes) return std::string_view();
  return std::string_view(bytes, static_cast<std::size_t>(size));
}

template <> SqliteResult<std::int64_t> Statement::get<std::int64_t>(int column) const {
  return read_integer(handle_, column);
}
template <> SqliteResult<std::uint32_t> Statement::get<std::uint32_t>(int column) const {
  return read_u32(handle_, column);
}
template <> SqliteResult<double> Statement::get<double>(int column) const {
  return read_real(handle_, column);
}
template <> SqliteResult<bool> Statement::get<bool>(int column) const {
  return read_bool(handle_, column);
}
template <> SqliteResult<std::string> Statement::get<std::string>(int column) const {
  return read_text(handle_, column);
}
template <>
SqliteResult<std::optional<std::int64_t>>
Statement::get<std::optional<std::int64_t>>(int column) const {
  return read_optional<std::int64_t>(handle_, column, read_integer);
}
template <>
SqliteResult<std::optional<std::uint32_t>>
Statement::get<std::optional<std::uint32_t>>(int column) const {
  return read_optional<std::uint32_t>(handle_, column, read_u32);
}
template <>
SqliteResult<std::optional<double>> Statement::get<std::optional<double>>(int column) const {
  return read_optional<double>(handle_, column, read_real);
}
template <>
SqliteResult<std::optional<std::string>>
Statement::get<std::optional<std::string>>(int column) const {
  return read_optional<std::string>(handle_, column, read_text);
}

// ---------------------------------------------------------------------------------------
// Transaction

Transaction::~Transaction() {
  // After a commit connection_ is null. SQLite may also have rolled back by itself, for example on
  // a full disk; autocommit is then on again and a ROLLBACK would fail.
  if (connection_ && !connection_->is_autocommit()) {
    // A failing rollback leaves nothing better to do; SQLite ends the transaction itself
    // when the connection closes.
    (void)connection_->execute_batch("ROLLBACK");
  }
}

// If the commit fails, say because the database is busy, connection_ stays set: the caller may try
// again, and the destructor still rolls back. After a success it is null, so commit() must not be
// called again.
SqliteResult<void> Transaction::commit() {
  auto result = connection_->execute_batch("COMMIT");
  if (result) connection_ = nullptr;
  return result;
}

// ---------------------------------------------------------------------------------------
// Songs commit log

namespace {

// Row numbers the log keeps over all its commits; a reader further behind reads the
// table again, which at this size costs about what reading the rows one by one would.
constexpr std::size_t kKeptSongRows = 65536;

} // namespace

std::uint64_t SongCommits::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

// Trails last() while a commit has its number from on_commit() but has not yet reached
// on_wal_commit().
std::uint64_t SongCommits::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// Gives the distinct rows changed by commits first to last, both included, in ascending order. An
// empty range gives an empty list, while nullopt means the log cannot tell. With commits 3 to 7
// kept, rows(4, 6) can be answered, but rows(2, 6) and rows(4, 8) cannot.
std::optional<std::vector<std::int64_t>> SongCommits::rows(std::uint64_t first,
                                                           std::uint64_t last) const {
  std::vector<std::int64_t> rows;
  {
    std::lock_guard lock(mutex_);
    if (first > last) return rows;
    if (commits_.empty() || commits_.front().number > first || last > last_) return std::nullopt;
    // Numbers in the log have no gaps, so the distance from the front is the position: commit 5
    // behind a front of 3 is at begin() + 2.
    for (auto at = commits_.begin() + static_cast<std::ptrdiff_t>(first - commits_.front().number);
         at != commits_.end() && at->number <= last; ++at) {
      if (!at->complete) return std::nullopt;
      rows.insert(rows.end(), at->rows.begin(), at->rows.end());
    }
  }
  // Sorted after the lock is released, so that a long list does not hold up a commit.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::uint64_t SongCommits::publish(std::vector<std::int64_t> rows) {
  std::lock_guard lock(mutex_);
  // A commit of more than 65536 rows still takes its number but is kept without rows and marked
  // incomplete, which makes rows() give nullopt for ranges that include it.
  Commit commit{++last_, rows.size() <= kKeptSongRows, {}};
  if (commit.complete) commit.rows = std::move(rows);
  kept_rows_ += commit.rows.size();
  commits_.push_back(std::move(commit));
  // Drops the oldest commits until the rows fit, but keeps the newest. After commits of 40000 and
  // 30000 rows the sum of 70000 is too much, so the first goes and 30000 remain.
  while (commits_.size() > 1 && kept_rows_ > kKeptSongRows) {
    kept_rows_ -= commits_.front().rows.size();
    commits_.pop_front();
  }
  return last_;
}

// The maximum keeps ended_ from falling when connections report out of order or repeat a number.
void SongCommits::mark_ended(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  ended_ = std::max(ended_, number);
}

namespace {

// One log per database file in this process, kept while a connection to the file is open.
std::shared_ptr<SongCommits> song_commits_of(const std::filesystem::path& path) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<SongCommits>> logs;
  const std::string& name = path.native();
  // In-memory and temporary databases and URI names get no log.
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return nullptr;
  std::error_code error;
  // Different spellings of one file, such as through a symlink or "..", must lead to the same log.
  std::filesystem::path key = std::filesystem::weakly_canonical(path, error);
  if (error) key = std::filesystem::absolute(path, error);
  if (error) return nullptr;
  std::lock_guard lock(mutex);
  // Clears out logs whose connections are all gone, so the map does not grow. It runs before slot
  // is taken, which must not refer to an erased entry.
  std::erase_if(logs, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<SongCommits>& slot = logs[key.native()];
  std::shared_ptr<SongCommits> log = slot.lock();
  if (!log) {
    log = std::make_shared<SongCommits>();
    slot = log;
  }
  return log;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Connection

std::atomic<std::uint64_t> g_connection_serial{0};

namespace {

// What a read-write connection's hooks keep; touched only by the hooks, which run on the
// connection's thread.
struct SongHooks {
  std::shared_ptr<SongCommits> log;
  std::vector<std::int64_t> changed; // the songs rows the open transaction changed
  std::uint64_t published = 0;       // the number of this connection's last commit
};

// SQLite's own automatic checkpoint, in pages of the write-ahead log, which on_wal_commit
// stands in for.
constexpr int kAutoCheckpointPages = 1000;

// A row changed twice is noted twice; rows() removes the repeats. The check for main leaves out a
// songs table in an attached or temporary database.
void on_update(void* context, int, const char* database, const char* table, sqlite3_int64 row) {
  if (std::strcmp(table, "songs") != 0 || std::strcmp(database, "main") != 0) return;
  static_cast<SongHooks*>(context)->changed.push_back(row);
}

// SQLite calls this before the commit takes effect, so the number is out before other connections
// can see the new rows. Returning anything but 0 would turn the commit into a rollback.
int on_commit(void* context) {
  auto* hooks = static_cast<SongHooks*>(context);
  if (!hooks->changed.empty()) {
    hooks->published = hooks->log->publish(std::move(hooks->changed));
    hooks->changed.clear();
  }
  return 0;
}

// Without this, rows of an abandoned transaction would go out with the next commit.
void on_rollback(void* context) {
  static_cast<SongHooks*>(context)->changed.clear();
}

// Called once a commit is done and the write lock given back. The hook takes the place of
// SQLite's automatic checkpoint, so it checkpoints as that one does.
int on_wal_commit(void* context, sqlite3* db, const char* database, int pages) {
  auto* hooks = static_cast<SongHooks*>(context);
  // Stays 0 until this connection first commits a songs change. A later commit without one marks
  // the same number again, which changes nothing.
  if (hooks->published != 0) hooks->log->mark_ended(hooks->published);
  // A log of 999 pages waits, one of 1000 is checkpointed. A failure is ignored because the commit
  // itself is done and a later one tries again.
  if (pages >= kAutoCheckpointPages) (void)sqlite3_wal_checkpoint(db, database);
  return SQLITE_OK;
}

} // namespace

struct Connection::Inner {
  sqlite3* db = nullptr;
  // Serials start at 1 and differ between the connections of this process.
  const std::uint64_t serial = g_connection_serial.fetch_add(1) + 1;
  // Shared with the statements lent out, so that one outliving the connection gives
  // itself back to live memory.
  std::shared_ptr<detail::StatementCache> cache = std::make_shared<detail::StatementCache>();
  std::shared_ptr<SongCommits> song_commits;
  // Held by pointer, as SQLite keeps its address from open() until the hooks are taken off.
  std::unique_ptr<SongHooks> hooks; // a read-write connection's

  ~Inner() {
    // Idle statements are finalised here; closed then makes lent ones finalise on return instead
    // of entering a cache that is no longer flushed.
    cache->flush();
    cache->closed = true;
    if (db && hooks) {
      // A deferred close below may outlive the hooks' state.
      sqlite3_update_hook(db, nullptr, nullptr);
      sqlite3_commit_hook(db, nullptr, nullptr);
      sqlite3_rollback_hook(db, nullptr, nullptr);
      sqlite3_wal_hook(db, nullptr, nullptr);
    }
    // close_v2 defers the close while a statement is still lent out instead of failing.
    if (db) sqlite3_close_v2(db);
  }
};

Connection::Connection(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

SqliteResult<Connection> Connection::open(const std::filesystem::path& path, OpenFlags flags) {
  const std::string& name = path.native();
  // SQLite reads the name only up to the first NUL and would open a different file.
  if (std::memchr(name.data(), '\0', name.size()) != nullptr) {
    return tl::unexpected(SqliteError::invalid_path("database path holds a NUL character"));
  }
  if (!base::utf8::is_valid(name)) {
    return tl::unexpected(SqliteError::invalid_path("database path is not valid UTF-8"));
  }
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &db, static_cast<int>(flags), nullptr);
  if (code != SQLITE_OK) {
    // Read before the close, which frees the message. SQLite usually gives a handle even when the
    // open fails, and closing null does nothing.
    SqliteError error = error_of(db, code);
    sqlite3_close(db);
    return tl::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  auto inner = std::make_unique<Inner>();
  inner->db = db;
  inner->song_commits = song_commits_of(path);
  // A read-only connection shares the log too, so it can ask for changes, but only a writable one
  // needs hooks to publish them.
  if (inner->song_commits && sqlite3_db_readonly(db, "main") == 0) {
    inner->hooks = std::make_unique<SongHooks>(SongHooks{inner->song_commits, {}, 0});
    SongHooks* hooks = inner->hooks.get();
    sqlite3_update_hook(db, on_update, hooks);
    sqlite3_commit_hook(db, on_commit, hooks);
    sqlite3_rollback_hook(db, on_rollback, hooks);
    sqlite3_wal_hook(db, on_wal_commit, hooks);
  }
  return Connection(std::move(inner));
}

// Closing again does nothing. Once no statement is lent, the Connection gives up its state and is
// empty afterwards, even if SQLite then reports an error.
SqliteResult<void> Connection::close() {
  if (!inner_) return {};
  if (const std::size_t lent = inner_->cache->lent; lent != 0) {
    // The connection stays open and usable; the caller closes it once they are back.
    return tl::unexpected(SqliteError::from_sqlite(
        SQLITE_BUSY, fmt::format("cannot close the database: {} statement{} still in use", lent,
                                 lent == 1 ? " is" : "s are")));
  }
  std::unique_ptr<Inner> inner = std::move(inner_);
  inner->cache->flush();
  const int code = sqlite3_close(inner->db);
  if (code == SQLITE_OK) {
    // Keeps Inner's destructor from closing the freed handle again.
    inner->db = nullptr;
    return {};
  }
  SqliteError error = error_of(inner->db, code);
  // The handle is still open; Inner's destructor hands it to close_v2, which frees it
  // once its last statement is finalised.
  return tl::unexpected(std::move(error));
}

// Runs the statements in order and stops at the first failure; outside a transaction the earlier
// ones stay in effect. The copy supplies the ending NUL that sqlite3_exec needs.
SqliteResult<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(inner_->db, text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  std::string what = message ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return tl::unexpected(SqliteError::from_sqlite(sqlite3_extended_errcode(inner_->db), what));
}

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  std::string text;
  // Only exactly equal text matches; one more blank means a new statement.
  if (sqlite3_stmt* cached = inner_->cache->take(sql, &text)) {
    // take() leaves the count alone, so the loan is entered here and ended by give_back().
    ++inner_->cache->lent;
    return Statement(cached, std::move(text), inner_->cache);
  }
  sqlite3_stmt* handle = nullptr;
  const char* tail = nullptr;
  const int code = sqlite3_prepare_v3(inner_->db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &handle, &tail);
  if (code != SQLITE_OK) return tl::unexpected(error_of(inner_->db, code));
  // Text made up of blanks or comments compiles without an error but gives no statement.
  if (handle == nullptr) {
    return tl::unexpected(SqliteError::from_sqlite(SQLITE_MISUSE, "statement text is empty"));
  }
  // tail points behind the first statement. "SELECT 1; SELECT 2" leaves " SELECT 2" and is
  // refused, while a rest of blanks and semicolons passes.
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(handle);
    return tl::unexpected(
        SqliteError::from_sqlite(SQLITE_MISUSE, "statement text holds more than one statement"));
  }
  ++inner_->cache->lent;
  return Statement(handle, std::string(sql), inner_->cache);
}

// Immediate takes the write lock now, so a busy database shows here; deferred leaves that to the
// first write. The Transaction points at this Connection, which must stay in place until it ends.
SqliteResult<Transaction> Connection::begin(TransactionKind kind) {
  auto result =
      execute_batch(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!result) return tl::unexpected(std::move(result.error()));
  return Transaction(this);
}

bool Connection::is_autocommit() const {
  return sqlite3_get_autocommit(inner_->db) != 0;
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(inner_->db);
}

void Connection::flush_statement_cache() {
  inner_->cache->flush();
}

std::size_t Connection::cached_statement_count() const {
  return inner_->cache->entries.size();
}

void Connection::release_page_cache() {
  (void)sqlite3_db_release_memory(handle());
}

std::size_t Connection::page_cache_bytes() const {
  int current = 0, highest = 0;
  if (sqlite3_db_status(handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
    return 0;
  return static_cast<std::size_t>(current);
}

sqlite3* Connection::handle() const {
  return inner_->db;
}

std::uint64_t Connection::serial() const {
  return inner_->serial;
}

bool Connection::is_read_only() const {
  return sqlite3_db_readonly(inner_->db, "main") == 1;
}

// Null where song_commits_of() gave no log. The connection keeps the log alive, so the pointer
// must not be used after it.
SongCommits* Connection::song_commits() const {
  return inner_->song_commits.get();
}

} // namespace tembro_library::db
