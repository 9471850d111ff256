/*
 * Work from any thread is collected under one mutex and handed to the main loop in batches.
 * Producers append an item and then wake the loop; the consumer swaps the whole list out.
 */
#include "executor/ready_queue.hpp"

#include <utility>

#include <ui/executor.hpp>

namespace ui::detail {

void ReadyQueue::push_wake(std::uint64_t task, std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(ReadyItem{task, generation, {}});
  }
  // The lock is released first, so the woken loop does not block on it.
  waker_->wake();
}

void ReadyQueue::post(Fn<void(App&)> closure) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return; // the closure is destroyed by the caller's frame, outside the lock
    items_.push_back(ReadyItem{0, 0, std::move(closure)});
  }
  waker_->wake();
}

void ReadyQueue::drain(std::vector<ReadyItem>& into) {
  std::lock_guard lock(mutex_);
  into.swap(items_);
}

bool ReadyQueue::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

void ReadyQueue::close() {
  // Declared before the lock, so the closures are destroyed after the unlock; a destructor that
  // posts again would otherwise deadlock.
  std::vector<ReadyItem> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(items_);
}

} // namespace ui::detail

namespace ui {

void Poster::post(Fn<void(App&)> fn) const {
  if (queue_) queue_->post(std::move(fn));
}

} // namespace ui
