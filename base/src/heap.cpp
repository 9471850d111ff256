/*
 * Hands unused heap memory back to the system, one thread at a time.
 */
#include <base/heap.hpp>

#include <malloc.h>

#include <mutex>

namespace base {

void trim_heap() {
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  ::malloc_trim(0);
}

} // namespace base
