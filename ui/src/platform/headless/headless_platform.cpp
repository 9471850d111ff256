/*
 * Runs the platform interface in memory, with one 1920x1080 display and windows that are plain
 * state. Window requests and the simulate_ calls change that state first and then tell the
 * window's event sink, if it has one. Requests a window manager would carry out take effect only
 * under the conforming model. Windows enter themselves in the platform's list as raw pointers and
 * leave it when destroyed, so the platform must outlive them. The defaults of the Platform base
 * class and the hit test over regions live here too.
 */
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
    // True means an earlier wake has not been consumed yet, and that one will end the wait for
    // both.
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    // Taking the lock orders this signal after a waiter's check of `pending_`: a waiter
    // that has seen false is already asleep on the condition variable when we notify.
    std::lock_guard lock(mutex_);
    cv_.notify_one();
  }

  // The predicate is tested before sleeping, so a wake that came before the call makes it return
  // at once. The flag is cleared after a timeout as well.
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

HeadlessPlatform::HeadlessPlatform()
    : waker_(std::make_shared<detail::CondvarWaker>()),
      displays_{Display{display_id("Headless", 0), Bounds{{0, 0}, {1920, 1080}}, "Headless"}} {}

HeadlessPlatform::~HeadlessPlatform() = default;

std::shared_ptr<LoopWaker> HeadlessPlatform::loop_waker() {
  return waker_;
}

void HeadlessPlatform::pump_events(PlatformEvents& events) {
  // Swapped out first, so a change queued from inside a callback waits for the next pump and does
  // not disturb this loop.
  std::vector<AudioDeviceChange> changes;
  changes.swap(audio_changes_);
  for (const AudioDeviceChange& change : changes)
    events.audio_device_changed(change);
}

void HeadlessPlatform::simulate_audio_device_change(const AudioDeviceChange& change) {
  audio_changes_.push_back(change);
  // Gets a loop that is blocked in wait() moving again, so that it can pump the queued change.
  waker_->wake();
}

void HeadlessPlatform::wait(std::optional<Duration> timeout) {
  waker_->wait(timeout);
}

void HeadlessPlatform::shutdown() {}

// The base class defaults suit a platform without windows, displays or a clipboard: opening fails,
// and the rest do nothing or return empty.
Result<std::unique_ptr<PlatformWindow>> Platform::open_window(const WindowOptions&) {
  return tl::unexpected(Error::window_open("this platform has no windows"));
}

std::vector<Display> Platform::displays() const {
  return {};
}

void Platform::write_clipboard_text(std::string_view) {}

std::optional<std::string> Platform::read_clipboard_text() {
  return std::nullopt;
}

// Searches from the back, so where regions overlap the one added last wins. A point outside all of
// them counts as Client.
WindowRegion region_in(std::span<const HitRegion> regions, Point point) {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (it->bounds.contains(point)) {
      return it->drag_area ? WindowRegion::Draggable : WindowRegion::Client;
    }
  }
  return WindowRegion::Client;
}

namespace {
// What a window without bounds in its options gets, like a desktop's first window.
constexpr Size kDefaultWindowSize{1024, 768};
} // namespace

Result<std::unique_ptr<PlatformWindow>>
HeadlessPlatform::open_window(const WindowOptions& options) {
  Bounds screen{{0, 0}, kDefaultWindowSize};
  // The first display is the fallback, also when the requested id matches none.
  if (!displays_.empty()) screen = displays_.front().bounds;
  for (const Display& display : displays_) {
    if (options.display && display.id == *options.display) screen = display.bounds;
  }
  Bounds bounds;
  if (options.bounds) {
    bounds = options.bounds->bounds;
  } else {
    bounds.size = kDefaultWindowSize;
    // On the 1920x1080 display a 1024x768 window gets the origin (448, 156).
    bounds.origin = {screen.origin.x + (screen.size.width - bounds.size.width) / 2,
                     screen.origin.y + (screen.size.height - bounds.size.height) / 2};
  }
  const bool active = options.show && options.focus;
  // A window manager gives the focus to the window it maps: the others lose it.
  if (active && wm_ == WmModel::Conforming) {
    // Runs before the new window exists and joins the list, so it cannot take the focus from that
    // window.
    for (HeadlessWindow* other : windows_)
      other->set_active(false);
  }
  auto window = std::make_unique<HeadlessWindow>(*this, bounds, active, options.title);
  // Any state other than Windowed ends up maximized. The bounds given become the ones to restore
  // to, and without a conforming window manager the window stays as it is.
  if (options.bounds && options.bounds->state != WindowBounds::State::Windowed) window->maximize();
  return window;
}

// `normal_` remembers the bounds to return to after maximizing, so both start out equal. The
// initial activation is set directly, without an event.
HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, Bounds bounds, bool active,
                               std::optional<std::string> title)
    : platform_(platform), bounds_(bounds), normal_(bounds), active_(active),
      title_(std::move(title)) {
  platform_.windows_.push_back(this);
}

bool HeadlessWindow::conforming() const {
  return platform_.wm_ == WmModel::Conforming;
}

// While maximized this gives the bounds to restore to, not those that fill the display.
WindowBounds HeadlessWindow::window_bounds() const {
  if (maximized_) return WindowBounds::maximized(normal_);
  return WindowBounds::windowed(bounds_);
}

// Notifies on a real change only, and after the state is stored, so a handler that asks sees the
// new value.
void HeadlessWindow::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  if (events_) events_->activation_changed();
}

void HeadlessWindow::maximize() {
  if (!conforming() || maximized_) return;
  // Must be looked up before `bounds_` changes, since it depends on them. A window that touches no
  // display keeps its bounds but still counts as maximized.
  std::optional<DisplayId> on = display();
  Bounds area = bounds_;
  for (const Display& d : platform_.displays_) {
    if (on && d.id == *on) area = d.bounds;
  }
  maximized_ = true;
  bounds_ = area;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::minimize() {
  if (!conforming() || minimized_) return;
  minimized_ = true;
  set_active(false);
}

void HeadlessWindow::zoom() {
  if (maximized_) {
    restore();
  } else {
    maximize();
  }
}

// Undoes minimizing and maximizing together, but does not give the focus back; activate() does
// that.
void HeadlessWindow::restore() {
  if (!conforming()) return;
  minimized_ = false;
  if (!maximized_) return;
  maximized_ = false;
  bounds_ = normal_;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::activate() {
  if (!conforming()) return;
  minimized_ = false;
  if (active_) return;
  // The others are deactivated first, so no handler finds two windows active during the switch.
  for (HeadlessWindow* other : platform_.windows_) {
    if (other != this) other->set_active(false);
  }
  set_active(true);
}

bool HeadlessWindow::set_always_on_top(bool on_top) {
  // The request is made either way; only a window manager acts on it.
  if (conforming()) always_on_top_ = on_top;
  return true;
}

std::optional<DisplayId> HeadlessWindow::display() const {
  // The display under the window's centre, else the one it overlaps most.
  const Point centre = bounds_.center();
  std::optional<DisplayId> best;
  float best_area = 0;
  for (const Display& d : platform_.displays_) {
    if (d.bounds.contains(centre)) return d.id;
    Bounds overlap = d.bounds.intersect(bounds_);
    float area = overlap.size.width * overlap.size.height;
    // The strict comparison leaves out displays with no overlap and gives a tie to the earlier
    // display.
    if (area > best_area) {
      best_area = area;
      best = d.id;
    }
  }
  return best;
}

// The callback, when set, has the first say; only when it returns nothing are the hit regions
// searched.
WindowRegion HeadlessWindow::region_for(Point point) {
  if (region_at_) {
    if (std::optional<WindowRegion> band = region_at_(point)) return *band;
  }
  return region_in(hit_regions_, point);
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
  // A maximized window keeps its old `normal_`, so restore() still returns to the bounds from
  // before.
  if (!maximized_) normal_ = bounds_;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::simulate_move(Point origin) {
  bounds_.origin = origin;
  if (!maximized_) normal_ = bounds_;
  if (events_) events_->bounds_changed();
}

void HeadlessWindow::simulate_scale(float scale) {
  scale_ = scale;
  if (events_) events_->bounds_changed();
}

// Unlike set_active(), this notifies even when nothing changed, and it leaves the other windows
// alone.
void HeadlessWindow::simulate_activation(bool active) {
  active_ = active;
  if (events_) events_->activation_changed();
}

void HeadlessWindow::simulate_appearance(Appearance appearance) {
  appearance_ = appearance;
  if (events_) events_->appearance_changed();
}

void HeadlessWindow::set_appearance(Appearance appearance) {
  if (appearance == appearance_) return;
  simulate_appearance(appearance);
}

void HeadlessWindow::simulate_close_request() {
  if (events_) events_->close_requested();
}

std::unique_ptr<Platform> headless_platform() {
  return std::make_unique<HeadlessPlatform>();
}

} // namespace ui
