// The built program under Xvfb with fresh folders: the window opens with the Shell, an
// input script runs and prints its lines, a shot writes a PNG, and closing the window
// ends the process by itself with status 0 and the last settings change on disk.
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ui/test/require.hpp>

#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  }
  ProgramHome home_;
};

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  auto be = [&](int at) {
    return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
           std::uint32_t(header[at + 2]) << 8 | std::uint32_t(header[at + 3]);
  };
  return {be(16), be(20)};
}

TEST_F(ProgramTest, RunsTheScriptAndWritesAShot) {
  auto run = ProgramRun::start(home_, {"--keys", "state@opened shot@main g state@"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->error_text();
  const std::vector<std::string> lines = run->lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "KEY state@opened");
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(
          R"(STATE opened maximized=false bounds=-?\d+(\.\d+)?,-?\d+(\.\d+)? 800x600( player=.*)?)")))
      << lines[1];
  EXPECT_EQ(lines[2], "KEY shot@main");
  EXPECT_EQ(lines[3], "SHOT main");
  EXPECT_EQ(lines[4], "KEY g");
  EXPECT_EQ(lines[5], "KEY state@");
  EXPECT_TRUE(lines[6].starts_with("STATE  maximized=")) << lines[6];
  EXPECT_EQ(lines[7], "KEYS DONE");
  EXPECT_EQ(png_size(home_.shots() / "main.png"), std::make_pair(800u, 600u));
}

TEST_F(ProgramTest, ClosingTheWindowEndsTheProcessWithTheLastChangeSaved) {
  // The Playlists entry of the side navigation, then the app bar's close button.
  auto run = ProgramRun::start(
      home_, {"--keys", "down@60,177 up@60,177 state@moved down@782,18 up@782,18"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE moved")) << run->error_text();
  EXPECT_EQ(run->wait_exit(), 0) << run->error_text();
  std::ifstream in(home_.settings_file());
  ASSERT_TRUE(in) << "no settings file";
  const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(saved.value("lastActiveRoute", ""), "playlists");
  // The placement was taken as the window closed.
  ASSERT_TRUE(saved.contains("window")) << saved.dump();
  EXPECT_EQ(saved["window"].value("width", 0.0), 800.0);
  EXPECT_EQ(saved["window"].value("height", 0.0), 600.0);
}

// The window closes well inside the settings saver's 400 ms: what the quit writes, not
// the saver's timer, puts the new theme on disk.
TEST_F(ProgramTest, AThemeChangedJustBeforeClosingIsOnDiskAfterTheEnd) {
  home_.write_settings(R"({"theme": "light"})");
  auto run = ProgramRun::start(home_, {"--keys", "ctrl-k / t h e m e enter down@782,18 up@782,18"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  std::ifstream in(home_.settings_file());
  ASSERT_TRUE(in) << "no settings file";
  const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(saved.value("theme", ""), "dark") << saved.dump();
}

// The keyboard reaches the title bar in reading order: the side navigation's five stops
// (the sidebar button, three pages, the settings), then the search, minimize, maximize and
// close; Enter on close ends the program as a click does.
TEST_F(ProgramTest, TabReachesTheWindowButtonsAndEnterOnCloseEndsTheProgram) {
  std::string keys;
  for (int i = 0; i < 9; ++i)
    keys += "tab ";
  auto run = ProgramRun::start(home_, {"--keys", keys + "shot@close-reached enter"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
}

TEST_F(ProgramTest, AnInvalidScriptEndsWithStatusTwoBeforeAnyWindow) {
  auto run = ProgramRun::start(home_, {"--keys", "g wait@x shot@never"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->wait_exit(), 2);
  EXPECT_EQ(run->error_text(), "--keys `wait@x`: wait@<ms>: invalid digit found in string\n");
  EXPECT_TRUE(run->lines().empty());
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndFails) {
  auto run = ProgramRun::start(home_, {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(run);
  const std::optional<int> status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_GT(*status, 0) << "ended by a signal";
  EXPECT_NE(run->error_text().find("no display"), std::string::npos) << run->error_text();
}

} // namespace
} // namespace tembro::test
