// The work a caller hands to the library's reader or writer thread, and the reply it
// gets back.
//
// A ReadJob's work runs on the reader thread with its read-only connection; a WriteJob's
// work runs on the writer thread inside one "BEGIN IMMEDIATE" transaction that commits
// when the work succeeds and rolls back otherwise. Either way the reply carries the
// work's value or a LibraryError. A reply that closes without a value (the job was never
// run) means the library is closed.
#pragma once

#include <optional>
#include <type_traits>

#include <base/oneshot.hpp>

#include <tembro_library/actor/events.hpp>
#include <tembro_library/actor/unique_function.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/library_error.hpp>

namespace tembro_library::actor {

template <class T> using Reply = base::oneshot::Receiver<LibraryResult<T>>;

template <class T> struct ReadJob { UniqueFunction<LibraryResult<T>(db::Connection&)> work; };

template <class T> struct WriteJob {
  UniqueFunction<LibraryResult<T>(db::Connection&)> work;
  // Broadcast after the commit and before the reply; never for a failed job.
  std::optional<LibraryEvent> event;
};

// Blocks the calling thread until the reply arrives. Never call it on the library's own
// threads, nor on the UI thread. A reply that closed without a value gives Closed.
template <class T> LibraryResult<T> reply_blocking(Reply<T> reply) {
  std::optional<LibraryResult<T>> value = reply.recv();
  if (!value) return tl::unexpected(LibraryError::closed());
  return std::move(*value);
}

} // namespace tembro_library::actor
