// ui/detail/task_core.hpp: the coroutine promise behind ui::Task and the calls through
// which awaitables talk to the foreground executor. Not for use outside ui.
//
// Every running coroutine belongs to one root task record, owned by the executor. A task
// awaited inline (co_await on a task that was never spawned) runs under the record of the
// task that awaits it. An awaitable suspends its task by arming a wake (arm_wake), which
// bumps the record's generation; a wake carries the generation it was armed for, so a
// stale or repeated wake never resumes a task that has moved on, and a wake for a
// cancelled task finds no record and is dropped. A wake resumes the frame that armed it,
// which is the innermost of the frames awaiting one another inline.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <base/waker.hpp>

#include <ui/clock.hpp>
#include <ui/detail/assert.hpp>

namespace ui {
template <class T> class Task;
} // namespace ui

namespace ui::detail {

class Executor;
struct TaskRecord;

struct PromiseBase {
  TaskRecord* record = nullptr;         // the root task this frame runs under
  std::coroutine_handle<> continuation; // the frame that awaits this one inline
  std::exception_ptr error;
  bool detachable = false; // an unspawned task whose work runs elsewhere (background)

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) const noexcept {
      std::coroutine_handle<> next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; } // tasks start lazily
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

// Awaitables of ui can only be awaited inside ui tasks: they need the task's record.
template <class P>
concept TaskPromise = std::is_base_of_v<PromiseBase, P>;

template <class T> struct Promise final : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U = T>
  requires std::is_convertible_v<U&&, T>
  void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <> struct Promise<void> final : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

struct CallableBase {
  virtual ~CallableBase() = default;
};

// Keeps a spawned callable (a lambda and its captures) alive exactly as long as the
// coroutine frame that its call produced.
template <class F> struct Callable final : CallableBase {
  explicit Callable(F&& fn) : f(std::move(fn)) {}
  F f;
};

struct ResultBase {
  virtual ~ResultBase() = default;
};

template <class T> struct ResultBox final : ResultBase {
  explicit ResultBox(T&& v) : value(std::move(v)) {}
  T value;
};

// Moves a finished root frame's result out before the frame is destroyed; returns the
// exception that ended it, if any.
using Harvest = std::exception_ptr (*)(std::coroutine_handle<> frame,
                                       std::unique_ptr<ResultBase>& result);

template <class T>
std::exception_ptr harvest(std::coroutine_handle<> frame, std::unique_ptr<ResultBase>& result) {
  auto& promise = std::coroutine_handle<Promise<T>>::from_address(frame.address()).promise();
  if (promise.error) return promise.error;
  if constexpr (!std::is_void_v<T>) {
    if (promise.value) result = std::make_unique<ResultBox<T>>(std::move(*promise.value));
  }
  return nullptr;
}

struct TimerKey {
  std::int64_t due_ns = 0;
  std::uint64_t sequence = 0;
};

// Executor calls for templates; all main-thread only except the waker that
// thread_waker() returns.
TaskRecord* new_task_record(Executor& executor, std::unique_ptr<CallableBase> callable);
void start_task(TaskRecord* record, std::coroutine_handle<> frame, Harvest harvest);
// The running task is about to suspend in `suspended` (the innermost frame, which may be
// a task awaited inline); the wake resumes that frame.
std::uint64_t arm_wake(TaskRecord* record, std::coroutine_handle<> suspended);
base::Waker thread_waker(TaskRecord* record, std::uint64_t generation); // callable anywhere
Executor* record_executor(TaskRecord* record);
TimerKey add_timer(TaskRecord* record, std::uint64_t generation, Instant due);
void cancel_timer(Executor* executor, TimerKey key);
void await_task(TaskRecord* awaited, TaskRecord* waiter, std::uint64_t generation);
void cancel_current(TaskRecord* record); // the running task ends at its next suspension
void drop_task_handle(TaskRecord* record);
void detach_task(TaskRecord* record);
bool task_done(const TaskRecord* record);
std::unique_ptr<ResultBase> take_task_result(TaskRecord* record);

// Ends the task that awaits it: it never resumes, as if its handle had been dropped.
struct CancelCurrentTask {
  bool await_ready() const noexcept { return false; }
  template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) const {
    cancel_current(self.promise().record);
  }
  void await_resume() const noexcept {}
};

} // namespace ui::detail
