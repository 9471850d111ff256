// Running the built program as a person would: a real process on the private X server of
// the test fixture, with a HOME and XDG folders of its own, and its output read line by
// line. Tests that use it are named *_x11_test.cpp anywhere under app/tests: the app
// CMakeLists gives them the Xvfb fixture (the server's DISPLAY and XAUTHORITY reach them
// through UI_TEST_XVFB_ENV), the label "app;x11" and TEMBROX_PATH, the built program.
//
//   ProgramHome home;                                   // fresh folders, removed after
//   auto run = ProgramRun::start(home, {"--keys", "state@s shot@main"});
//   ASSERT_TRUE(run->wait_for_line("KEYS DONE"));
//   EXPECT_TRUE(std::filesystem::exists(home.shots() / "main.png"));
//   EXPECT_EQ(run->wait_exit(), 0);                     // after a script clicked close
//   (the run is stopped by its id when it goes out of scope while still running)
//
// Shots go to home.shots() (TEMBRO_SHOT_DIR). Every wait has a limit that only turns a
// hang into a failure; nothing here sleeps. The process is ended by its own id if a test
// leaves it running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tembro::test {

// Fresh HOME, XDG data, config, cache and runtime folders, and a folder for shots.
class ProgramHome {
 public:
  ProgramHome();
  ~ProgramHome();
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data" / "Tembro X"; }
  std::filesystem::path settings_file() const { return data() / "settings.json"; }
  std::filesystem::path shots() const { return root_ / "shots"; }
  // Writes settings.json before the program starts.
  void write_settings(std::string_view json) const;
  // Writes a session whose current song is the file, at its start, with nothing queued:
  // the program starts on it, paused.
  void write_session_on(const std::filesystem::path& song) const;

  // The variables a program started in this home gets.
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  std::filesystem::path root_;
};

// Reads UI_TEST_XVFB_ENV into this process's environment; false when there is no
// server for the tests.
bool use_test_display();

class ProgramRun {
 public:
  using Seconds = std::chrono::seconds;

  // Starts TEMBROX_PATH (or `program`) with the arguments, in the home, on the test
  // display, with SDL's dummy audio driver; `extra` adds or replaces variables.
  static std::unique_ptr<ProgramRun>
  start(const ProgramHome& home, std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> extra = {},
        std::optional<std::string> program = std::nullopt);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // The limits only turn a hang into a failure; a sanitized start on a loaded machine
  // can take most of a minute.
  static constexpr Seconds kPatience = Seconds(150);
  // Waits for a line of standard output that starts with `prefix`; it (or none at the
  // limit or when the output ended).
  std::optional<std::string> wait_for_line(std::string_view prefix, Seconds limit = kPatience);
  std::vector<std::string> lines() const;
  // A field of the script's "STATE <label> …" line, once that line came out.
  std::optional<std::string> state_field(std::string_view label, std::string_view name) const;
  std::string error_text() const;
  // The script's until@ conditions that never held, as their UNTIL lines (the first is
  // where the script lost its way); none when every one came true.
  std::vector<std::string> unmet_conditions() const;
  // Standard error, the unmet conditions, then the end of the program's log file: what a
  // failing check shows of the run.
  std::string trouble() const;
  // Waits for the process to end by itself; its exit status, or -signal when a signal
  // ended it, or none at the limit.
  std::optional<int> wait_exit(Seconds limit = kPatience);
  // Ends the process by its id (SIGTERM, then SIGKILL) and reaps it.
  void stop();
  // While the process runs: each of its threads' name, state and kernel wait, and where
  // gdb is installed their stacks. Empty once it has ended.
  std::string threads_report() const;

 private:
  ProgramRun() = default;
  void read_lines(int fd);
  void read_errors(int fd);
  void reap();

  static constexpr std::size_t kLogLinesShown = 40;
  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string errors_;
  bool output_closed_ = false;
  std::thread out_reader_;
  std::thread err_reader_;
  std::thread reaper_;
};

} // namespace tembro::test
