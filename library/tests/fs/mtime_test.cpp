/*
 * Checks how a file's modification time becomes whole milliseconds, first from hand-made stat
 * values, then from a real temporary file whose time is set explicitly.
 */
#include <tembro_library/fs/mtime.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct MtimeCase {
  const char* name;
  std::int64_t seconds;
  long nanoseconds;
  std::int64_t expected;
};

TEST(MtimeMillis, TruncatesToWholeMillisecondsAndClampsBefore1970) {
  // 123'999'999 ns is cut to 123 ms, not rounded to 124. Half a second before 1970 is stored as
  // second -1 plus 500'000'000 ns, and comes out as 0.
  const MtimeCase cases[] = {
      {"epoch", 0, 0, 0},
      {"sub-millisecond part dropped", 1'700'000'000, 123'999'999, 1'700'000'000'123},
      {"last nanosecond of a second", 5, 999'999'999, 5'999},
      {"before 1970", -1, 500'000'000, 0},
      {"long before 1970", -86'400 * 365, 0, 0},
  };
  for (const MtimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct ::stat status {};
    status.st_mtim.tv_sec = c.seconds;
    status.st_mtim.tv_nsec = c.nanoseconds;
    EXPECT_EQ(tembro_library::fs::mtime_millis(status), c.expected);
  }
}

TEST(StatFile, ReadsSizeAndTimeOfARealFileAndFailsForAMissingOne) {
  const fs::path file =
      fs::temp_directory_path() / ("tembro-mtime-" + std::to_string(::getpid()) + ".bin");
  // The temporary stream closes at the end of this statement, so no late flush can overwrite the
  // time set below.
  std::ofstream(file, std::ios::binary) << "12345";
  const struct ::timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto stamp = tembro_library::fs::stat_file(file);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->size, 5u);
  EXPECT_EQ(stamp->mtime, 1'600'000'000'987);
  fs::remove(file);
  auto missing = tembro_library::fs::stat_file(file);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

} // namespace
