// The state each worker thread owns: its connection and what it shares with the handle.
// Jobs get exclusive access to it while they run on that thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <tembro_library/actor/open_state.hpp>
#include <tembro_library/actor/subscribers.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/library_error.hpp>

namespace tembro_library::actor {

// The target the library's threads log under.
inline constexpr const char* kTarget = "tembro_library::actor";

class Reader {
 public:
  Reader(std::filesystem::path database, std::shared_ptr<SharedOpenState> open_state)
      : database_(std::move(database)), open_state_(std::move(open_state)) {}

  // The read-only connection, opened on the first call after the library became Ready.
  // Waits while the library is opening; fails with Unavailable or Closed according to
  // the state, looked at on every call.
  LibraryResult<db::Connection*> connection();
  // Hands back the page cache of its connection, if one is open.
  void release_page_cache() {
    if (connection_) connection_->release_page_cache();
  }

 private:
  std::filesystem::path database_;
  std::optional<db::Connection> connection_;
  std::shared_ptr<SharedOpenState> open_state_;
};

class WriterState {
 public:
  WriterState(std::filesystem::path database, std::optional<std::filesystem::path> legacy,
              std::shared_ptr<SharedOpenState> open_state, std::shared_ptr<Subscribers> subscribers,
              std::unique_ptr<covers::CoverSink> cover_sink)
      : database(std::move(database)), legacy(std::move(legacy)), open_state(std::move(open_state)),
        subscribers(std::move(subscribers)), cover_sink(std::move(cover_sink)) {}
  WriterState(const WriterState&) = delete;
  WriterState& operator=(const WriterState&) = delete;
  // The writer's close step: see close_writer.
  ~WriterState();

  std::filesystem::path database;
  std::optional<std::filesystem::path> legacy;
  std::optional<db::Connection> connection; // absent until an open request succeeds
  std::shared_ptr<SharedOpenState> open_state;
  std::shared_ptr<Subscribers> subscribers;
  std::unique_ptr<covers::CoverSink> cover_sink; // dropped after the first successful open
  bool closed = false;
};

// Flushes the statement cache and closes the writer's connection (a failure is logged
// as a warning), then publishes Closed, which wakes every waiter. Runs once.
void close_writer(WriterState& writer);

namespace jobs {
// The open request's work on the writer thread: the one writer job that runs without the
// transaction frame, since it has no connection when it starts.
LibraryResult<db::migrate::OpenOutcome> open(WriterState& writer, bool start_fresh);
} // namespace jobs

} // namespace tembro_library::actor
