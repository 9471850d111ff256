#include <ui/platform.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ui {

namespace detail {

// The headless stand-in for the desktop's wake-up event. `pending_` coalesces wakes: only
// the first wake after a wait takes the lock and signals.
class CondvarWaker final : public LoopWaker {
 public:
  void wake() override {
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    // Taking the lock orders this signal after a waiter's check of `pending_`: a waiter
    // that has seen false is already asleep on the condition variable when we notify.
    std::lock_guard lock(mutex_);
    cv_.notify_one();
  }

  void wait(std::optional<Duration> timeout) {
    std::unique_lock lock(mutex_);
    auto woken = [&] { return pending_.load(std::memory_order_acquire); };
    if (timeout) {
      cv_.wait_for(lock, *timeout, woken);
    } else {
      cv_.wait(lock, woken);
    }
    pending_.store(false, std::memory_order_release);
  }

 private:
  std::atomic<bool> pending_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
};

} // namespace detail

HeadlessPlatform::HeadlessPlatform() : waker_(std::make_shared<detail::CondvarWaker>()) {}

HeadlessPlatform::~HeadlessPlatform() = default;

std::shared_ptr<LoopWaker> HeadlessPlatform::loop_waker() {
  return waker_;
}

void HeadlessPlatform::pump_events(PlatformEvents&) {}

void HeadlessPlatform::wait(std::optional<Duration> timeout) {
  waker_->wait(timeout);
}

void HeadlessPlatform::shutdown() {}

std::unique_ptr<Platform> headless_platform() {
  return std::make_unique<HeadlessPlatform>();
}

} // namespace ui
