// ui/test/test_clock.hpp: virtual time for tests.
//
// The clock of a TestApp; nothing but the test moves it (usually through
// TestApp::advance_clock, which also fires what falls due). Main thread only.
#pragma once

#include <ui/clock.hpp>

namespace ui::test {

class TestClock final : public Clock {
 public:
  explicit TestClock(Instant start = {}) : now_(start) {}

  Instant now() const override { return now_; }
  void advance(Duration by) { now_ += by; }
  void set(Instant to) { now_ = to; }

 private:
  Instant now_;
};

} // namespace ui::test
