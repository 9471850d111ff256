// ui/task.hpp: foreground tasks (C++20 coroutines) and awaiting worker threads.
//
// A Task<T> is a coroutine that runs on the main thread, one step at a time, resumed by
// the foreground executor between effect flushes. Tasks start lazily. A Task is one of:
//  - unspawned: a coroutine that has not started; `co_await std::move(task)` runs it
//    inline, as part of the task that awaits it;
//  - spawned (App::spawn, Context::spawn): a handle to a task the executor runs on its
//    own. Dropping the handle cancels the task: it is never resumed again and its frame
//    is destroyed at the end of the current effect flush. detach() lets it run to its
//    end. `co_await std::move(task)` waits for it and yields its result.
// Tasks are main-thread objects. Inside a task, await only ui awaitables: other tasks,
// timers, recv() and next().
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <base/channel.hpp>
#include <base/oneshot.hpp>

#include <ui/detail/task_core.hpp>

namespace ui {

namespace detail {
struct TaskAccess;
} // namespace detail

template <class T = void> class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using value_type = T;

  Task() = default;
  Task(Task&& other) noexcept
      : coro_(std::exchange(other.coro_, {})), record_(std::exchange(other.record_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      coro_ = std::exchange(other.coro_, {});
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  // True once the task has finished with a result.
  bool is_ready() const {
    if (record_) return detail::task_done(record_);
    return coro_ && coro_.done();
  }

  // Lets a spawned task run to its end without a handle. Only spawned tasks and the tasks
  // of the background executor can be detached; any other task has not started and
  // would never run, so detaching one is a programming error.
  void detach() && {
    if (record_) {
      detail::detach_task(std::exchange(record_, nullptr));
    } else if (coro_) {
      if (!coro_.promise().detachable) {
        detail::fatal("detach() on a task that was never spawned: pass it to spawn() first");
      }
      std::exchange(coro_, {}).destroy();
    }
  }

  auto operator co_await() && noexcept { return Awaiter{std::move(*this)}; }

 private:
  friend struct detail::TaskAccess;
  friend struct detail::Promise<T>;

  explicit Task(std::coroutine_handle<promise_type> coro) noexcept : coro_(coro) {}
  explicit Task(detail::TaskRecord* record) noexcept : record_(record) {}

  void reset() noexcept {
    if (coro_) std::exchange(coro_, {}).destroy();
    if (record_) detail::drop_task_handle(std::exchange(record_, nullptr));
  }

  struct Awaiter {
    Task task;

    bool await_ready() const { return task.record_ && detail::task_done(task.record_); }

    template <detail::TaskPromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
      detail::TaskRecord* waiter = parent.promise().record;
      if (task.record_) {
        detail::await_task(task.record_, waiter, detail::arm_wake(waiter, parent));
        return std::noop_coroutine();
      }
      if (!task.coro_) detail::fatal("co_await on an empty task");
      promise_type& child = task.coro_.promise();
      child.continuation = parent;
      child.record = waiter;
      return task.coro_;
    }

    T await_resume() {
      if (task.record_) {
        if constexpr (!std::is_void_v<T>) {
          std::unique_ptr<detail::ResultBase> result = detail::take_task_result(task.record_);
          return std::move(static_cast<detail::ResultBox<T>&>(*result).value);
        } else {
          return;
        }
      }
      promise_type& child = task.coro_.promise();
      if (child.error) std::rethrow_exception(child.error);
      if constexpr (!std::is_void_v<T>) return std::move(*child.value);
    }
  };

  std::coroutine_handle<promise_type> coro_;
  detail::TaskRecord* record_ = nullptr;
};

namespace detail {

template <class T> Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

template <class T> struct IsTask : std::false_type {};
template <class T> struct IsTask<Task<T>> : std::true_type {};

struct TaskAccess {
  // Hands an unspawned task's frame to `record`, which runs it from now on.
  template <class T> static Task<T> start(TaskRecord* record, Task<T>&& task) {
    if (!task.coro_) fatal("spawn() needs a callable that returns a new task, not a spawned one");
    auto frame = std::exchange(task.coro_, {});
    frame.promise().record = record;
    start_task(record, frame, &harvest<T>);
    return Task<T>(record);
  }

  template <class T> static bool empty(const Task<T>& task) { return !task.coro_ && !task.record_; }

  template <class T> static void mark_detachable(Task<T>& task) {
    if (task.coro_) task.coro_.promise().detachable = true;
  }
};

// Awaits a one-shot reply. The waker names the task by record and generation only, so a
// reply that comes after the task was cancelled wakes nothing; the receiver lives in the
// awaiter, and the frame's destruction drops it (and its waker) on the main thread.
template <class T> class RecvAwaiter {
 public:
  explicit RecvAwaiter(base::oneshot::Receiver<T> receiver) : receiver_(std::move(receiver)) {}

  bool await_ready() { return poll(); }

  template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
    TaskRecord* record = self.promise().record;
    waiting_ = true;
    receiver_.set_waker(thread_waker(record, arm_wake(record, self)));
  }

  std::optional<T> await_resume() {
    if (waiting_) {
      receiver_.set_waker({});
      waiting_ = false;
      poll();
    }
    return std::move(value_);
  }

 private:
  bool poll() {
    if (!receiver_) return true;
    auto received = receiver_.try_recv();
    if (received) {
      value_.emplace(std::move(*received));
      return true;
    }
    return received.error() == base::RecvError::Closed;
  }

  base::oneshot::Receiver<T> receiver_;
  std::optional<T> value_;
  bool waiting_ = false;
};

// Awaits the next value of a channel that the task keeps (a capture or a local): the
// receiver must outlive the await. The waker is cleared again before the task goes on,
// so a sender that keeps sending does not call into the executor while the task drains.
template <class T> class NextAwaiter {
 public:
  explicit NextAwaiter(base::Receiver<T>& receiver) : receiver_(&receiver) {}
  NextAwaiter(NextAwaiter&& other) noexcept
      : receiver_(other.receiver_), value_(std::move(other.value_)),
        waiting_(std::exchange(other.waiting_, false)) {}
  NextAwaiter(const NextAwaiter&) = delete;
  NextAwaiter& operator=(const NextAwaiter&) = delete;
  ~NextAwaiter() {
    // A task cancelled while it waits leaves a receiver that lives on; it must not keep
    // a waker that names the dead task.
    if (waiting_) receiver_->set_waker({});
  }

  bool await_ready() { return poll(); }

  template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
    TaskRecord* record = self.promise().record;
    waiting_ = true;
    receiver_->set_waker(thread_waker(record, arm_wake(record, self)));
  }

  std::optional<T> await_resume() {
    if (waiting_) {
      receiver_->set_waker({});
      waiting_ = false;
      poll();
    }
    return std::move(value_);
  }

 private:
  bool poll() {
    if (!*receiver_) return true;
    auto received = receiver_->try_recv();
    if (received) {
      value_.emplace(std::move(*received));
      return true;
    }
    return received.error() == base::RecvError::Closed;
  }

  base::Receiver<T>* receiver_;
  std::optional<T> value_;
  bool waiting_ = false;
};

} // namespace detail

// `co_await ui::recv(std::move(rx))`: the reply, or nullopt when the sender was dropped
// without sending.
template <class T> detail::RecvAwaiter<T> recv(base::oneshot::Receiver<T> receiver) {
  return detail::RecvAwaiter<T>(std::move(receiver));
}

// `co_await ui::next(rx)`: the next value, or nullopt once the channel is closed and empty.
template <class T> detail::NextAwaiter<T> next(base::Receiver<T>& receiver) {
  return detail::NextAwaiter<T>(receiver);
}

} // namespace ui

// Ends the current Task<void> when a Result is an error, typically EntityReleased or
// WindowNotFound from an update whose target is gone: `UI_CO_TRY(cx.update(self, ...));`
#define UI_CO_TRY(...)                                                                             \
  do {                                                                                             \
    if (!(__VA_ARGS__)) co_return;                                                                 \
  } while (false)
