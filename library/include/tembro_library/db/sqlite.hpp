// A thin RAII layer over the SQLite C API: connections, prepared statements with bound
// parameters, strict typed column reads and transactions.
//
// Ownership: a Connection owns its sqlite3 handle and a cache of prepared statements
// keyed by their SQL text. prepare() lends a statement out of that cache; the Statement
// goes back into the cache when it is destroyed, so it must not outlive its Connection.
// A Transaction rolls back when it is destroyed without commit(), and likewise must not
// outlive its Connection.
//
// Threading: a connection is opened without SQLite's own mutex and must be used by one
// thread at a time; the library gives each connection to exactly one thread.
//
// Reads are strict: an integer column read as text, a REAL read as an integer, a NULL in
// a required column, an integer outside the asked range or text that is not UTF-8 is an
// error, never a silent conversion.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace tembro_library::db {

enum class SqliteErrorKind {
  Sqlite,         // SQLite reported the failure; code() is its extended result code
  NoRows,         // a single-row query found no row
  Conversion,     // a column did not have the asked type or range
  ParameterCount, // the statement got another number of parameters than it has
  InvalidPath,    // a path that SQLite cannot take (not UTF-8, or holding a NUL)
};

// An SQLite failure: its kind, SQLite's result code (0 for our own conditions) and text.
class SqliteError {
 public:
  static SqliteError from_sqlite(int code, std::string message);
  static SqliteError no_rows();
  static SqliteError conversion(std::string message);
  static SqliteError parameter_count(int given, int expected);
  static SqliteError invalid_path(std::string message);

  SqliteErrorKind kind() const { return kind_; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const SqliteError&, const SqliteError&) = default;

 private:
  SqliteError(SqliteErrorKind kind, int code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}
  SqliteErrorKind kind_;
  int code_;
  std::string message_;
};

template <class T> using SqliteResult = tl::expected<T, SqliteError>;

// Open flags as SQLite defines them (SQLITE_OPEN_*).
enum class OpenFlags : int {
  ReadWriteCreate = 0x8046, // read-write, create, URI names, no mutex
  ReadOnly = 0x8001,        // read-only, no mutex; never creates the file
  ReadOnlyPlain = 0x0001,   // read-only alone
};

enum class TransactionKind { Deferred, Immediate };

// Binds SQL NULL.
struct Null {};
inline constexpr Null null{};

class Connection;
namespace detail {
struct StatementCache;
} // namespace detail

// A prepared statement lent out of its connection's cache. Parameters are numbered from
// 1, columns from 0. Destroying it resets the statement, clears its bindings and returns
// it to the cache; one that outlives its connection is finalised instead.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  [[nodiscard]] SqliteResult<void> bind(int index, std::int64_t value);
  [[nodiscard]] SqliteResult<void> bind(int index, int value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  [[nodiscard]] SqliteResult<void> bind(int index, std::uint32_t value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  [[nodiscard]] SqliteResult<void> bind(int index, double value);
  [[nodiscard]] SqliteResult<void> bind(int index, std::string_view text);
  [[nodiscard]] SqliteResult<void> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  [[nodiscard]] SqliteResult<void> bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  [[nodiscard]] SqliteResult<void> bind(int index, Null);
  template <class T>
  [[nodiscard]] SqliteResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, null);
    return bind(index, *value);
  }

  // Rewinds the statement so that it can be bound and stepped again.
  void reset();

  // Rewinds the statement and binds every parameter in order, from ?1; fails when the
  // statement has another number of parameters.
  template <class... Args> [[nodiscard]] SqliteResult<void> bind_all(const Args&... args) {
    reset();
    const int given = static_cast<int>(sizeof...(Args));
    if (given != parameter_count()) {
      return tl::unexpected(SqliteError::parameter_count(given, parameter_count()));
    }
    int index = 0;
    SqliteResult<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  [[nodiscard]] SqliteResult<bool> step();
  // Steps until done and answers the number of rows the statement changed.
  [[nodiscard]] SqliteResult<std::int64_t> execute();
  // Steps once and fails with NoRows when no row came.
  [[nodiscard]] SqliteResult<void> step_row();

  // Strict reads of a column of the current row. T is one of std::int64_t, std::uint32_t,
  // double (REAL, or INTEGER widened), bool (INTEGER, true when not 0), std::string
  // (TEXT, valid UTF-8), or std::optional of those (NULL gives nullopt).
  template <class T> [[nodiscard]] SqliteResult<T> get(int column) const;
  // The bytes of a TEXT column of the current row as they are stored, not checked to be
  // UTF-8; valid until the next step or reset. For texts that are only compared byte by
  // byte and never handed on.
  [[nodiscard]] SqliteResult<std::string_view> text_bytes(int column) const;

  int parameter_count() const;
  int column_count() const;
  bool column_is_null(int column) const;
  const std::string& sql() const { return sql_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* handle, std::string sql, std::shared_ptr<detail::StatementCache> cache)
      : handle_(handle), sql_(std::move(sql)), cache_(std::move(cache)) {}
  SqliteError last_error() const;

  sqlite3_stmt* handle_;
  std::string sql_;
  std::shared_ptr<detail::StatementCache> cache_;
};

// Rolls back unless commit() ran. Destroying it while the connection is still inside a
// transaction runs "ROLLBACK" and ignores what that returns.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
  }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Runs "COMMIT". After a failure the transaction is still open and the destructor
  // rolls it back.
  [[nodiscard]] SqliteResult<void> commit();

 private:
  friend class Connection;
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

// The rows of the "songs" table that this process's read-write connections to one
// database file changed, commit by commit, for readers that keep a copy of some of its
// columns and bring it up to date from the rows a commit changed instead of reading the
// whole table again.
//
// Each commit that changed songs rows gets the next number. The number is published while
// the commit holds the file's write lock, before any other connection can see the commit;
// and since commits to one file follow one another, commit n has ended once number n + 1
// is out. A commit is marked ended once SQLite reports it done (in WAL mode). Commits of
// other processes are not in the log.
class SongCommits {
 public:
  // The number of the last commit published; 0 before the first.
  std::uint64_t last() const;
  // The highest number whose commit, and every one before, has ended.
  std::uint64_t ended() const;
  // The rows changed by the commits numbered first to last, sorted, each once; nullopt
  // when the log no longer holds all of them (old ones are dropped, and a commit of very
  // many rows keeps none).
  std::optional<std::vector<std::int64_t>> rows(std::uint64_t first, std::uint64_t last) const;

  // For the connections' hooks: publishes a commit's rows and answers its number; marks
  // a commit ended.
  std::uint64_t publish(std::vector<std::int64_t> rows);
  void mark_ended(std::uint64_t number);

 private:
  struct Commit {
    std::uint64_t number = 0;
    bool complete = true; // false when the rows were too many to keep
    std::vector<std::int64_t> rows;
  };
  mutable std::mutex mutex_;
  std::deque<Commit> commits_;
  std::size_t kept_rows_ = 0;
  std::uint64_t last_ = 0;
  std::uint64_t ended_ = 0;
};

class Connection {
 public:
  // Opens the file at path (UTF-8 text) with the given flags.
  [[nodiscard]] static SqliteResult<Connection> open(const std::filesystem::path& path,
                                                     OpenFlags flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Finalises the cached statements and closes the handle; a failure is ignored.
  ~Connection();

  // Finalises the cached statements, then closes the handle. Refused (Sqlite kind, code
  // SQLITE_BUSY) while a statement is lent out: the connection then stays open. On
  // another failure the handle is released all the same (SQLite frees it once its last
  // statement is gone).
  [[nodiscard]] SqliteResult<void> close();

  // Runs one text that may hold several statements. Only for fixed texts: it binds
  // nothing.
  [[nodiscard]] SqliteResult<void> execute_batch(std::string_view sql);

  // A prepared statement for the text, from the cache when it holds one. The text must
  // hold exactly one statement.
  [[nodiscard]] SqliteResult<Statement> prepare(std::string_view sql);

  // "BEGIN DEFERRED" or "BEGIN IMMEDIATE".
  [[nodiscard]] SqliteResult<Transaction> begin(TransactionKind kind);

  // False while a transaction is open.
  bool is_autocommit() const;
  std::int64_t last_insert_rowid() const;

  // Finalises every statement the cache holds (statements lent out are not touched).
  void flush_statement_cache();
  std::size_t cached_statement_count() const;
  // Hands back the memory of the pages SQLite keeps cached for this connection; they are
  // read again, from the system's file cache, when next needed. Not inside a transaction.
  void release_page_cache();
  // Bytes the connection's page cache holds.
  std::size_t page_cache_bytes() const;

  // The underlying handle, for the few calls this layer does not wrap.
  sqlite3* handle() const;
  // A number no other connection of this process has had, for caches kept beside one.
  std::uint64_t serial() const;
  // True for a connection opened read-only.
  bool is_read_only() const;
  // The songs commit log of the database file this connection opened, shared by every
  // connection of this process to that file; null for a database that is no file. A
  // read-write connection publishes its own commits into it.
  SongCommits* song_commits() const;

 private:
  struct Inner;
  explicit Connection(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

} // namespace tembro_library::db
