// ui/platform.hpp: what the application needs from the window system.
//
// The loop (Application::run) asks the platform for three things each turn: deliver the
// events that are queued (pump_events), then block until something happens (wait). A
// LoopWaker, safe from any thread, ends a wait early; the executor uses it when a channel
// wakes a task or a closure is posted. Wakes coalesce: a burst of them ends one wait.
//
// HeadlessPlatform has no windows and waits on a condition variable; the test harness
// and benchmarks use it. The desktop platform plugs in behind the same interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ui/clock.hpp>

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
};

namespace detail {
class CondvarWaker;
} // namespace detail

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  std::shared_ptr<LoopWaker> loop_waker() override;
  void pump_events(PlatformEvents& events) override;
  void wait(std::optional<Duration> timeout) override;
  void shutdown() override;

 private:
  std::shared_ptr<detail::CondvarWaker> waker_;
};

std::unique_ptr<Platform> headless_platform();

} // namespace ui
