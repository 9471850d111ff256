#include <base/heap.hpp>

#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Under AddressSanitizer the first trim of a process sets glibc's allocator up; threads
// that did so at once aborted as they ended ("a->attached_threads > 0"). The threads are
// let go together, so that their first trims meet.
TEST(Heap, ThreadsThatTrimTogetherAllEnd) {
  constexpr int kThreads = 32;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&start] {
      start.arrive_and_wait();
      base::trim_heap();
    });
  for (std::thread& thread : threads)
    thread.join();
  SUCCEED();
}

} // namespace
