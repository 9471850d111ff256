// A small blocking executor: one worker thread that runs closures in order. Callers
// either wait for the result (run) or take a one-shot receiver (spawn). Destroying the
// executor finishes the queued closures and joins the worker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include <base/channel.hpp>
#include <base/oneshot.hpp>
#include <base/thread.hpp>

namespace base {

class Executor {
 public:
  // The worker starts at once; throws std::system_error when no thread can be created.
  explicit Executor(ThreadName name);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues f; the receiver gets its result, or "closed" when f threw.
  template <class F, class R = std::invoke_result_t<F&>>
  oneshot::Receiver<std::conditional_t<std::is_void_v<R>, std::monostate, R>> spawn(F f) {
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto [tx, rx] = oneshot::channel<Value>();
    auto job = std::make_shared<std::pair<F, oneshot::Sender<Value>>>(std::move(f), std::move(tx));
    jobs_.send([job] {
      if constexpr (std::is_void_v<R>) {
        job->first();
        job->second.send(std::monostate{});
      } else {
        job->second.send(job->first());
      }
    });
    return std::move(rx);
  }

  // Runs f on the worker and waits; nullopt when f threw.
  template <class F, class R = std::invoke_result_t<F&>> auto run(F f) {
    return spawn(std::move(f)).recv();
  }

 private:
  Sender<std::function<void()>> jobs_;
  std::thread worker_;
};

} // namespace base
