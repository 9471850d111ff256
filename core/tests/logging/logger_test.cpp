/*
 * Drives the logger against real files in a temporary folder. The first tests build a Logger from
 * options with a fixed clock, so whole lines can be compared: a record may be demoted, is checked
 * against the level and is then written as one line. The later ones go through Logger::start and
 * init, which take folder, level and stderr copy from the environment and rotate a large file
 * before opening it. The process-wide logger is touched only by the last test, which clears it
 * before and after.
 */
#include <tembro_core/logging/logger.hpp>

#include <base/thread.hpp>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tembro_core::logging {
namespace {

namespace fs = std::filesystem;

using base::testing::ScopedEnv;

// Binary mode keeps the bytes as written. A file that can't be opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::timespec at(std::int64_t seconds, long nanoseconds = 0) {
  std::timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = nanoseconds;
  return t;
}

// 2026-12-13T23:22:21Z
constexpr std::int64_t kSomeTime = 1797204141;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep tests that run at the same time out of each other's
    // folder. Removing it first clears what an aborted run may have left.
    dir_ = fs::temp_directory_path() /
           ("tembro-logger-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Logger make(Level level) {
    LoggerOptions options;
    options.level = level;
    options.file = dir_ / "test.log";
    // The clock stands one nanosecond before the next second. Lines still show 21 seconds, which
    // proves that the fraction is cut off and not rounded.
    options.now = [] { return at(kSomeTime, 999'999'999); };
    return Logger(std::move(options));
  }
  std::string written() const { return read_file(dir_ / "test.log"); }

  fs::path dir_;
};

TEST_F(LoggerTest, LineLayoutPerLevelAndLocation) {
  struct Case {
    const char* name;
    Record record;
    std::string expected;
  };
  // Level names are padded to five characters. A target, when given, is shown and the source
  // location is not. Without one the location is the last three path components and the line
  // number, so "C:\w\app\src\views\list" with 88 becomes "src/views/list:88".
  const Case cases[] = {
      {"warn with target",
       {Level::Warn, "tembro_core::settings", "write x: denied", "/w/core/src/a.cpp", 9},
       "2026-12-13T23:22:21Z WARN  tembro_core::settings: write x: denied\n"},
      {"error is not padded", {Level::Error, "t", "m", "", 0}, "2026-12-13T23:22:21Z ERROR t: m\n"},
      {"info", {Level::Info, "t", "m", "", 0}, "2026-12-13T23:22:21Z INFO  t: m\n"},
      {"debug", {Level::Debug, "t", "m", "", 0}, "2026-12-13T23:22:21Z DEBUG t: m\n"},
      {"trace", {Level::Trace, "t", "m", "", 0}, "2026-12-13T23:22:21Z TRACE t: m\n"},
      {"last three components of a backslash path",
       {Level::Info, "", "m", "C:\\w\\app\\src\\views\\list", 88},
       "2026-12-13T23:22:21Z INFO  src/views/list:88: m\n"},
      {"no line gives 0",
       {Level::Info, "", "m", "/w/app/src/views/list.cpp", 0},
       "2026-12-13T23:22:21Z INFO  src/views/list.cpp:0: m\n"},
      {"short path kept whole",
       {Level::Info, "", "m", "a/b", 3},
       "2026-12-13T23:22:21Z INFO  a/b:3: m\n"},
      {"no file gives an empty location",
       {Level::Info, "", "m", "", 5},
       "2026-12-13T23:22:21Z INFO  : m\n"},
      {"line breaks in the message are kept",
       {Level::Info, "t", "one\ntwo", "", 0},
       "2026-12-13T23:22:21Z INFO  t: one\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before the logger opens it, so that the file holds just this case's line.
    fs::remove(dir_ / "test.log");
    Logger logger = make(Level::Trace);
    logger.write_record(c.record);
    EXPECT_EQ(written(), c.expected);
  }
}

// A lower level is more severe here: with the limit at Warn, Error passes and Info doesn't.
TEST_F(LoggerTest, RecordsAboveTheLevelAreDropped) {
  Logger logger = make(Level::Warn);
  EXPECT_TRUE(logger.enabled(Level::Warn, "t"));
  EXPECT_FALSE(logger.enabled(Level::Info, "t"));
  logger.write_record({Level::Info, "t", "dropped", "", 0});
  logger.write_record({Level::Error, "t", "kept", "", 0});
  EXPECT_EQ(written(), "2026-12-13T23:22:21Z ERROR t: kept\n");
}

TEST_F(LoggerTest, ErrorsTheDemotionPicksBecomeDebug) {
  // Same as make, plus a demotion that picks records by their message.
  const auto make_with = [&](Level level) {
    LoggerOptions options;
    options.level = level;
    options.file = dir_ / "test.log";
    options.now = [] { return at(kSomeTime, 999'999'999); };
    options.demote = [](const Record& r) { return r.message == "routine"; };
    return Logger(std::move(options));
  };
  const Record routine{Level::Error, "t", "routine", "", 12};
  const Record other{Level::Error, "t", "other", "", 13};
  // Carries the message that the demotion picks but isn't an error, so it must stay a warning.
  const Record routine_warning{Level::Warn, "t", "routine", "", 14};
  {
    // At Info the routine error vanishes, because it is demoted before the level is checked. The
    // block ends the logger before the file is read and removed.
    Logger info = make_with(Level::Info);
    for (const Record& r : {routine, other, routine_warning})
      info.write_record(r);
  }
  EXPECT_EQ(written(), "2026-12-13T23:22:21Z ERROR t: other\n"
                       "2026-12-13T23:22:21Z WARN  t: routine\n");

  fs::remove(dir_ / "test.log");
  {
    Logger debug = make_with(Level::Debug);
    debug.write_record(routine);
  }
  // With Debug enabled the same record is written, and under its new level.
  EXPECT_EQ(written(), "2026-12-13T23:22:21Z DEBUG t: routine\n");
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
  // One logger is shared by all the threads, so its own locking or single writes must keep the
  // lines apart.
  Logger logger = make(Level::Info);
  const std::string message(300, 'm');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        logger.write_record({Level::Info, "t", message, "", 0});
    });
  }
  // The threads hold references to logger and message, so they must end before either goes away
  // and before the file is read.
  for (std::thread& thread : threads)
    thread.join();

  const std::string line = "2026-12-13T23:22:21Z INFO  t: " + message + "\n";
  std::string text = written();
  // 4 threads with 200 records each make 800 lines. The right size shows that none was lost, and
  // stepping by one line length then finds any that were mixed.
  ASSERT_EQ(text.size(), line.size() * 800);
  for (std::size_t pos = 0; pos < text.size(); pos += line.size()) {
    ASSERT_EQ(text.compare(pos, line.size(), line), 0) << pos;
  }
}

TEST(Timestamp, Cases) {
  struct Case {
    std::int64_t seconds;
    long nanoseconds;
    const char* expected;
  };
  // Times before 1970 are shown as the epoch: -1 second plus 500 million nanoseconds is half a
  // second too early. Years past 9999 simply take a fifth digit.
  const Case cases[] = {
      {kSomeTime, 0, "2026-12-13T23:22:21Z"},
      {0, 0, "1970-01-01T00:00:00Z"},
      {-1, 500'000'000, "1970-01-01T00:00:00Z"}, // half a second before 1970
      {-86400 * 400, 0, "1970-01-01T00:00:00Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},  // leap day of a year divisible by 400
      {4107542399, 0, "2100-02-28T23:59:59Z"}, // 2100 is no leap year
      {4107542400, 0, "2100-03-01T00:00:00Z"},
      {253402300800, 0, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_timestamp(at(c.seconds, c.nanoseconds)), c.expected) << c.seconds;
  }
}

TEST(Level, FromEnvironmentText) {
  struct Case {
    const char* text;
    Level expected;
  };
  // Case is ignored but blanks aren't trimmed, so "debug " isn't a level. Whatever isn't
  // recognised, a null pointer for an unset variable included, gives Info.
  const Case cases[] = {
      {nullptr, Level::Info},   {"error", Level::Error}, {"WARN", Level::Warn},
      {"DEBUG", Level::Debug},  {"Trace", Level::Trace}, {"info", Level::Info},
      {"verbose", Level::Info}, {"off", Level::Info},    {" info", Level::Info},
      {"debug ", Level::Info},  {"", Level::Info},       {"d\xff", Level::Info},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(level_from_env(c.text), c.expected) << (c.text ? c.text : "(unset)");
  }
}

// Points the data folder at the temporary one, so that Logger::start works on files the test owns.
class LoggerStartTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    data_.emplace("XDG_DATA_HOME", dir_.c_str());
  }
  void TearDown() override {
    // Ends the override while the folder it names still exists.
    data_.reset();
    LoggerTest::TearDown();
  }
  fs::path logs() const { return dir_ / "Tembro X" / "logs"; }
  void write_sized(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the full size is on
    // disk on return.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }

  // Optional because its value, dir_, is known only once the base SetUp has run.
  std::optional<ScopedEnv> data_;
  // A null value unsets the variable, so settings in the caller's shell can't change the results.
  // The same goes for the next member.
  ScopedEnv level_{"TEMBRO_LOG", nullptr};
  ScopedEnv to_stderr_{"TEMBRO_LOG_STDERR", nullptr};
};

TEST_F(LoggerStartTest, CreatesTheLogFolderInTheDataFolder) {
  ScopedEnv level("TEMBRO_LOG", "DEBUG");
  Logger::Started started = Logger::start("tembro");
  ASSERT_TRUE(started.path);
  EXPECT_EQ(*started.path, logs() / "tembro.log");
  EXPECT_TRUE(started.logger->has_file());
  EXPECT_EQ(started.logger->level(), Level::Debug);
  started.logger->write_record({Level::Debug, "t", "hello", "", 0});
  // Only the end is compared, since start uses the real clock.
  EXPECT_TRUE(read_file(logs() / "tembro.log").ends_with("DEBUG t: hello\n"));
}

TEST_F(LoggerStartTest, RotatesOnlyAboveOneMebibyte) {
  // Exactly at the limit the file is kept. The line appended next takes it above the limit, which
  // sets up the second half of the test.
  write_sized(logs() / "tembro.log", kRotateAboveBytes);
  write_sized(logs() / "tembro.old.log", 3);
  Logger::Started kept = Logger::start("tembro");
  kept.logger->write_record({Level::Info, "t", "appended", "", 0});
  EXPECT_EQ(fs::file_size(logs() / "tembro.old.log"), 3u);
  EXPECT_GT(fs::file_size(logs() / "tembro.log"), kRotateAboveBytes);
  // Lets go of the first logger before the second start renames the file.
  kept.logger.reset();

  // The file is now above the threshold: the next start moves it over the old log.
  std::uintmax_t big = fs::file_size(logs() / "tembro.log");
  Logger::Started rotated = Logger::start("tembro");
  rotated.logger->write_record({Level::Info, "t", "fresh", "", 0});
  // The old log has exactly the moved file's size, so it was replaced and its earlier 3 bytes are
  // gone.
  EXPECT_EQ(fs::file_size(logs() / "tembro.old.log"), big);
  EXPECT_TRUE(read_file(logs() / "tembro.log").ends_with("INFO  t: fresh\n"));
  EXPECT_LT(fs::file_size(logs() / "tembro.log"), 100u);
}

TEST_F(LoggerStartTest, NoDataFolderMeansNoFileAndNoPath) {
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  // HOME has to go too, as the data folder can be derived from it when XDG_DATA_HOME is unset.
  ScopedEnv home("HOME", nullptr);
  Logger::Started started = Logger::start("tembro");
  EXPECT_FALSE(started.path);
  EXPECT_FALSE(started.logger->has_file());
  // Without a file the write must simply return.
  started.logger->write_record({Level::Error, "t", "goes nowhere", "", 0});
}

TEST_F(LoggerStartTest, UnopenableFileStillReportsThePath) {
  // A folder where the log file should be makes the open fail.
  fs::create_directories(logs() / "tembro.log");
  Logger::Started started = Logger::start("tembro");
  ASSERT_TRUE(started.path);
  // The path tells where the log was meant to be, so has_file is what shows whether the open
  // worked.
  EXPECT_EQ(*started.path, logs() / "tembro.log");
  EXPECT_FALSE(started.logger->has_file());
}

TEST_F(LoggerStartTest, StderrCopyWhenTheVariableExistsEvenEmpty) {
  ScopedEnv to_stderr("TEMBRO_LOG_STDERR", "");
  Logger::Started started = Logger::start("tembro");

  fs::path captured = dir_ / "stderr.txt";
  // Keeps a second descriptor for the real stderr, which is put back after one write. Nothing is
  // checked in between, so failure messages don't land in the captured file.
  int saved = ::dup(STDERR_FILENO);
  int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  started.logger->write_record({Level::Warn, "t", "to both", "", 0});
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  std::string line = read_file(captured);
  EXPECT_TRUE(line.ends_with(" WARN  t: to both\n")) << line;
  // Both places get the identical line, time stamp included.
  EXPECT_EQ(read_file(logs() / "tembro.log"), line);
}

TEST_F(LoggerStartTest, InitInstallsOnceAndLogsThreadFaults) {
  // Clears a logger that an earlier test may have installed, since init keeps the first one it
  // finds.
  replace_for_testing(nullptr, Level::Info);
  std::optional<fs::path> path = init("tembro");
  ASSERT_TRUE(path);
  TEMBRO_LOG_INFO("tembro_core::test", "first {}", 1);
  TEMBRO_LOG_DEBUG("tembro_core::test", "not at info");

  // A second logger is dropped: its level and file change nothing.
  ScopedEnv level("TEMBRO_LOG", "trace");
  ScopedEnv data("XDG_DATA_HOME", (dir_ / "second").c_str());
  // This start reads "trace" and the second folder, but its logger isn't installed.
  init("tembro");
  TEMBRO_LOG_DEBUG("tembro_core::test", "still not at info");

  // The exception must end up in the log and not end the process. Joining makes sure its line is
  // written before the file is read.
  base::spawn_thread({"tembro-test-worker", "tembro-test"},
                     [] { throw std::runtime_error("boom"); })
      .value()
      .join();

  std::string text = read_file(*path);
  EXPECT_NE(text.find(" INFO  tembro_core::test: first 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not at info"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR tembro_core::logging: thread 'tembro-test-worker' failed: boom\n"),
            std::string::npos)
      << text;
  // The dropped logger received none of the records.
  EXPECT_EQ(read_file(dir_ / "second" / "Tembro X" / "logs" / "tembro.log"), "");
  // Leaves no installed logger behind that would write to the folder about to be removed.
  replace_for_testing(nullptr, Level::Info);
}

} // namespace
} // namespace tembro_core::logging
