/*
 * Reads the system clock as whole milliseconds, dropping fractions, so successive results can
 * repeat or even go backwards.
 */
#include "util/text.hpp"

#include <chrono>

namespace tembro_library::util {

std::int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

} // namespace tembro_library::util
