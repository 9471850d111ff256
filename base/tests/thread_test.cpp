/*
 * Starts threads through spawn_thread and checks that the body may own move-only values and that
 * an exception leaving it reaches the fault reporter. Results return through a oneshot channel or
 * through globals read after join. UniqueFunction is tested alone, for handing over its callable.
 */
#include <base/thread.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <base/oneshot.hpp>

namespace {

TEST(SpawnThread, TheBodyOwnsMoveOnlyValues) {
  auto [sender, receiver] = base::oneshot::channel<int>();
  auto value = std::make_unique<int>(42);
  auto thread = base::spawn_thread(
      {"tembro-test-owner", "tembro-test"},
      [value = std::move(value), sender = std::move(sender)]() mutable {
        (void)sender.send(*value);
      });
  ASSERT_TRUE(thread.has_value());
  EXPECT_EQ(receiver.recv(), std::optional<int>(42));
  thread->join();
}

// Strings, not views, so that the text outlives the reporter call.
std::string g_fault_thread;
std::string g_fault_what;

TEST(SpawnThread, AnEscapingExceptionGoesToTheFaultReporter) {
  base::set_fault_reporter([](std::string_view thread, std::string_view what) {
    g_fault_thread = thread;
    g_fault_what = what;
  });
  auto thread = base::spawn_thread({"tembro-test-thrower", "tembro-test"},
                                   [] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  // The reporter is process-wide, so it is taken out again before other tests run.
  base::set_fault_reporter(nullptr);
  EXPECT_EQ(g_fault_thread, "tembro-test-thrower");
  EXPECT_EQ(g_fault_what, "boom");
}

TEST(UniqueFunction, MovesItsCallableAndIsEmptyAfter) {
  auto owned = std::make_unique<int>(7);
  base::UniqueFunction<int(int)> f = [owned = std::move(owned)](int add) { return *owned + add; };
  base::UniqueFunction<int(int)> g = std::move(f);
  // Stricter than std::function, whose moved-from state is unspecified.
  EXPECT_FALSE(static_cast<bool>(f)); // NOLINT: checking the moved-from state
  ASSERT_TRUE(static_cast<bool>(g));
  EXPECT_EQ(g(3), 10);
  g = nullptr;
  EXPECT_FALSE(static_cast<bool>(g));
}

} // namespace
