// The built program with songs on its command line, on a private session bus: it plays
// the file it was started with, a second start hands its file over and ends, and the
// desktop's media controls (playerctl) see and drive the real program.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;
using platform::test::PrivateBus;
using platform::test::run_tool;
using platform::test::Spawned;

// A minute of tone with a title tag, so playback is still on while the test looks.
fs::path make_song(const fs::path& folder, const std::string& name, const std::string& title) {
  const fs::path file = folder / name;
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                              "sine=frequency=440:duration=60 -metadata title='" +
                              title + "' '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return file;
}

class PlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    music_ = home_.root() / "music";
    fs::create_directories(music_);
  }
  ProgramHome home_;
  fs::path music_;
};

TEST_F(PlaybackTest, PlaysItsFileHandsOverASecondStartAndAnswersTheMediaControls) {
  PrivateBus bus;
  const fs::path first = make_song(music_, "first.mp3", "First Song");
  const fs::path second = make_song(music_, "second.flac", "Second Song");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  // playerctl is asked once the program says it plays: on a loaded machine the start
  // alone can outlast playerctl's patience.
  auto primary =
      ProgramRun::start(home_, {first.string(), "--keys", "until@player=playing state@playing"});
  ASSERT_TRUE(primary);
  ASSERT_TRUE(primary->wait_for_line("STATE playing", std::chrono::seconds(120)))
      << primary->error_text();
  {
    Spawned status({"playerctl", "-p", "tembrox", "--follow", "status"});
    ASSERT_TRUE(status.read_until("Playing")) << primary->error_text();
  }
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out,
            "First Song\n");

  {
    Spawned status({"playerctl", "-p", "tembrox", "--follow", "status"});
    EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "play-pause"}).status, 0);
    EXPECT_TRUE(status.read_until("Paused"));
  }

  // The second start finds the first, hands its file over and ends.
  {
    Spawned title({"playerctl", "-p", "tembrox", "--follow", "metadata", "xesam:title"});
    auto forwarder = ProgramRun::start(home_, {second.string()});
    ASSERT_TRUE(forwarder);
    EXPECT_EQ(forwarder->wait_exit(), 0) << forwarder->error_text();
    EXPECT_TRUE(title.read_until("Second Song")) << primary->error_text();
  }
  Spawned status({"playerctl", "-p", "tembrox", "--follow", "status"});
  EXPECT_TRUE(status.read_until("Playing"));
  EXPECT_EQ(bus.unasked_services({platform::test::kProgramBusName}), std::vector<std::string>{})
      << bus.log();
}

} // namespace
} // namespace tembro::test
