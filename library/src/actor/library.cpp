// The library handle: starting the worker threads, their loops, the reader's connection,
// the writer's close step, and the reader requests.
#include <tembro_library/actor/library.hpp>

#include <tembro_library/actor/jobs.hpp>

#include "actor/state.hpp"
#include "util/try.hpp"

#include <base/heap.hpp>
#include <base/thread.hpp>

#include <chrono>
#include <thread>

#include <tembro_core/logging/log.hpp>
#include <tembro_library/db/migrate.hpp>
#include <tembro_library/store/scan_reads.hpp>

namespace tembro_library::actor {
namespace {

constexpr std::int64_t kUntaggedPageSize = 100;

// A worker with no request for this long hands back its connection's page cache: SQLite
// keeps up to 2 MiB of pages a connection, filled at start by reads of every song row that
// the next requests do not need again, and the system's file cache holds the same pages.
constexpr std::chrono::seconds kIdleRelease{1};

void release_page_cache(Reader& reader) { reader.release_page_cache(); }
void release_page_cache(WriterState& writer) {
  if (writer.connection) writer.connection->release_page_cache();
}

template <class State>
void worker_loop(base::Receiver<Request<State>> requests, std::unique_ptr<State> state) {
  bool ran = false; // a job ran since the cache was last handed back
  for (;;) {
    std::optional<Request<State>> request;
    if (ran) {
      auto next = requests.recv_timeout(kIdleRelease);
      if (!next && next.error() == base::RecvTimeoutError::Timeout) {
        release_page_cache(*state);
        // Freed blocks amid the heap stay resident until trimmed.
        base::trim_heap();
        ran = false;
        continue;
      }
      if (next) request.emplace(std::move(*next));
    } else {
      request = requests.recv();
    }
    if (!request) return; // closed and drained
    if (auto* run = std::get_if<typename Request<State>::Run>(&request->value)) {
      run->job(*state);
      ran = true;
      continue;
    }
    auto& close = std::get<typename Request<State>::Close>(request->value);
    // Releasing the state closes its connection (and, for the writer, publishes
    // Closed) before the acknowledgement, so a closer that waited reads a closed file.
    state.reset();
    close.acknowledge.send(std::monostate{});
    // Dropping the receiver destroys what is still queued unrun: those callers see Closed.
    requests.reset();
    return;
  }
}

} // namespace

// The reader's and the writer's threads. The last handle releases this after its
// senders, so both loops have seen their channel close and end on their own.
struct WorkerThreads {
  std::thread reader;
  std::thread writer;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() {
    join(reader);
    join(writer);
  }

  static void join(std::thread& thread) {
    if (!thread.joinable()) return;
    // A job that dropped the last handle on the thread itself cannot wait for its own
    // end; that thread is ending anyway, with nothing left to run.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
      return;
    }
    thread.join();
  }
};

// ---------------------------------------------------------------------------------------
// Worker states

LibraryResult<db::Connection*> Reader::connection() {
  const OpenState state = open_state_->wait_while_opening();
  switch (state.kind) {
  case OpenState::Kind::Failed:
    return tl::unexpected(LibraryError::unavailable(state.error));
  case OpenState::Kind::Closed:
    return tl::unexpected(LibraryError::closed());
  case OpenState::Kind::Opening:
  case OpenState::Kind::Ready:
    break;
  }
  if (connection_) return &*connection_;
  TEMBRO_TRY(db::Connection connection, db::Connection::open(database_, db::OpenFlags::ReadOnly));
  // A failed batch closes the new connection with it; the next request tries anew.
  TEMBRO_TRY_VOID(connection.execute_batch(db::PRAGMA_BATCH));
  connection_.emplace(std::move(connection));
  return &*connection_;
}

WriterState::~WriterState() {
  close_writer(*this);
}

void close_writer(WriterState& writer) {
  if (writer.closed) return;
  writer.closed = true;
  if (writer.connection) {
    db::Connection connection = std::move(*writer.connection);
    writer.connection.reset();
    connection.flush_statement_cache();
    if (auto closed = connection.close(); !closed) {
      TEMBRO_LOG_WARN(kTarget, "closing the library: {}", closed.error().message());
    }
  }
  writer.open_state->set(OpenState::closed());
  writer.cover_sink.reset();
}

// ---------------------------------------------------------------------------------------
// Starting

tl::expected<Library, std::error_code>
Library::open(std::filesystem::path database, std::optional<std::filesystem::path> legacy_database,
              std::unique_ptr<covers::CoverSink> cover_sink) {
  Library library;
  library.threads_ = std::make_shared<WorkerThreads>();
  library.open_state_ = std::make_shared<SharedOpenState>();
  library.subscribers_ = std::make_shared<Subscribers>();
  library.search_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  auto [reader_sender, reader_receiver] = base::channel<ReaderRequest>();
  auto reader_state = std::make_unique<Reader>(database, library.open_state_);
  auto reader_thread = base::spawn_thread(
      {"tembro-library-reader", "tembro-lib-rd"},
      [requests = std::move(reader_receiver), state = std::move(reader_state)]() mutable {
        worker_loop(std::move(requests), std::move(state));
      });
  if (!reader_thread) return tl::unexpected(reader_thread.error());
  library.threads_->reader = std::move(*reader_thread);

  auto [writer_sender, writer_receiver] = base::channel<WriterRequest>();
  auto writer_state = std::make_unique<WriterState>(std::move(database), std::move(legacy_database),
                                                    library.open_state_, library.subscribers_,
                                                    std::move(cover_sink));
  auto writer_thread = base::spawn_thread(
      {"tembro-library-writer", "tembro-lib-wr"},
      [requests = std::move(writer_receiver), state = std::move(writer_state)]() mutable {
        worker_loop(std::move(requests), std::move(state));
      });
  // On failure the reader's sender goes with this frame, so the reader ends at once.
  if (!writer_thread) return tl::unexpected(writer_thread.error());
  library.threads_->writer = std::move(*writer_thread);

  library.reader_ = std::move(reader_sender);
  library.writer_ = std::move(writer_sender);
  // The open request is always the writer's first message; its reply is not read.
  (void)library.reopen(ReopenMode::Retry);
  return library;
}

// ---------------------------------------------------------------------------------------
// Closing, subscribing, searching

CloseFuture Library::close() const {
  closing_->store(true, std::memory_order_release);
  auto [writer_ack, writer_done] = base::oneshot::channel<std::monostate>();
  writer_.send(WriterRequest{WriterRequest::Close{std::move(writer_ack)}});
  auto [reader_ack, reader_done] = base::oneshot::channel<std::monostate>();
  reader_.send(ReaderRequest{ReaderRequest::Close{std::move(reader_ack)}});
  return CloseFuture(std::move(writer_done), std::move(reader_done));
}

void CloseFuture::wait_blocking() {
  // A cancelled acknowledgement (the thread had ended already) counts as done.
  (void)writer_.recv();
  (void)reader_.recv();
}

bool CloseFuture::wait_until(std::chrono::steady_clock::time_point deadline) {
  // A value, or a cancelled acknowledgement, both mean that thread has reached its end.
  auto writer = writer_.recv_deadline(deadline);
  if (!writer && writer.error() == base::RecvTimeoutError::Timeout) return false;
  auto reader = reader_.recv_deadline(deadline);
  return reader || reader.error() != base::RecvTimeoutError::Timeout;
}

bool IndexingLock::holds(const Library& library) const {
  return lock_.owns_lock() && lock_.mutex() == library.indexing_lock_.get();
}

IndexingLock Library::lock_indexing_blocking() const {
  return IndexingLock(std::unique_lock(*indexing_lock_));
}

std::optional<IndexingLock> Library::try_lock_indexing() const {
  std::unique_lock lock(*indexing_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return IndexingLock(std::move(lock));
}

SearchTicket Library::begin_search() const {
  const std::uint64_t number = search_generation_->fetch_add(1) + 1;
  return SearchTicket(number, search_generation_);
}

// ---------------------------------------------------------------------------------------
// Writer requests of the handle

Reply<db::migrate::OpenOutcome> Library::reopen(ReopenMode mode) const {
  auto [sender, receiver] = base::oneshot::channel<LibraryResult<db::migrate::OpenOutcome>>();
  const bool start_fresh = mode == ReopenMode::StartFresh;
  return queue_write<db::migrate::OpenOutcome>(
      [start_fresh, sender = std::move(sender)](WriterState& writer) mutable {
        sender.send(jobs::open(writer, start_fresh));
      },
      std::move(receiver));
}

Reply<void> Library::delete_playlist(std::int64_t playlist_id) const {
  return send(jobs::delete_playlist(playlist_id));
}

Reply<void> Library::add_to_playlist(std::int64_t playlist_id, std::int64_t song_id) const {
  return send(jobs::add_playlist_song(playlist_id, song_id));
}

Reply<void> Library::remove_from_playlist(std::int64_t playlist_id, std::int64_t song_id) const {
  return send(jobs::remove_playlist_song(playlist_id, song_id));
}

// ---------------------------------------------------------------------------------------
// Reader requests

namespace {

// A store operation's result as a request's result.
template <class T> LibraryResult<T> lift(store::StoreResult<T> result) {
  if (!result) return tl::unexpected(LibraryError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A bare database read's result as a request's result; its error keeps the Sqlite kind.
template <class T> LibraryResult<T> lift(db::SqliteResult<T> result) {
  if (!result) return tl::unexpected(LibraryError(std::move(result.error())));
  return std::move(*result);
}

} // namespace

Reply<std::optional<tembro_core::Song>> Library::song(store::SongKey key) const {
  return read([key = std::move(key)](db::Connection& connection) {
    return lift(store::song_by(connection, key));
  });
}

Reply<std::vector<tembro_core::Song>>
Library::songs_by_paths(std::vector<store::SongKey> keys) const {
  return read([keys = std::move(keys)](db::Connection& connection) {
    return lift(store::songs_by_keys(connection, keys));
  });
}

Reply<std::vector<tembro_core::Song>> Library::songs_in(store::SongListKey list) const {
  return read(
      [list](db::Connection& connection) { return lift(store::songs_in(connection, list)); });
}

Reply<store::Categories> Library::categories() const {
  return read([](db::Connection& connection) { return lift(store::categories(connection)); });
}

Reply<std::vector<store::CategoryRow>> Library::albums() const {
  return read([](db::Connection& connection) -> LibraryResult<std::vector<store::CategoryRow>> {
    TEMBRO_TRY(std::vector<store::CategoryRow> rows, store::all_albums(connection));
    store::sort_by_name(rows);
    return rows;
  });
}

Reply<std::vector<store::CategoryRow>> Library::folders() const {
  return read([](db::Connection& connection) -> LibraryResult<std::vector<store::CategoryRow>> {
    TEMBRO_TRY(std::vector<store::CategoryRow> rows, store::all_folders(connection));
    store::sort_by_name(rows);
    return rows;
  });
}

Reply<std::optional<store::CategoryRow>> Library::category(store::SongListKey list) const {
  return read([list](db::Connection& connection) {
    return lift(store::category(connection, list.kind, list.id));
  });
}

Reply<std::vector<store::CategoryRow>> Library::playlists() const {
  return read([](db::Connection& connection) -> LibraryResult<std::vector<store::CategoryRow>> {
    TEMBRO_TRY(std::vector<store::CategoryRow> rows, store::playlists(connection, std::nullopt));
    store::sort_by_name(rows);
    return rows;
  });
}

Reply<std::optional<store::SongTexts>> Library::lyrics(std::int64_t song_id) const {
  return read([song_id](db::Connection& connection) {
    return lift(store::lyrics_and_timeline(connection, song_id));
  });
}

Reply<std::vector<std::filesystem::path>> Library::roots() const {
  return read([](db::Connection& connection) { return lift(store::roots(connection)); });
}

Reply<std::vector<std::string>> Library::excluded_keys() const {
  return read([](db::Connection& connection) { return lift(store::excluded_keys(connection)); });
}

Reply<std::vector<store::SongFile>> Library::song_files() const {
  return read([](db::Connection& connection) { return lift(store::song_files(connection)); });
}

Reply<std::vector<UntaggedSong>> Library::untagged_page(std::int64_t after_id) const {
  return read([after_id](db::Connection& connection) {
    return lift(store::untagged_songs(connection, after_id, kUntaggedPageSize));
  });
}

Reply<std::int64_t> Library::untagged_count() const {
  return read([](db::Connection& connection) { return lift(store::untagged_count(connection)); });
}

Reply<bool> Library::cover_exists(std::string hash) const {
  return read([hash = std::move(hash)](db::Connection& connection) {
    return lift(store::cover_exists(connection, hash));
  });
}

Reply<tembro_core::queue::SongRef> Library::song_ref_for_path(std::filesystem::path path) const {
  return read([path = std::move(path)](db::Connection& connection) {
    return lift(store::present_song_id(connection, path));
  });
}

LibraryResult<reconcile::Snapshot> Library::snapshot_blocking() const {
  return reply_blocking(
      read([](db::Connection& connection) { return lift(store::snapshot(connection)); }));
}

LibraryResult<std::unordered_set<std::string>> Library::cover_hashes_blocking() const {
  return reply_blocking(
      read([](db::Connection& connection) { return lift(store::cover_hashes(connection)); }));
}

} // namespace tembro_library::actor
