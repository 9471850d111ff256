// ui/clock.hpp: instants, durations and the injectable clock.
//
// Timers, animations and frame pacing all read the application's Clock, never the system
// clock directly, so tests can drive time by hand (ui::test::TestClock).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace ui {

using Duration = std::chrono::nanoseconds;

// A point on the application's clock, in nanoseconds from the clock's own origin.
struct Instant {
  std::int64_t ns = 0;

  friend constexpr Instant operator+(Instant t, Duration d) { return {t.ns + d.count()}; }
  friend constexpr Instant operator-(Instant t, Duration d) { return {t.ns - d.count()}; }
  friend constexpr Duration operator-(Instant a, Instant b) { return Duration(a.ns - b.ns); }
  Instant& operator+=(Duration d) {
    ns += d.count();
    return *this;
  }
  friend constexpr auto operator<=>(Instant, Instant) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The monotonic system clock (std::chrono::steady_clock).
class SystemClock final : public Clock {
 public:
  Instant now() const override;
};

} // namespace ui
