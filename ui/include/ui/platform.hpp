// ui/platform.hpp: what the application needs from the window system.
//
// The loop (Application::run) asks the platform for three things each turn: deliver the
// events that are queued (pump_events), then block until something happens (wait). A
// LoopWaker, safe from any thread, ends a wait early; the executor uses it when a channel
// wakes a task or a closure is posted. Wakes coalesce: a burst of them ends one wait.
//
// Windows: open_window makes the platform's half of a window (PlatformWindow), which
// reports what happens to it through the PlatformWindowEvents the Window registers, and
// shows the scenes the Window presents.
//
// HeadlessPlatform waits on a condition variable and keeps its windows in memory: a
// HeadlessWindow has a size, scale, activation and appearance that the owner sets by
// hand, and keeps the scenes presented to it. The test harness and benchmarks use it.
// The desktop platform plugs in behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ui/clock.hpp>
#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/window_options.hpp>

namespace ui {

class LoopWaker {
 public:
  virtual ~LoopWaker() = default;
  virtual void wake() = 0; // any thread; never blocks for long
};

// Where a platform delivers what it receives. Main thread only.
class PlatformEvents {
 public:
  virtual void open_urls(std::vector<std::string> urls) = 0;
  virtual void quit_requested() = 0; // the session asks the application to end

 protected:
  ~PlatformEvents() = default;
};

class Scene;

// What a platform window reports to the window that owns it. Main thread only.
class PlatformWindowEvents {
 public:
  virtual void bounds_changed() = 0; // moved, resized or rescaled
  virtual void activation_changed() = 0;
  virtual void appearance_changed() = 0;
  virtual void close_requested() = 0; // the window manager's close button

 protected:
  ~PlatformWindowEvents() = default;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;

  // Null to stop reporting; the window sets it once it is built.
  virtual void set_events(PlatformWindowEvents* events) = 0;
  // Logical pixels on the desktop; the size is the content area's.
  virtual Bounds bounds() const = 0;
  virtual WindowBounds window_bounds() const = 0;
  virtual float scale_factor() const = 0;
  virtual bool is_active() const = 0;
  virtual Appearance appearance() const = 0;
  virtual void set_title(std::string_view title) = 0;
  // Shows a finished frame.
  virtual void present(const Scene& scene) = 0;
  // Frees the textures of this image once the frame being drawn, or else the next one,
  // has been shown. Windows that draw nothing have nothing to free.
  virtual void drop_image(std::uint64_t /*image_id*/) {}
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The same object for the platform's whole life.
  virtual std::shared_ptr<LoopWaker> loop_waker() = 0;

  // Delivers queued events; never blocks.
  virtual void pump_events(PlatformEvents& events) = 0;

  // Blocks until a wake, an event or the timeout (forever when none); may return early.
  virtual void wait(std::optional<Duration> timeout) = 0;

  // The last step of shutting the application down.
  virtual void shutdown() = 0;

  // A platform without windows says so with WindowOpen.
  [[nodiscard]] virtual Result<std::unique_ptr<PlatformWindow>>
  open_window(const WindowOptions& options);
};

namespace detail {
class CondvarWaker;
} // namespace detail

class HeadlessPlatform;

// A window that exists only in memory. Its state changes when its owner says so, and
// each change is reported to the Window as a desktop window's would be.
class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(HeadlessPlatform& platform, Bounds bounds, bool active,
                 std::optional<std::string> title);
  ~HeadlessWindow() override;

  void set_events(PlatformWindowEvents* events) override { events_ = events; }
  Bounds bounds() const override { return bounds_; }
  WindowBounds window_bounds() const override { return WindowBounds::windowed(bounds_); }
  float scale_factor() const override { return scale_; }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return appearance_; }
  void set_title(std::string_view title) override { title_ = std::string(title); }
  void present(const Scene& scene) override;

  void simulate_resize(Size size);
  void simulate_move(Point origin);
  void simulate_scale(float scale);
  void simulate_activation(bool active);
  void simulate_appearance(Appearance appearance);
  void simulate_close_request();

  const std::optional<std::string>& title() const { return title_; }
  std::uint64_t frames_presented() const { return frames_; }

 private:
  HeadlessPlatform& platform_;
  PlatformWindowEvents* events_ = nullptr;
  Bounds bounds_;
  float scale_ = 1;
  bool active_ = true;
  Appearance appearance_ = Appearance::Light;
  std::optional<std::string> title_;
  std::uint64_t frames_ = 0;
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  std::shared_ptr<LoopWaker> loop_waker() override;
  void pump_events(PlatformEvents& events) override;
  void wait(std::optional<Duration> timeout) override;
  void shutdown() override;
  [[nodiscard]] Result<std::unique_ptr<PlatformWindow>>
  open_window(const WindowOptions& options) override;

  // The open windows, in opening order.
  const std::vector<HeadlessWindow*>& windows() const { return windows_; }
  // The area that centred windows are placed in.
  void set_screen(Bounds screen) { screen_ = screen; }

 private:
  friend class HeadlessWindow;
  std::shared_ptr<detail::CondvarWaker> waker_;
  std::vector<HeadlessWindow*> windows_;
  Bounds screen_{{0, 0}, {1920, 1080}};
};

std::unique_ptr<Platform> headless_platform();

} // namespace ui
