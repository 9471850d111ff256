// The handle of a running indexing task, and the stop token its long loops check.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <base/oneshot.hpp>

#include <tembro_library/actor/library.hpp>

namespace tembro_library::indexer {

// A running task: its reply, and its thread.
template <class T> class Task {
 public:
  Task(base::oneshot::Receiver<T> reply, std::shared_ptr<std::atomic<bool>> cancelled,
       std::thread thread)
      : reply_(std::move(reply)), cancelled_(std::move(cancelled)), thread_(std::move(thread)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      cancel_and_join();
      reply_ = std::move(other.reply_);
      cancelled_ = std::move(other.cancelled_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~Task() { cancel_and_join(); }

  std::optional<T> recv() { return reply_.recv(); }
  template <class Rep, class Period>
  tl::expected<T, base::RecvTimeoutError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return reply_.recv_timeout(timeout);
  }
  tl::expected<T, base::RecvTimeoutError>
  recv_deadline(std::chrono::steady_clock::time_point deadline) {
    return reply_.recv_deadline(deadline);
  }
  tl::expected<T, base::RecvError> try_recv() { return reply_.try_recv(); }
  void set_waker(base::Waker waker) { reply_.set_waker(std::move(waker)); }

  // Asks the task to stop at its next check; returns at once.
  void cancel() {
    if (cancelled_) cancelled_->store(true, std::memory_order_release);
  }
  // Waits for the task's thread to end (it ends soon after its reply).
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void cancel_and_join() {
    cancel();
    join();
  }

  base::oneshot::Receiver<T> reply_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::thread thread_;
};

// Whether the running task should stop: its library is closing, or its handle asked.
class StopToken {
 public:
  // A token that stops only when the library closes.
  explicit StopToken(actor::Library library,
                     std::shared_ptr<const std::atomic<bool>> cancelled = nullptr)
      : library_(std::move(library)), cancelled_(std::move(cancelled)) {}
  // A token that never stops (tests and tools that read files without a library).
  StopToken() = default;

  bool stop_requested() const {
    return (library_ && library_->closing()) ||
           (cancelled_ && cancelled_->load(std::memory_order_acquire));
  }

 private:
  std::optional<actor::Library> library_;
  std::shared_ptr<const std::atomic<bool>> cancelled_;
};

// The stop token of the task running on the calling thread, for library: the task's own
// request and the library's close; outside a task only the close.
[[nodiscard]] StopToken current_stop(const actor::Library& library);

namespace detail {
// The cancel flag of the task whose body runs on this thread; null elsewhere.
std::shared_ptr<const std::atomic<bool>>& task_cancel_flag();
} // namespace detail

} // namespace tembro_library::indexer
