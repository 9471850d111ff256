// How the built program starts on what the command line and the machine give it: the
// picture-in-picture wish opens that window beside the main one, and a machine without a
// sound output still gets a working program that says so and reports each Play.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;
using platform::test::PrivateBus;
using platform::test::run_tool;
using platform::test::Spawned;

constexpr std::string_view kPipTitle = "\"Picture in picture \u2013 Tembrox\"";
constexpr std::string_view kMainTitle = "| Tembrox\"";

class StartTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  }
  ProgramHome home_;
};

// The windows the X server knows, one per line with its title.
std::string window_tree() {
  return run_tool({"xwininfo", "-root", "-tree"}).out;
}

TEST_F(StartTest, ThePictureInPictureWishOpensItsWindowAtStart) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool opens;
  };
  const Case cases[] = {
      {"--pip", {"--pip"}, true},
      {"the desktop action, with its value", {"--dock-action", "0"}, true},
      {"another spelling is no wish", {"--PIP"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--keys", "state@up"});
    auto run = ProgramRun::start(home, args);
    ASSERT_TRUE(run);
    // The window opens inside the main window build, well before the script's first step.
    ASSERT_TRUE(run->wait_for_line("STATE up")) << run->error_text();
    const std::string tree = window_tree();
    EXPECT_NE(tree.find(kMainTitle), std::string::npos) << tree;
    EXPECT_EQ(tree.find(kPipTitle) != std::string::npos, c.opens) << tree;
    run->stop();
  }
}

TEST_F(StartTest, WithoutASoundOutputItStartsSaysSoAndEveryPlayReportsIt) {
  const fs::path song = home_.root() / "tone.flac";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                         "sine=frequency=440:duration=30 -metadata title='Quiet Tone' '" +
                         song.string() + "'")
                            .c_str()),
            0);
  PrivateBus bus;
  // A driver SDL does not have: no output can be opened, as on a machine without sound.
  auto run = ProgramRun::start(home_, {song.string(), "--keys", "wait@1500 shot@no_output"},
                               {{"SDL_AUDIODRIVER", "nosuchdriver"}});
  ASSERT_TRUE(run);
  // The window is up before playerctl is asked: a start slowed by a busy machine must not
  // count against playerctl's patience.
  ASSERT_TRUE(run->wait_for_line("SHOT no_output")) << run->error_text();
  {
    Spawned title({"playerctl", "-p", "tembrox", "--follow", "metadata", "xesam:title"});
    ASSERT_TRUE(title.read_until("Quiet Tone")) << run->error_text();
  }
  // The song is loaded and stays paused: the failed output is reported, not waited on.
  {
    Spawned status({"playerctl", "-p", "tembrox", "--follow", "status"});
    EXPECT_TRUE(status.read_until("Paused")) << run->error_text();
  }
  // The picture is written before its SHOT line.
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->error_text();
  EXPECT_NE(run->error_text().find("tembrox: no sound output: "), std::string::npos)
      << run->error_text();
  EXPECT_TRUE(looks_drawn(home_.shots() / "no_output.png", Theme::Dark));

  // Play again: the output is tried anew and fails anew; the program goes on answering.
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "play"}).status, 0);
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out,
            "Quiet Tone\n");
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "status"}).out, "Paused\n");
  run->stop();
  EXPECT_EQ(bus.unasked_services({platform::test::kProgramBusName}), std::vector<std::string>{})
      << bus.log();
}

// A starter that stopped reading the program's standard error (a closed pipe): the line
// that says why a start ends there fails, and the start still ends as it should, with its
// status, and the log says why.
TEST_F(StartTest, AClosedErrorOutputLeavesTheStartItsEndAndItsStatus) {
  // Perl (part of every Debian system) hands the program a pipe whose reading end is gone,
  // with SIGPIPE as a desktop's launcher leaves it (a test runner may ignore it).
  const std::vector<std::string> closed_stderr = {
      "-e",
      "pipe(my $r, my $w) or die; close $r; open(STDERR, '>&', $w) or die; "
      "$SIG{PIPE} = 'DEFAULT'; exec @ARGV or die",
      TEMBROX_PATH};
  auto first = ProgramRun::start(home_, {"--keys", "state@up"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_line("KEYS DONE")) << first->trouble();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* logged;
  };
  const Case cases[] = {
      {"a second start, handed over", {"song.mp3"}, 0, "handed over to the running instance"},
      {"an invalid script, before any window", {"--keys", "wait@x"}, 2, "--keys `wait@x`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The invalid script is read by a first start only: in a home of its own.
    ProgramHome own;
    const ProgramHome& home = c.status == 0 ? home_ : own;
    std::vector<std::string> args = closed_stderr;
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = ProgramRun::start(home, args, {}, "/usr/bin/perl");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_exit(), c.status) << run->trouble();
    std::ifstream log(home.data() / "logs" / "tembro.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
  }
  first->stop();
}

// A display index that names no display: a first start says so and ends with status 2 (and
// the log says why); a second start hands its song to the running instance first and never
// looks at the value.
TEST_F(StartTest, OnlyAFirstStartChecksTheDisplayASecondHandsItsFilesOver) {
  {
    ProgramHome alone;
    auto run = ProgramRun::start(alone, {"--display", "9"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->wait_exit(), 2);
    EXPECT_EQ(run->error_text(), "--display Index(9): not found\n");
    std::ifstream log(alone.data() / "logs" / "tembro.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("--display Index(9): not found"), std::string::npos)
        << "the log does not say why: " << logged;
  }
  const fs::path song = home_.root() / "handed.flac";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                         "sine=frequency=440:duration=30 -metadata title='Handed Tone' '" +
                         song.string() + "'")
                            .c_str()),
            0);
  PrivateBus bus;
  auto first = ProgramRun::start(home_, {"--keys", "state@up"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_line("KEYS DONE")) << first->trouble();
  auto second = ProgramRun::start(home_, {song.string(), "--display", "9"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(), 0) << second->trouble();
  EXPECT_EQ(second->error_text().find("not found"), std::string::npos) << second->error_text();
  {
    Spawned title({"playerctl", "-p", "tembrox", "--follow", "metadata", "xesam:title"});
    EXPECT_TRUE(title.read_until("Handed Tone")) << first->trouble();
  }
  first->stop();
}

} // namespace
} // namespace tembro::test
