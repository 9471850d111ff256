/*
 * Runs jobs on an executor's worker and bodies on spawned threads, and checks how results,
 * exceptions and shutdown reach the caller. A job's result comes back through run as an optional,
 * left empty when the job threw, while an exception in a thread's body goes to the process's fault
 * reporter instead.
 */
#include <base/executor.hpp>

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Executor, RunsOnItsWorkerAndReturnsTheResult) {
  base::Executor executor({"test-worker", "test-worker"});
  auto caller = std::this_thread::get_id();
  auto result = executor.run([&] {
    EXPECT_NE(std::this_thread::get_id(), caller);
    return base::current_thread_name();
  });
  EXPECT_EQ(result, "test-worker");
}

TEST(Executor, JobThatThrowsIsClosedAndTheWorkerGoesOn) {
  base::Executor executor({"test-worker", "test-worker"});
  EXPECT_EQ(executor.run([]() -> int { throw std::runtime_error("boom"); }), std::nullopt);
  EXPECT_EQ(executor.run([] { return 2; }), 2);
}

TEST(Executor, DestructionFinishesQueuedJobs) {
  int done = 0;
  {
    // The inner block ends the executor's life before the count is read, so the jobs still queued
    // must run during destruction.
    base::Executor executor({"test-worker", "test-worker"});
    for (int i = 0; i < 100; ++i)
      (void)executor.spawn([&] { ++done; });
  }
  EXPECT_EQ(done, 100);
}

TEST(Thread, ExceptionInABodyIsReportedNotFatal) {
  // Static, so that the reporter can reach it without a capture.
  static std::string reported;
  base::set_fault_reporter([](std::string_view thread, std::string_view what) {
    reported = std::string(thread) + ": " + std::string(what);
  });
  auto thread = base::spawn_thread({"a-long-thread-name-over-15", ""},
                                   [] { throw std::runtime_error("bad thing"); });
  ASSERT_TRUE(thread.has_value());
  // The join comes before the string is read, since the reporter writes it while the other thread
  // is ending.
  thread->join();
  base::set_fault_reporter(nullptr);
  EXPECT_EQ(reported, "a-long-thread-name-over-15: bad thing");
}

} // namespace
