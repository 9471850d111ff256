/*
 * Reads the steady clock, so changing the system time moves no Instant.
 */
#include <ui/clock.hpp>

namespace ui {

Instant SystemClock::now() const {
  auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  return Instant{std::chrono::duration_cast<Duration>(since_origin).count()};
}

} // namespace ui
