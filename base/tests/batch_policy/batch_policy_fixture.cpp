// A test program whose cases behave one way in a shared process and another alone, for
// batch_policy_test: what scripts/test-batch and scripts/test-case make of each.
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

bool earlier_case_ran = false;

// Shared and alone alike, it passes.
TEST(Policy, APasses) {
  earlier_case_ran = true;
}

// Fails after APasses in the same process, passes alone: an order-dependent fault.
TEST(Policy, BFailsAfterTheCaseBeforeIt) {
  EXPECT_FALSE(earlier_case_ran) << "left behind by the case before";
}

// Skipped wherever it runs.
TEST(Policy, CIsSkipped) {
  GTEST_SKIP() << "nothing to run here";
}

// Ends the process where the variable is set, which only the shared run sets.
TEST(Policy, DCrashesInTheSharedRun) {
  if (std::getenv("BATCH_POLICY_CRASH")) std::abort();
}

// Never reached by a shared run that crashed before it.
TEST(Policy, ENeverReachedThere) {}

// Not run anywhere, and so not listed.
TEST(Policy, DISABLED_FIsOff) {
  FAIL() << "a disabled case ran";
}

} // namespace
