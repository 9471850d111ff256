// The foreground executor: runs tasks on the main thread, one step at a time.
//
// Each task has a record. A record starts Waiting with a wake queued for its first step.
//   Waiting   -> Running    a wake with the current generation is taken from the queue
//   Running   -> Waiting    the task suspended on a ui awaitable, which armed a wake
//   Running   -> Done       the coroutine finished; its result waits for the handle
//   Running   -> Cancelled  the task was cancelled while it ran (its handle was dropped,
//                           or it cancelled itself); it never runs again
//   Waiting   -> Cancelled  its handle was dropped, or the task it awaits was cancelled
// A cancelled record's frame is destroyed at the end of the current effect flush. The
// record itself goes when it is finished (Done or Cancelled and destroyed) and no Task
// handle refers to it.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <base/waker.hpp>

#include <ui/clock.hpp>
#include <ui/detail/task_core.hpp>

#include "executor/ready_queue.hpp"

namespace ui::detail {

class Runtime;

enum class TaskState : std::uint8_t { Waiting, Running, Done, Cancelled };

// Shared with the wakers that other threads call: only the first call after the task
// armed a wait queues the wake, so a sender that sends a burst queues one.
struct WakeState {
  WakeState(std::uint64_t task_id, std::shared_ptr<ReadyQueue> ready)
      : task(task_id), queue(std::move(ready)) {}
  std::atomic<std::uint64_t> armed{0};
  const std::uint64_t task;
  const std::shared_ptr<ReadyQueue> queue;
};

struct TaskRecord {
  std::uint64_t id = 0;
  Executor* executor = nullptr;         // null once the executor is gone (the handle outlived it)
  std::coroutine_handle<> frame;        // the root coroutine, owned
  std::coroutine_handle<> resume_point; // the frame that the next wake resumes
  std::unique_ptr<CallableBase> callable;
  Harvest harvest = nullptr;
  std::unique_ptr<ResultBase> result;
  TaskState state = TaskState::Waiting;
  std::uint64_t generation = 0;
  bool cancel_requested = false; // cancelled while Running
  bool has_handle = true;        // a Task<T> refers to this record
  bool detached = false;
  bool pending_destroy = false; // Cancelled, frame not yet destroyed
  bool quit_hook = false;
  std::uint64_t waiter = 0; // the task awaiting this one, and the generation it armed
  std::uint64_t waiter_generation = 0;
  std::shared_ptr<WakeState> wake_state;
};

class Executor {
 public:
  Executor(Runtime& runtime, std::shared_ptr<ReadyQueue> ready);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  TaskRecord* create(std::unique_ptr<CallableBase> callable);
  void start(TaskRecord* record, std::coroutine_handle<> frame, Harvest harvest);
  std::uint64_t arm(TaskRecord* record, std::coroutine_handle<> suspended);
  base::Waker thread_waker(TaskRecord* record, std::uint64_t generation);
  TimerKey add_timer(TaskRecord* record, std::uint64_t generation, Instant due);
  TimerKey add_deadline(Instant due); // no task: tells the runtime the quit timeout passed
  // No task either: runs `callback` on the main thread once `due` has passed, in a turn
  // after this one, as a posted closure runs. For what asks often and only needs a turn
  // at a time (an animation frame): a task would cost its records and two wakes.
  TimerKey add_callback(Instant due, Fn<void(App&)> callback);
  void cancel_timer(TimerKey key);
  void await_task(TaskRecord* awaited, TaskRecord* waiter, std::uint64_t generation);
  void cancel(TaskRecord* record);
  void cancel_current(TaskRecord* record);
  void drop_handle(TaskRecord* record);
  void detach(TaskRecord* record);

  // The loop's steps.
  bool run_ready();
  bool fire_due_timers(Instant now, std::uint64_t turn);
  bool has_due_timer(Instant now) const;
  std::optional<Instant> next_timer() const;
  bool destroy_cancelled(); // at the end of every flush
  void cancel_all();        // shutdown
  void clear_timers();

 private:
  struct TimerEntry {
    std::uint64_t task = 0; // 0: the quit deadline
    std::uint64_t generation = 0;
    std::uint64_t turn = 0; // timers fire in a later turn than the one that set them
    Fn<void(App&)> callback; // add_callback's
  };

  TaskRecord* find(std::uint64_t id) const;
  void resume(std::uint64_t id, std::uint64_t generation);
  void finish(TaskRecord* record);
  void doom(TaskRecord* record);
  void cancel_waiter(TaskRecord* record);
  void forget(TaskRecord* record);

  Runtime& runtime_;
  const std::shared_ptr<ReadyQueue> ready_;
  std::unordered_map<std::uint64_t, TaskRecord*> tasks_;
  std::map<std::pair<std::int64_t, std::uint64_t>, TimerEntry> timers_;
  std::vector<TaskRecord*> doomed_;
  std::vector<ReadyItem> spare_items_; // run_ready's buffer, kept between turns
  std::vector<Fn<void(App&)>> spare_callbacks_; // fire_due_timers' buffer
  std::uint64_t next_task_id_ = 1;
  std::uint64_t next_timer_ = 1;
};

// What App::timer awaits.
Task<void> timer_task(Instant due);

} // namespace ui::detail
