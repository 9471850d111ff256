/*
 * Checks that replacing a file through a temporary beside it either puts the new contents in place
 * or leaves the target as it was, with no temporary left behind in the cases where one could be
 * written. Each test works in a folder of its own, made before it and removed after it.
 */
#include <base/file.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("base-file-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReplaceFile, ReplacesTheTargetAndLeavesNoTemporary) {
  fs::path target = dir_ / "a.json";
  // The unnamed stream closes at the end of this statement, so the old text is on file before the
  // replacement starts.
  std::ofstream(target) << "old";
  ASSERT_TRUE(base::replace_file(target, dir_ / "a.json.tmp", "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir_ / "a.json.tmp"));
}

TEST_F(ReplaceFile, FailedRenameKeepsTheOldContentsAndRemovesTheTemporary) {
  // A folder in the target's place makes the rename fail after the temporary was written.
  fs::path target = dir_ / "taken";
  fs::create_directories(target / "inside");
  auto r = base::replace_file(target, dir_ / "taken.tmp", "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(dir_ / "taken.tmp"));
}

TEST_F(ReplaceFile, MissingFolderIsAnError) {
  auto r = base::replace_file(dir_ / "no" / "a", dir_ / "no" / "a.tmp", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
}

} // namespace
