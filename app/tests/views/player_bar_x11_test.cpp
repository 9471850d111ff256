// The player bar in the built program under Xvfb: a generated song, restored from the
// saved session, plays at a click on the play button, which then pauses and plays it, a drag on the
// seek bar moves it to the middle (the saved session follows), the wheel over the volume moves it
// by one, and the title is hovered; a shot at each step, in the light and the dark theme.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ui/test/require.hpp>

#include "audio_fixtures.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

class PlayerBarProgram : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    song_ = home_.root() / "Morning Light.flac";
    tembro_audio::test::Tone tone;
    tone.seconds = 60.0;
    ASSERT_TRUE(tembro_audio::test::make_tone(song_, tone));
  }
  nlohmann::json read_json(const fs::path& file) {
    std::ifstream in(file);
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  }

  ProgramHome home_;
  fs::path song_;
};

TEST_P(PlayerBarProgram, PlaysPausesSeeksAndTakesTheWheel) {
  const std::string mode = GetParam();
  home_.write_settings(R"({"theme": ")" + mode + R"(", "volume": 40})");
  const std::string s = mode + "-";
  fs::create_directories(home_.data());
  std::ofstream(home_.data() / "session.json") << nlohmann::json{
      {"current", {{"external", song_.string()}}},
      {"positionSec", 0.0},
      {"original", nlohmann::json::array()},
      {"history", nlohmann::json::array()},
      {"queue", nlohmann::json::array()},
      {"shuffle", false},
      {"repeat", "off"}}.dump();
  // Points of the 800 x 600 window: the play button, the seek track at a tenth and at
  // its middle, the volume slider and the title.
  const std::string script =
      "until@player=paused wait@500 shot@" + s + "ready down@400,545 up@400,545 " +
      "until@player=playing wait@500 shot@" + s + "playing " +
      "down@400,545 up@400,545 until@player=paused wait@300 shot@" + s + "paused " +
      "down@400,545 up@400,545 until@player=playing wait@300 shot@" + s + "resumed " +
      "down@330,587 drag@400,587 shot@" + s + "dragging up@400,587 wait@900 " +
      "wheel@685,555,1 wait@700 shot@" + s + "wheel " + "move@158,566 wait@400 shot@" + s + "hover";
  auto run = ProgramRun::start(home_, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  for (const char* shot : {"ready", "playing", "paused", "resumed", "dragging", "wheel", "hover"}) {
    EXPECT_TRUE(fs::exists(home_.shots() / (s + shot + ".png"))) << shot;
  }
  // The drag ended in the middle of a one-minute song: the saved position is near 30 s.
  const nlohmann::json session = read_json(home_.data() / "session.json");
  EXPECT_NEAR(session.value("positionSec", -1.0), 32.0, 6.0) << session.dump();
  const nlohmann::json settings = read_json(home_.settings_file());
  EXPECT_EQ(settings.value("volume", 0), 41) << settings.dump();
  run->stop();
}

INSTANTIATE_TEST_SUITE_P(Themes, PlayerBarProgram, testing::Values("light", "dark"));

} // namespace
} // namespace tembro::test
