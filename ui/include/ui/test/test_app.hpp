// ui/test/test_app.hpp: an application driven by the test, in virtual time.
//
// Nothing runs on its own: the test turns the loop with run_until_parked() and moves time
// with advance_clock(). Ready tasks run in FIFO order and timers in due-time order (ties
// in creation order). Background closures run inline on the test thread inside
// run_until_parked, in spawn order, unless TestOptions::real_background asks for the real
// pool. Wakes from real threads are honoured by run_until().
#pragma once

#include <chrono>
#include <memory>

#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/fn.hpp>
#include <ui/test/test_clock.hpp>
#include <ui/test/test_platform.hpp>

namespace ui::test {

struct TestOptions {
  Instant start{};
  bool real_background = false; // background closures on real pool threads
  std::chrono::milliseconds quit_timeout{10'000};
};

class TestApp {
 public:
  explicit TestApp(TestOptions options = {});
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  App& cx() { return *app_; }
  TestPlatform& platform() { return *platform_; }
  TestClock& clock() { return *clock_; }

  // Flushes effects, resumes ready tasks, fires due timers and runs background closures,
  // turn after turn, until nothing is left to do at the current virtual time. Aborts when
  // that never happens (a task that waits on timer(0ms) forever).
  void run_until_parked();

  // Moves virtual time forward by `by`, stopping at each timer's due time on the way to
  // fire it, then parks.
  void advance_clock(Duration by);

  // For work on real threads: parks, then waits for wakes until done() is true or the
  // real-time timeout passes. Returns done().
  bool run_until(Fn<bool()> done, std::chrono::milliseconds real_timeout = std::chrono::seconds(5));

  // The shutdown that quit() started has completed.
  bool has_quit() const;

 private:
  std::unique_ptr<TestPlatform> platform_;
  TestClock* clock_ = nullptr;
  std::unique_ptr<App> app_;
};

} // namespace ui::test
