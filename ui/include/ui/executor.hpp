// ui/executor.hpp: the background executor and the main-thread poster.
//
// These two, and the wakers of base channels, are the only parts of ui that other
// threads may use.
//  - BackgroundExecutor::spawn(f) runs f on a pool thread (ui-bg-0, ...) and returns a
//    task that yields f's result on the main thread. f always runs to its end, even when
//    the task is dropped; the result is then discarded. An exception escaping f is a
//    programming error: it is logged, and the task awaiting it is cancelled (it ends
//    without resuming). Let f return a Result when failure matters.
//  - Poster::post(fn) runs fn(App&) on the main thread in the next loop turn. It is for
//    platform and integration code; application code uses channels and tasks.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <base/oneshot.hpp>

#include <ui/clock.hpp>
#include <ui/fn.hpp>
#include <ui/task.hpp>

namespace ui {

class App;

namespace detail {
class ReadyQueue;

template <class R, class V> Task<R> await_background(base::oneshot::Receiver<V> reply) {
  std::optional<V> value = co_await recv(std::move(reply));
  // No value: the closure threw (and was logged where it ran).
  if (!value) co_await CancelCurrentTask{};
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    co_return std::move(*value);
  }
}
} // namespace detail

class BackgroundExecutor {
 public:
  enum class Mode {
    Threads, // a pool of min(4, cores) threads, at least 2, started on first use
    Inline,  // tests: closures wait until run_inline() runs them on the calling thread
  };

  explicit BackgroundExecutor(Mode mode);
  ~BackgroundExecutor(); // stop()
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

  // Safe from any thread. The returned task is unspawned: await it, or detach it when
  // only the side effect matters.
  template <class F> Task<std::invoke_result_t<F&>> spawn(F f) {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto [sender, receiver] = base::oneshot::channel<Value>();
    enqueue([f = std::move(f), reply = std::move(sender)]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        reply.send(std::monostate{});
      } else {
        reply.send(f());
      }
    });
    Task<R> task = detail::await_background<R>(std::move(receiver));
    detail::TaskAccess::mark_detachable(task);
    return task;
  }

  // Inline mode: runs the queued closures in spawn order; false when none was queued.
  bool run_inline();

  // Jobs under way finish; queued ones are dropped, and later spawns run nothing.
  void stop();

 private:
  void enqueue(Fn<void()> job);

  struct Pool;
  std::unique_ptr<Pool> pool_;
};

class Poster {
 public:
  Poster() = default; // posts nothing

  // Thread-safe. Dropped (destroyed on the calling thread) once the application is gone.
  void post(Fn<void(App&)> fn) const;

 private:
  friend class App;
  explicit Poster(std::shared_ptr<detail::ReadyQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::ReadyQueue> queue_;
};

} // namespace ui
