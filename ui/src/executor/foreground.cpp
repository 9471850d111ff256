/*
 * Coroutine tasks are stepped by wakes that carry a task id and a generation. Starting or
 * suspending a task advances its generation, run_ready drains the shared queue, and resume accepts
 * a wake only while the task still waits for that generation. Timers, finished tasks and wakers
 * from other threads feed the same queue instead of resuming a frame directly. Cancelling has two
 * phases: doom lists a record, and destroy_cancelled later destroys its frame. The free functions
 * near the end forward to the executor stored in the record.
 */
#include "executor/foreground.hpp"

#include <base/thread.hpp>

#include <ui/detail/runtime.hpp>
#include <ui/task.hpp>

#include "log.hpp"

namespace ui::detail {

namespace {

// Rethrowing makes the stored exception the current one, which is what current_exception_text
// reads.
std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (...) {
    return base::current_exception_text();
  }
}

} // namespace

Executor::Executor(Runtime& runtime, std::shared_ptr<ReadyQueue> ready)
    : runtime_(runtime), ready_(std::move(ready)) {}

Executor::~Executor() {
  // The runtime destroyed every frame at shutdown; what is left are records that a Task
  // handle still refers to. The handle deletes those.
  for (auto& [id, record] : tasks_) {
    if (record->frame) record->frame.destroy();
    if (record->has_handle) {
      // A null executor tells drop_task_handle and detach_task that they must delete the record
      // themselves.
      record->executor = nullptr;
      record->callable.reset();
      record->result.reset();
    } else {
      delete record;
    }
  }
}

TaskRecord* Executor::find(std::uint64_t id) const {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

// The map holds a plain owning pointer. The record is freed by forget, by the executor's
// destructor, or by its handle once the executor is gone.
TaskRecord* Executor::create(std::unique_ptr<CallableBase> callable) {
  auto* record = new TaskRecord;
  record->id = next_task_id_++;
  record->executor = this;
  record->callable = std::move(callable);
  tasks_.emplace(record->id, record);
  return record;
}

// The first step is queued, not run here. A new record goes from generation 0 to 1, and the wake
// carries that 1.
void Executor::start(TaskRecord* record, std::coroutine_handle<> frame, Harvest harvest) {
  record->frame = frame;
  record->resume_point = frame;
  record->harvest = harvest;
  record->state = TaskState::Waiting;
  if (runtime_.shutting_down()) {
    // Nothing starts while the application is being torn down.
    record->state = TaskState::Cancelled;
    doom(record);
    return;
  }
  ready_->push_wake(record->id, ++record->generation);
}

// Each suspension gets a new generation, which makes earlier wakes stale. If the first wake
// carried 1, this returns 2, and a late wake with 1 is ignored by resume.
std::uint64_t Executor::arm(TaskRecord* record, std::coroutine_handle<> suspended) {
  if (record->state != TaskState::Running) fatal("a ui awaitable was awaited outside its task");
  record->state = TaskState::Waiting;
  record->resume_point = suspended;
  return ++record->generation;
}

// One WakeState serves every wait of the task, and storing the generation arms it. The first call
// swaps that value for 0 and queues the wake; later calls, or a waker from an older wait, fail the
// exchange and do nothing. The lambda holds the state and not the record, so it may outlive the
// task.
base::Waker Executor::thread_waker(TaskRecord* record, std::uint64_t generation) {
  if (!record->wake_state) record->wake_state = std::make_shared<WakeState>(record->id, ready_);
  record->wake_state->armed.store(generation, std::memory_order_release);
  return [state = record->wake_state, generation] {
    std::uint64_t expected = generation;
    if (state->armed.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
      state->queue->push_wake(state->task, generation);
    }
  };
}

TimerKey Executor::add_timer(TaskRecord* record, std::uint64_t generation, Instant due) {
  // The sequence keeps keys unique and orders equal due times by creation: two timers due at 500
  // become (500, 7) and (500, 8), and the first fires first.
  TimerKey key{due.ns, next_timer_++};
  timers_.emplace(std::pair(key.due_ns, key.sequence),
                  TimerEntry{record->id, generation, runtime_.turn()});
  return key;
}

TimerKey Executor::add_deadline(Instant due) {
  TimerKey key{due.ns, next_timer_++};
  // Task ids start at 1, so task 0 without a callback can mark the deadline in fire_due_timers.
  timers_.emplace(std::pair(key.due_ns, key.sequence), TimerEntry{0, 0, runtime_.turn()});
  return key;
}

TimerKey Executor::add_callback(Instant due, Fn<void(App&)> callback) {
  TimerKey key{due.ns, next_timer_++};
  timers_.emplace(std::pair(key.due_ns, key.sequence),
                  TimerEntry{0, 0, runtime_.turn(), std::move(callback)});
  return key;
}

void Executor::cancel_timer(TimerKey key) {
  // Erasing a key that is no longer in the map does nothing, so a timer that already fired may be
  // cancelled.
  timers_.erase(std::pair(key.due_ns, key.sequence));
}

void Executor::await_task(TaskRecord* awaited, TaskRecord* waiter, std::uint64_t generation) {
  switch (awaited->state) {
  case TaskState::Done:
    // Even a finished task resumes its waiter through the queue, because the waiter is still in
    // the middle of suspending.
    ready_->push_wake(waiter->id, generation);
    return;
  case TaskState::Cancelled:
    // What it waits for will never come: the waiter ends too.
    cancel_current(waiter);
    return;
  case TaskState::Waiting:
  case TaskState::Running:
    awaited->waiter = waiter->id;
    awaited->waiter_generation = generation;
    return;
  }
}

// A record must be listed only once: destroy_cancelled may delete it, and a second entry would
// then dangle.
void Executor::doom(TaskRecord* record) {
  record->pending_destroy = true;
  doomed_.push_back(record);
  runtime_.request_flush();
}

void Executor::cancel(TaskRecord* record) {
  switch (record->state) {
  case TaskState::Running:
    // It replaced or dropped its own handle: it finishes this step and is destroyed at
    // its next suspension.
    record->cancel_requested = true;
    return;
  case TaskState::Waiting:
    // The state changes before the waiters are followed, so a chain that leads back here stops at
    // once. If A awaits B and B awaits C, cancelling C cancels B and then A.
    record->state = TaskState::Cancelled;
    cancel_waiter(record);
    doom(record);
    return;
  case TaskState::Done:
  case TaskState::Cancelled:
    return;
  }
}

// This only sets the flag. resume acts on it when the current step has returned, since a frame
// cannot be destroyed while it executes.
void Executor::cancel_current(TaskRecord* record) {
  record->cancel_requested = true;
}

void Executor::cancel_waiter(TaskRecord* record) {
  if (!record->waiter) return;
  TaskRecord* waiter = find(std::exchange(record->waiter, 0));
  // The generation check spares a waiter that has since moved on to another wait.
  if (waiter && waiter->generation == record->waiter_generation) cancel(waiter);
}

void Executor::drop_handle(TaskRecord* record) {
  record->has_handle = false;
  if (record->pending_destroy) return; // forgotten once its frame is destroyed
  switch (record->state) {
  case TaskState::Done:
  case TaskState::Cancelled:
    forget(record);
    return;
  case TaskState::Waiting:
  case TaskState::Running:
    if (!record->detached) cancel(record);
    return;
  }
}

// The task carries on without a handle, and finish or destroy_cancelled forgets the record. One
// that has already ended is forgotten here, as nothing later would do it.
void Executor::detach(TaskRecord* record) {
  record->detached = true;
  record->has_handle = false;
  if (record->pending_destroy) return;
  if (record->state == TaskState::Done || record->state == TaskState::Cancelled) forget(record);
}

void Executor::forget(TaskRecord* record) {
  tasks_.erase(record->id);
  delete record;
}

bool Executor::run_ready() {
  bool did = false;
  // A closure may run the loop again inside this one; that inner run finds no spare
  // buffer and makes its own.
  std::vector<ReadyItem> items = std::move(spare_items_);
  for (;;) {
    // drain swaps buffers, so items left in this one would go back into the queue and run again.
    items.clear();
    ready_->drain(items);
    if (items.empty()) {
      spare_items_ = std::move(items);
      return did;
    }
    did = true;
    for (ReadyItem& item : items) {
      if (item.closure) {
        UpdateScope scope(runtime_);
        // Declared after the scope, the closure and its captures are destroyed before the scope
        // ends, so what their destructors change falls inside the same update.
        Fn<void(App&)> closure = std::move(item.closure);
        closure(runtime_.app());
      } else {
        resume(item.task, item.generation);
      }
    }
  }
}

void Executor::resume(std::uint64_t id, std::uint64_t generation) {
  TaskRecord* record = find(id);
  // A wake for a task that is gone, cancelled, or no longer waiting for this generation
  // is stale: the reply it announces is dropped with the frame, on this thread.
  if (!record || record->state != TaskState::Waiting || record->generation != generation ||
      !record->frame) {
    return;
  }
  record->state = TaskState::Running;
  UpdateScope scope(runtime_); // every step is followed by an effect flush
  record->resume_point.resume();
  // Completion is tested before cancellation: a task that reaches its end in this step keeps its
  // result even if a cancel was requested meanwhile.
  if (record->frame.done()) {
    finish(record);
  } else if (record->cancel_requested) {
    record->state = TaskState::Cancelled;
    cancel_waiter(record);
    doom(record);
  } else if (record->state == TaskState::Running) {
    fatal("a task suspended on an awaitable that is not ui's; it would never be resumed");
  }
}

void Executor::finish(TaskRecord* record) {
  // harvest takes the outcome from the frame, so it must run before the frame is destroyed. A
  // returned error counts as cancellation, which also ends the waiter.
  std::exception_ptr error = record->harvest(record->frame, record->result);
  record->state = error ? TaskState::Cancelled : TaskState::Done;
  // Destroying the frame and the callable runs destructors of the task's locals and
  // captures, which may drop task handles; pending_destroy keeps this record meanwhile.
  record->pending_destroy = true;
  std::exchange(record->frame, {}).destroy();
  record->callable.reset();
  record->pending_destroy = false;
  if (error) {
    UI_LOG_ERROR("ui: task failed: {}", exception_text(error));
    cancel_waiter(record);
  } else if (record->waiter) {
    ready_->push_wake(std::exchange(record->waiter, 0), record->waiter_generation);
  }
  if (record->quit_hook) runtime_.quit_hook_finished();
  // This comes last because forget deletes the record.
  if (!record->has_handle) forget(record);
}

bool Executor::destroy_cancelled() {
  bool any = false;
  // Destroying a frame can drop handles and doom further tasks. They land in the emptied doomed_
  // list, not in the batch being walked, and the outer loop repeats until none are left.
  while (!doomed_.empty()) {
    std::vector<TaskRecord*> batch;
    batch.swap(doomed_);
    for (TaskRecord* record : batch) {
      any = true;
      // The frame first: its locals may refer to the callable's captures.
      if (auto frame = std::exchange(record->frame, {})) frame.destroy();
      record->callable.reset();
      record->pending_destroy = false;
      if (record->quit_hook) runtime_.quit_hook_finished();
      if (!record->has_handle) forget(record);
    }
  }
  return any;
}

bool Executor::fire_due_timers(Instant now, std::uint64_t turn) {
  bool fired = false;
  // Callbacks run once the due timers are taken off: one may add or cancel timers.
  std::vector<Fn<void(App&)>> callbacks = std::move(spare_callbacks_);
  for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now.ns;) {
    // A timer set in turn 5 is skipped while turn 5 runs, even if it is due, and can fire from
    // turn 6. Without this, a callback that sets a zero-delay timer could keep one turn busy.
    if (it->second.turn >= turn) {
      ++it;
      continue;
    }
    TimerEntry entry = std::move(it->second);
    it = timers_.erase(it);
    fired = true;
    if (entry.callback) {
      callbacks.push_back(std::move(entry.callback));
    } else if (entry.task == 0) {
      runtime_.quit_deadline_passed();
    } else {
      // The task is only queued here; run_ready resumes it if it still waits for this generation.
      ready_->push_wake(entry.task, entry.generation);
    }
  }
  for (Fn<void(App&)>& callback : callbacks) {
    UpdateScope scope(runtime_);
    Fn<void(App&)> run = std::move(callback);
    run(runtime_.app());
  }
  callbacks.clear();
  spare_callbacks_ = std::move(callbacks);
  return fired;
}

bool Executor::has_due_timer(Instant now) const {
  // The map is ordered by due time, so the first key is the earliest. Only the time is compared,
  // not the turn.
  return !timers_.empty() && timers_.begin()->first.first <= now.ns;
}

std::optional<Instant> Executor::next_timer() const {
  if (timers_.empty()) return std::nullopt;
  return Instant{timers_.begin()->first.first};
}

void Executor::cancel_all() {
  for (auto& [id, record] : tasks_) {
    if (record->state == TaskState::Waiting || record->state == TaskState::Running) {
      record->state = TaskState::Cancelled;
      // Waiters are in the same map and are cancelled by this loop, so the link is cut instead of
      // followed.
      record->waiter = 0;
      if (!record->pending_destroy) doom(record);
    }
  }
}

void Executor::clear_timers() {
  timers_.clear();
}

// ---------------------------------------------------------------------------------------
// The calls that task templates make.

TaskRecord* new_task_record(Executor& executor, std::unique_ptr<CallableBase> callable) {
  return executor.create(std::move(callable));
}

void start_task(TaskRecord* record, std::coroutine_handle<> frame, Harvest harvest) {
  record->executor->start(record, frame, harvest);
}

std::uint64_t arm_wake(TaskRecord* record, std::coroutine_handle<> suspended) {
  if (!record) fatal("a ui awaitable was awaited outside a ui task");
  return record->executor->arm(record, suspended);
}

base::Waker thread_waker(TaskRecord* record, std::uint64_t generation) {
  return record->executor->thread_waker(record, generation);
}

Executor* record_executor(TaskRecord* record) {
  return record->executor;
}

TimerKey add_timer(TaskRecord* record, std::uint64_t generation, Instant due) {
  return record->executor->add_timer(record, generation, due);
}

void cancel_timer(Executor* executor, TimerKey key) {
  if (executor) executor->cancel_timer(key);
}

void await_task(TaskRecord* awaited, TaskRecord* waiter, std::uint64_t generation) {
  // The awaited task's executor is gone, so it is treated like a cancelled one and the waiter ends
  // at this suspension.
  if (!awaited->executor) {
    waiter->executor->cancel_current(waiter);
    return;
  }
  awaited->executor->await_task(awaited, waiter, generation);
}

void cancel_current(TaskRecord* record) {
  record->executor->cancel_current(record);
}

void drop_task_handle(TaskRecord* record) {
  if (!record->executor) {
    delete record; // the application ended before the handle
    return;
  }
  record->executor->drop_handle(record);
}

void detach_task(TaskRecord* record) {
  if (!record->executor) {
    delete record;
    return;
  }
  record->executor->detach(record);
}

bool task_done(const TaskRecord* record) {
  return record->state == TaskState::Done;
}

std::unique_ptr<ResultBase> take_task_result(TaskRecord* record) {
  if (!record->result) fatal("the result of a task was taken twice");
  // Moving the result out leaves null behind, which is how a second call is caught.
  return std::move(record->result);
}

// ---------------------------------------------------------------------------------------
// Timers.

namespace {

class TimerAwaiter {
 public:
  explicit TimerAwaiter(Instant due) : due_(due) {}
  TimerAwaiter(const TimerAwaiter&) = delete;
  TimerAwaiter& operator=(const TimerAwaiter&) = delete;
  ~TimerAwaiter() {
    // A task cancelled while it waits takes its timer with it.
    if (key_) cancel_timer(executor_, *key_);
  }

  // Even a timer that is due already waits for the next loop turn.
  bool await_ready() const noexcept { return false; }

  template <TaskPromise P> void await_suspend(std::coroutine_handle<P> self) {
    TaskRecord* record = self.promise().record;
    executor_ = record_executor(record);
    // arm_wake is evaluated first, as an argument, so the timer stores the generation of this very
    // suspension. From here until await_resume, key_ marks a timer that the destructor has to
    // cancel.
    key_ = add_timer(record, arm_wake(record, self), due_);
  }

  void await_resume() noexcept { key_.reset(); } // fired: the executor removed it

 private:
  Instant due_;
  Executor* executor_ = nullptr;
  std::optional<TimerKey> key_;
};

} // namespace

Task<void> timer_task(Instant due) {
  co_await TimerAwaiter(due);
}

} // namespace ui::detail
