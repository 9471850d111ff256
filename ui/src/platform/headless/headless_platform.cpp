#include <ui/platform.hpp>

#include <algorithm>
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

Result<std::unique_ptr<PlatformWindow>> Platform::open_window(const WindowOptions&) {
  return tl::unexpected(Error::window_open("this platform has no windows"));
}

namespace {
// What a window without bounds in its options gets, like a desktop's first window.
constexpr Size kDefaultWindowSize{1024, 768};
} // namespace

Result<std::unique_ptr<PlatformWindow>>
HeadlessPlatform::open_window(const WindowOptions& options) {
  Bounds bounds;
  if (options.bounds) {
    bounds = options.bounds->bounds;
  } else {
    bounds.size = kDefaultWindowSize;
    bounds.origin = {screen_.origin.x + (screen_.size.width - bounds.size.width) / 2,
                     screen_.origin.y + (screen_.size.height - bounds.size.height) / 2};
  }
  return std::make_unique<HeadlessWindow>(*this, bounds, options.show && options.focus,
                                          options.title);
}

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, Bounds bounds, bool active,
                               std::optional<std::string> title)
    : platform_(platform), bounds_(bounds), active_(active), title_(std::move(title)) {
  platform_.windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  auto& list = platform_.windows_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void HeadlessWindow::present(const Scene&) {
  ++frames_;
}

void HeadlessWindow::simulate_resize(Size size) {
  bounds_.size = size;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::simulate_move(Point origin) {
  bounds_.origin = origin;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::simulate_scale(float scale) {
  scale_ = scale;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::simulate_activation(bool active) {
  active_ = active;
  if (events_) events_->activation_changed();
}

void HeadlessWindow::simulate_appearance(Appearance appearance) {
  appearance_ = appearance;
  if (events_) events_->appearance_changed();
}

void HeadlessWindow::simulate_close_request() {
  if (events_) events_->close_requested();
}

std::unique_ptr<Platform> headless_platform() {
  return std::make_unique<HeadlessPlatform>();
}

} // namespace ui
