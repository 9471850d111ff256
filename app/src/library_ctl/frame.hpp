// The pieces every controller operation is made of: a detached task, and the reading of
// a reply whose channel may have closed without a value.
#pragma once

#include <coroutine>
#include <optional>
#include <utility>

#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/library_error.hpp>
#include <ui/task.hpp>

namespace tembro::library_ctl {

// Nobody keeps the task's handle, so nothing cancels it: it ends with its reply.
template <class F> void spawn_detached(LibraryCtl::Cx& cx, F f) {
  cx.spawn(std::move(f)).detach();
}

// A reply that never came means the library is closed.
template <class T>
tembro_library::LibraryResult<T>
library_result(std::optional<tembro_library::LibraryResult<T>> reply) {
  if (!reply) return tl::unexpected(tembro_library::LibraryError::closed());
  return std::move(*reply);
}

inline tembro_library::indexer::IndexResult
scan_result(std::optional<tembro_library::indexer::IndexResult> reply) {
  if (!reply) return tl::unexpected(tembro_library::ScanError(tembro_library::LibraryError::closed()));
  return std::move(*reply);
}

// Awaits an indexing task's reply in a foreground task, like ui::recv: nullopt when the
// task ended without one. The handle stays in the awaiter, so the task's thread is joined
// once the awaiting frame goes, after its reply came.
template <class T> class IndexerAwaiter {
 public:
  explicit IndexerAwaiter(tembro_library::indexer::Task<T> task) : task_(std::move(task)) {}

  bool await_ready() { return poll(); }

  template <ui::detail::TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
    ui::detail::TaskRecord* record = self.promise().record;
    waiting_ = true;
    task_.set_waker(ui::detail::thread_waker(record, ui::detail::arm_wake(record, self)));
  }

  std::optional<T> await_resume() {
    if (waiting_) {
      task_.set_waker({});
      waiting_ = false;
      poll();
    }
    return std::move(value_);
  }

 private:
  bool poll() {
    auto received = task_.try_recv();
    if (received) {
      value_.emplace(std::move(*received));
      return true;
    }
    return received.error() == base::RecvError::Closed;
  }

  tembro_library::indexer::Task<T> task_;
  std::optional<T> value_;
  bool waiting_ = false;
};

template <class T> IndexerAwaiter<T> await_indexer(tembro_library::indexer::Task<T> task) {
  return IndexerAwaiter<T>(std::move(task));
}

} // namespace tembro::library_ctl
