// Whether the library database is opening, ready, failed or closed.
//
// One SharedOpenState is shared by every handle clone and both worker threads. Only the
// writer thread changes it; every change wakes all waiters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <tembro_library/db/migrate.hpp>
#include <tembro_library/library_error.hpp>

namespace tembro_library::actor {

// Opening: the initial value, and again while a retry opens; left for Ready or Failed.
// Ready: the file can be used; left only for Closed.
// Failed: opening failed; left for Opening by a retry, or for Closed.
// Closed: the writer closed its connection and ended; final.
struct OpenState {
  enum class Kind { Opening, Ready, Failed, Closed };
  Kind kind = Kind::Opening;
  db::migrate::OpenOutcome outcome;       // Ready only
  std::shared_ptr<const OpenError> error; // Failed only

  static OpenState opening() { return {}; }
  static OpenState ready(db::migrate::OpenOutcome outcome) { return {Kind::Ready, outcome, {}}; }
  static OpenState failed(std::shared_ptr<const OpenError> error) {
    return {Kind::Failed, {}, std::move(error)};
  }
  static OpenState closed() { return {Kind::Closed, {}, {}}; }
};

class SharedOpenState {
 public:
  // A copy of the current value.
  OpenState get() const;
  // Replaces the value and wakes every waiter.
  void set(OpenState state);
  // Blocks while the state is Opening, without time-out, and answers the state then.
  OpenState wait_while_opening() const;
  // Blocks until predicate(state) holds or the deadline passes; answers whether it held.
  bool wait_until(const std::function<bool(const OpenState&)>& predicate,
                  std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  OpenState state_;
};

} // namespace tembro_library::actor
