// What `make test` makes of a case by its shared run and its run alone (scripts/test-batch
// and scripts/test-case, on the fixture program batch_policy_fixture): a case that failed
// or crashed in its shared run counts as failed even where it passes alone, while one the
// crashed run never reached counts by its run alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a command line through the shell, its output collected in `out_file`. The shard
// that runs this test must not shard the fixture too.
Outcome run(const std::string& command, const fs::path& out_file) {
  const int raw = std::system(("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + command + " >'" +
                               out_file.string() + "' 2>&1")
                                  .c_str());
  std::ifstream in(out_file);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

struct Case {
  const char* name;
  int status;        // what test-case exits with
  const char* shown; // in what it prints
};

class BatchPolicy : public testing::Test {
 protected:
  // One shared run of the fixture's cases, with the crash variable set or not, which
  // lists `listed`; then each case through test-case as ctest would run it.
  void expect(bool crash, const std::string& listed, const std::vector<Case>& cases) {
    const std::string scripts = std::string(TEMBRO_SOURCE_DIR) + "/scripts/";
    const std::string results = (dir_ / "results").string();
    const Outcome shared = run(
        std::string("TEMBRO_TEST_BATCHES=1 ") + (crash ? "BATCH_POLICY_CRASH=1 " : "") + "bash '" +
            scripts + "test-batch' '" + results + "' 0 1 '" + BATCH_POLICY_FIXTURE + "'",
        dir_ / "shared.out");
    // The shared run never fails itself, or ctest would not run the cases after it.
    ASSERT_EQ(shared.status, 0) << shared.out;
    std::ifstream done(results + ".0.done");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(done), std::istreambuf_iterator<char>()),
              listed)
        << shared.out;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Outcome one =
          run("TEMBRO_TEST_BATCHES=1 bash '" + scripts + "test-case' '" + results + "' '" +
                  BATCH_POLICY_FIXTURE + "' --gtest_filter=Policy." + c.name,
              dir_ / "case.out");
      EXPECT_EQ(one.status, c.status) << one.out << "\nshared run:\n" << shared.out;
      EXPECT_NE(one.out.find(c.shown), std::string::npos) << one.out;
    }
  }
  base::testing::TempDir dir_{"batch-policy"};
};

TEST_F(BatchPolicy, ACaseThatFailedInItsSharedRunCountsAsFailedThoughItPassesAlone) {
  expect(false,
         "passed Policy.APasses\n"
         "failed Policy.BFailsAfterTheCaseBeforeIt\n"
         "skipped Policy.CIsSkipped\n"
         "passed Policy.DCrashesInTheSharedRun\n"
         "passed Policy.ENeverReachedThere\n",
         {
             {"APasses", 0, "[       OK ] Policy.APasses (in a shared run"},
             {"BFailsAfterTheCaseBeforeIt", 1,
              "failed in its shared run, passed alone (status 0); it counts as failed"},
             // Its part of the shared run names the fault.
             {"BFailsAfterTheCaseBeforeIt", 1, "left behind by the case before"},
             {"CIsSkipped", 0, "[  SKIPPED ] Policy.CIsSkipped (in a shared run"},
             {"DCrashesInTheSharedRun", 0, "(in a shared run"},
             {"ENeverReachedThere", 0, "(in a shared run"},
         });
}

TEST_F(BatchPolicy, ACrashFailsTheCaseItEndedAndTheCasesAfterItRunAlone) {
  expect(true,
         "passed Policy.APasses\n"
         "failed Policy.BFailsAfterTheCaseBeforeIt\n"
         "skipped Policy.CIsSkipped\n"
         "failed Policy.DCrashesInTheSharedRun\n",
         {
             {"APasses", 0, "(in a shared run"},
             {"BFailsAfterTheCaseBeforeIt", 1, "it counts as failed"},
             {"DCrashesInTheSharedRun", 1,
              "failed in its shared run, passed alone (status 0); it counts as failed"},
             // Never reached there: its run alone answers, and it passes.
             {"ENeverReachedThere", 0, "[       OK ] Policy.ENeverReachedThere ("},
         });
}

} // namespace
