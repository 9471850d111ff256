// The library handle: the only way into the library database.
//
// A Library is a cheap value that any thread may copy, move and use. Every copy reaches
// the same two worker threads: the reader ("tembro-library-reader"), which owns a
// read-only connection and answers every query, and the writer ("tembro-library-writer"),
// which owns the only read-write connection, opens and migrates the file, and runs every
// change in its own transaction. A request never blocks: it queues a job and returns the
// receiving end of a one-shot reply (a foreground task awaits it, a scanner thread
// blocks on it). Requests on one thread run one at a time in arrival order; there is no
// order between the reader's and the writer's requests.
//
// The handle also carries the open state, the change-event subscribers and a counter
// that lets a newer search make an older one obsolete. The shared state behind the
// clones is held by shared_ptr, since every clone owns it alike.
//
// The threads end after close(), or when the last handle is gone; the last handle to go
// waits for them to end, so they never outlive their library. close() also tells
// long-running indexing tasks to stop at their next check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <base/channel.hpp>
#include <base/oneshot.hpp>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/actor/events.hpp>
#include <tembro_library/actor/job.hpp>
#include <tembro_library/actor/open_state.hpp>
#include <tembro_library/actor/subscribers.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/reconcile/snapshot.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/store/scan_reads.hpp>
#include <tembro_library/store/songs.hpp>

namespace tembro_library::walk {
class DirectorySource; // walk/walker.hpp
}

namespace tembro_library::reconcile {
struct SyncReport;
} // namespace tembro_library::reconcile

namespace tembro_library::actor {

class Reader;
class WriterState;
class AddRootError; // actor/add_root_error.hpp
class Library;
struct WorkerThreads; // joins the reader and the writer when the last handle goes

// Proof that the caller holds a library's indexing lock; only the library makes one.
// Every indexing task holds it for its whole run, so two of them run one after the other.
class IndexingLock {
 public:
  IndexingLock(IndexingLock&&) noexcept = default;
  IndexingLock& operator=(IndexingLock&&) noexcept = default;
  // True while it holds the lock of that library (or of a clone of it).
  bool holds(const Library& library) const;

 private:
  friend class Library;
  explicit IndexingLock(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

// A message on a worker thread's channel: run one job, or close.
template <class State> struct Request {
  struct Run {
    UniqueFunction<void(State&)> job;
  };
  struct Close {
    base::oneshot::Sender<std::monostate> acknowledge;
  };
  std::variant<Run, Close> value;
};

// Completes once both worker threads have reached their close (or ended).
class CloseFuture {
 public:
  CloseFuture(base::oneshot::Receiver<std::monostate> writer,
              base::oneshot::Receiver<std::monostate> reader)
      : writer_(std::move(writer)), reader_(std::move(reader)) {}

  void wait_blocking();
  // False when the deadline passed first.
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  base::oneshot::Receiver<std::monostate> writer_;
  base::oneshot::Receiver<std::monostate> reader_;
};

// A search's place in the order of searches: it is superseded once a newer search began.
class SearchTicket {
 public:
  SearchTicket(std::uint64_t number, std::shared_ptr<const std::atomic<std::uint64_t>> counter)
      : number_(number), counter_(std::move(counter)) {}
  bool is_current() const { return counter_->load() == number_; }
  // Greater for every later search: a result of an older one can be told apart.
  std::uint64_t number() const { return number_; }

 private:
  std::uint64_t number_;
  std::shared_ptr<const std::atomic<std::uint64_t>> counter_;
};

enum class ReopenMode {
  Retry,      // open as at start, importing the earlier database when there is one
  StartFresh, // open or create the library file; never import
};

// An untagged song of the tag backfill's pages.
using UntaggedSong = store::UntaggedSong;

class Library {
 public:
  // Starts the two threads and queues the first open request. Fails only with the
  // system's error when a thread cannot be created.
  [[nodiscard]] static tl::expected<Library, std::error_code>
  open(std::filesystem::path database, std::optional<std::filesystem::path> legacy_database,
       std::unique_ptr<covers::CoverSink> cover_sink);

  // ---- Reader requests
  Reply<std::optional<tembro_core::Song>> song(store::SongKey key) const;
  Reply<std::vector<tembro_core::Song>> songs_by_paths(std::vector<store::SongKey> keys) const;
  Reply<std::vector<tembro_core::Song>> songs_in(store::SongListKey list) const;
  Reply<store::Categories> categories() const;
  // Each of the two lists alone, sorted by folded name, for a caller that shows one first.
  Reply<std::vector<store::CategoryRow>> albums() const;
  Reply<std::vector<store::CategoryRow>> folders() const;
  Reply<std::optional<store::CategoryRow>> category(store::SongListKey list) const;
  // Sorted by folded name.
  Reply<std::vector<store::CategoryRow>> playlists() const;
  // nullopt when no song row has the id (missing songs included).
  Reply<std::optional<store::SongTexts>> lyrics(std::int64_t song_id) const;
  Reply<std::vector<std::filesystem::path>> roots() const;
  Reply<std::vector<std::string>> excluded_keys() const;
  Reply<std::vector<store::SongFile>> song_files() const;
  // At most 100 songs whose tags were never read, with ids above after_id, by id.
  Reply<std::vector<UntaggedSong>> untagged_page(std::int64_t after_id) const;
  Reply<std::int64_t> untagged_count() const;
  Reply<bool> cover_exists(std::string hash) const;
  Reply<tembro_core::queue::SongRef> song_ref_for_path(std::filesystem::path path) const;

  // Blocking reader requests of the scanner threads.
  [[nodiscard]] LibraryResult<reconcile::Snapshot> snapshot_blocking() const;
  [[nodiscard]] LibraryResult<std::unordered_set<std::string>> cover_hashes_blocking() const;

  // ---- Writer requests
  Reply<void> delete_playlist(std::int64_t playlist_id) const;
  Reply<void> add_to_playlist(std::int64_t playlist_id, std::int64_t song_id) const;
  Reply<void> remove_from_playlist(std::int64_t playlist_id, std::int64_t song_id) const;
  // The open request; a library that is open already answers Opened and changes nothing.
  Reply<db::migrate::OpenOutcome> reopen(ReopenMode mode) const;

  // ---- Jobs of the caller's own
  template <class T> Reply<T> send(ReadJob<T> job) const;
  template <class T> Reply<T> send(WriteJob<T> job) const;
  // work: LibraryResult<T>(db::Connection&), run on the reader thread.
  template <class F> auto read(F work) const;
  // work: LibraryResult<T>(db::Connection&), run in a writer transaction.
  template <class F> auto write(F work) const;

  // Closes both connections once the requests queued before it have run. Requests queued
  // later are never run (their callers see Closed). Indexing tasks see closing() at once.
  CloseFuture close() const;
  // True once close() was called on any clone: long jobs stop at their next check.
  bool closing() const { return closing_->load(std::memory_order_acquire); }

  base::Receiver<LibraryEvent> subscribe() const { return subscribers_->subscribe(); }
  const std::shared_ptr<Subscribers>& subscribers() const { return subscribers_; }

  // A copy of the open state.
  OpenState status() const { return open_state_->get(); }
  // The shared open state itself, for waiting on a change.
  const std::shared_ptr<SharedOpenState>& open_state() const { return open_state_; }

  // Numbers a new search; older searches become superseded.
  SearchTicket begin_search() const;

  // ---- The scanner's share (actor/add_root_error.hpp, reconcile/sync_report.hpp)
  // Scans the folder, indexes what it holds and records it as a root, blocking the
  // calling thread (never the reader's or writer's). lock must be this library's
  // indexing lock; another's is refused with Other.
  [[nodiscard]] tl::expected<reconcile::SyncReport, AddRootError>
  add_root_blocking(const IndexingLock& lock, std::filesystem::path path) const;
  // The same, listing folders through `source`.
  [[nodiscard]] tl::expected<reconcile::SyncReport, AddRootError>
  add_root_blocking(const IndexingLock& lock, std::filesystem::path path,
                    walk::DirectorySource& source) const;
  // Takes the indexing lock shared by every clone, waiting while a task holds it.
  [[nodiscard]] IndexingLock lock_indexing_blocking() const;
  // The lock when it is free now, else nullopt.
  [[nodiscard]] std::optional<IndexingLock> try_lock_indexing() const;

 private:
  Library() = default;
  template <class T> Reply<T> queue_read(UniqueFunction<void(Reader&)> job, Reply<T> reply) const;
  template <class T>
  Reply<T> queue_write(UniqueFunction<void(WriterState&)> job, Reply<T> reply) const;

  using ReaderRequest = Request<Reader>;
  using WriterRequest = Request<WriterState>;
  friend class IndexingLock;

  // First, so that it goes last: the senders below are dropped before it joins.
  std::shared_ptr<WorkerThreads> threads_;
  base::Sender<WriterRequest> writer_;
  base::Sender<ReaderRequest> reader_;
  std::shared_ptr<SharedOpenState> open_state_;
  std::shared_ptr<Subscribers> subscribers_;
  std::shared_ptr<std::atomic<std::uint64_t>> search_generation_;
  std::shared_ptr<std::mutex> indexing_lock_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

// Why the library could not be started.
struct StartError {
  std::string message;
};

// The library over "library.db" in the data folder, the earlier version's database and
// the cover cache. Creates nothing on disk itself.
[[nodiscard]] tl::expected<Library, StartError> start();

// ---------------------------------------------------------------------------------------
// Job frames

namespace detail {

// Takes the reader's connection and runs body on it under the fault guard; the error
// that ended it, or nullopt when body ran.
std::optional<LibraryError> reader_frame(Reader& reader,
                                         const std::function<void(db::Connection&)>& body);

// Runs body inside "BEGIN IMMEDIATE" ... "COMMIT" under the fault guard. body answers
// its own failure (which rolls back) or nullopt; after a commit the event, when there is
// one, is broadcast. The error that ended it, or nullopt when it committed.
std::optional<LibraryError>
writer_frame(WriterState& writer,
             const std::function<std::optional<LibraryError>(db::Connection&)>& body,
             const std::optional<LibraryEvent>& event);

template <class F> using WorkResult = std::invoke_result_t<F&, db::Connection&>;
template <class R> struct ResultValue;
template <class T> struct ResultValue<LibraryResult<T>> { using type = T; };

} // namespace detail

// Runs the job on the reader's connection under the fault guard.
template <class T> LibraryResult<T> run_read(Reader& reader, ReadJob<T>& job) {
  std::optional<LibraryResult<T>> result;
  std::optional<LibraryError> failure = detail::reader_frame(
      reader, [&](db::Connection& connection) { result.emplace(job.work(connection)); });
  if (failure) return tl::unexpected(std::move(*failure));
  return std::move(*result);
}

// Runs the job in one writer transaction under the fault guard: it commits when the work
// succeeds, rolls back otherwise, and broadcasts the job's event after the commit.
template <class T> LibraryResult<T> write_transaction(WriterState& writer, WriteJob<T>& job) {
  std::optional<LibraryResult<T>> result;
  std::optional<LibraryError> failure = detail::writer_frame(
      writer,
      [&](db::Connection& connection) -> std::optional<LibraryError> {
        result.emplace(job.work(connection));
        if (!*result) return result->error();
        return std::nullopt;
      },
      job.event);
  if (failure) return tl::unexpected(std::move(*failure));
  return std::move(*result);
}

template <class T> Reply<T> Library::send(ReadJob<T> job) const {
  auto [sender, receiver] = base::oneshot::channel<LibraryResult<T>>();
  return queue_read<T>([job = std::move(job), sender = std::move(sender)](
                           Reader& reader) mutable { sender.send(run_read(reader, job)); },
                       std::move(receiver));
}

template <class T> Reply<T> Library::send(WriteJob<T> job) const {
  auto [sender, receiver] = base::oneshot::channel<LibraryResult<T>>();
  return queue_write<T>(
      [job = std::move(job), sender = std::move(sender)](WriterState& writer) mutable {
        sender.send(write_transaction(writer, job));
      },
      std::move(receiver));
}

template <class F> auto Library::read(F work) const {
  using T = typename detail::ResultValue<detail::WorkResult<F>>::type;
  return send(ReadJob<T>{std::move(work)});
}

template <class F> auto Library::write(F work) const {
  using T = typename detail::ResultValue<detail::WorkResult<F>>::type;
  return send(WriteJob<T>{std::move(work), std::nullopt});
}

template <class T>
Reply<T> Library::queue_read(UniqueFunction<void(Reader&)> job, Reply<T> reply) const {
  // A failed send destroys the job and with it the reply sender: the caller sees Closed.
  reader_.send(ReaderRequest{typename ReaderRequest::Run{std::move(job)}});
  return reply;
}

template <class T>
Reply<T> Library::queue_write(UniqueFunction<void(WriterState&)> job, Reply<T> reply) const {
  writer_.send(WriterRequest{typename WriterRequest::Run{std::move(job)}});
  return reply;
}

} // namespace tembro_library::actor

namespace tembro_library {
using actor::start;
} // namespace tembro_library
