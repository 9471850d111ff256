// The thread-safe queue of work for the main thread: task wakes (from channel wakers on
// any thread, and from timers and finished tasks on the main thread) and posted closures,
// in arrival order. Every push wakes the loop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <ui/fn.hpp>
#include <ui/platform.hpp>

namespace ui {
class App;
} // namespace ui

namespace ui::detail {

struct ReadyItem {
  std::uint64_t task = 0; // a wake of this task for `generation`, or 0 for a closure
  std::uint64_t generation = 0;
  Fn<void(App&)> closure;
};

class ReadyQueue {
 public:
  explicit ReadyQueue(std::shared_ptr<LoopWaker> waker) : waker_(std::move(waker)) {}

  void push_wake(std::uint64_t task, std::uint64_t generation);
  void post(Fn<void(App&)> closure); // dropped once closed
  // Moves what is queued into `into`, which is empty: a caller that drains every loop
  // turn hands the same buffer back, so an empty turn allocates nothing.
  void drain(std::vector<ReadyItem>& into);
  bool empty() const;
  void close();

 private:
  mutable std::mutex mutex_;
  std::vector<ReadyItem> items_;
  bool closed_ = false;
  const std::shared_ptr<LoopWaker> waker_;
};

} // namespace ui::detail
