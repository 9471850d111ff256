// The program's path picker over the framework's path prompt, answered by a stub zenity on
// PATH (a script that records its arguments and answers like zenity), with no portal on
// the bus.
#include <tembro/library_ctl/prompt_picker.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::library_ctl {
namespace {

namespace fs = std::filesystem;
using tembro_core::logging::Level;
using tembro_core::testing::LogCapture;

class PromptPickerTest : public ::testing::Test {
 protected:
  PromptPickerTest() {
    dir_ = fs::temp_directory_path() / ("tembro-prompt-picker-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    path_.emplace("PATH", (dir_ / "bin").c_str());
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", nullptr); // no portal: zenity answers
  }
  ~PromptPickerTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A zenity that writes its arguments to args.txt, prints `answer` and exits with `status`.
  void stub_zenity(const std::string& answer, int status) {
    std::ofstream script(dir_ / "bin" / "zenity");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / "args.txt").string() << "'\n"
           << "printf '" << answer << "'\n"
           << "exit " << status << "\n";
    script.close();
    fs::permissions(dir_ / "bin" / "zenity", fs::perms::owner_all);
  }
  std::string args() {
    std::ifstream in(dir_ / "args.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::optional<fs::path> pick(bool files) {
    std::optional<std::optional<fs::path>> answer;
    ui::Task<void> task = app_.cx().spawn([&](ui::AsyncApp cx) -> ui::Task<void> {
      ui::Task<std::optional<fs::path>> picking = picker_.pick(files, cx);
      answer = co_await std::move(picking);
    });
    // The chooser answers from a thread of its own; the limit only ends a test gone wrong.
    EXPECT_TRUE(app_.run_until([&] { return answer.has_value(); }, std::chrono::seconds(60)))
        << "the picker did not answer";
    return answer ? *answer : std::nullopt;
  }

  fs::path dir_;
  std::optional<base::testing::ScopedEnv> path_;
  std::optional<base::testing::ScopedEnv> bus_;
  ui::test::TestApp app_;
  PromptPicker picker_;
};

TEST_F(PromptPickerTest, AsksForOneFileOrFolderAndTakesTheFirstPath) {
  struct Case {
    bool files;
    std::string answer;
    int status;
    std::optional<fs::path> picked;
    std::string args;
  };
  const Case cases[] = {
      {false, "/music/new\\n", 0, fs::path("/music/new"), "--file-selection\n--directory\n"},
      {true, "/covers/a b.png\\n", 0, fs::path("/covers/a b.png"), "--file-selection\n"},
      // One file was asked for: a name with a line break is that one path, not two.
      {true, "/covers/a\\nb.png\\n", 0, fs::path("/covers/a\nb.png"), "--file-selection\n"},
      {false, "", 1, std::nullopt, "--file-selection\n--directory\n"}, // cancelled
      {false, "", 0, std::nullopt, "--file-selection\n--directory\n"}, // an empty answer
      {true, "", 5, std::nullopt, "--file-selection\n"},               // zenity failed
  };
  for (const Case& c : cases) {
    stub_zenity(c.answer, c.status);
    EXPECT_EQ(pick(c.files), c.picked) << c.answer << " " << c.status;
    EXPECT_EQ(args(), c.args) << c.answer << " " << c.status;
  }
}

TEST_F(PromptPickerTest, WithoutAnyChooserNothingIsPickedAndAWarningSaysWhy) {
  LogCapture logs;
  EXPECT_EQ(pick(false), std::nullopt);
  EXPECT_TRUE(logs.contains(Level::Warn, kLogTarget, "library ctl: no file chooser is available"));
}

} // namespace
} // namespace tembro::library_ctl
