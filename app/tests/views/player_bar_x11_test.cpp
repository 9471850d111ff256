// The player bar in the built program under Xvfb: a generated song, restored from the
// saved session, plays at a click on the play button, which then pauses and plays it, a drag on the
// seek bar moves it to the middle (the saved session follows), the wheel over the volume moves it
// by one, and the title is hovered; a shot at each step, in the light and the dark theme, in the
// default 800 px window and in one 1600 px wide.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ui/test/require.hpp>

#include "audio_fixtures.hpp"
#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

struct Look {
  const char* mode;
  int width, height; // 0: the program's default 800 x 600, no saved window
};

class PlayerBarProgram : public testing::TestWithParam<Look> {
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
  const Look look = GetParam();
  const std::string mode = look.mode;
  const bool saved_window = look.width > 0;
  const int w = saved_window ? look.width : 800, h = saved_window ? look.height : 600;
  std::string window;
  if (saved_window)
    window = ", \"window\": {\"x\": 0, \"y\": 0, \"width\": " + std::to_string(w) +
             ", \"height\": " + std::to_string(h) + ", \"maximized\": false}";
  home_.write_settings(R"({"theme": ")" + mode + R"(", "volume": 40)" + window + "}");
  const std::string s = mode + "-";
  home_.write_session_on(song_);
  // Points of the window, from the bar's layout (110 px high at the bottom; cover and text
  // in the left 30%, the volume slice in the right 30%, the transport and the seek track
  // between, the track inside two 48 px time labels): the play button, the seek track at
  // a tenth and at its middle, the volume slider and the title.
  auto at = [](double x, double y) {
    return std::to_string(static_cast<int>(x + 0.5)) + "," + std::to_string(static_cast<int>(y));
  };
  const double track_left = 0.3 * w + 72, track_right = 0.7 * w - 72;
  const std::string play = at(w / 2.0, h - 55);
  const std::string seek_from = at(track_left + (track_right - track_left) * 0.1, h - 13);
  const std::string seek_to = at(w / 2.0, h - 13);
  const std::string volume = at(w - 115, h - 45);
  const std::string title = at(158, h - 34);
  const std::string script =
      "until@player=paused wait@500 shot@" + s + "ready down@" + play + " up@" + play + " " +
      "until@player=playing wait@500 shot@" + s + "playing " + "down@" + play + " up@" + play +
      " until@player=paused wait@300 shot@" + s + "paused " + "down@" + play + " up@" + play +
      " until@player=playing wait@300 shot@" + s + "resumed " + "down@" + seek_from + " drag@" +
      seek_to + " shot@" + s + "dragging up@" + seek_to + " down@" + play + " up@" + play +
      " until@player=paused wait@900 " + "wheel@" + volume + ",1 wait@700 shot@" + s + "wheel " +
      "move@" + title + " wait@400 shot@" + s + "hover";
  auto run = ProgramRun::start(home_, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  for (const char* shot : {"ready", "playing", "paused", "resumed", "dragging", "wheel", "hover"}) {
    EXPECT_TRUE(looks_drawn(home_.shots() / (s + shot + ".png"),
                            mode == "light" ? Theme::Light : Theme::Dark));
  }
  // The drag ended in the middle of a one-minute song and the song was paused at once, so
  // however slowly the shots after it came, the saved position is near 30 s.
  const nlohmann::json session = read_json(home_.data() / "session.json");
  EXPECT_NEAR(session.value("positionSec", -1.0), 32.0, 6.0) << session.dump();
  const nlohmann::json settings = read_json(home_.settings_file());
  EXPECT_EQ(settings.value("volume", 0), 41) << settings.dump();
  // The window opened at the asked width, not fitted to a narrower display.
  const std::optional<Shot> ready = Shot::load(home_.shots() / (s + "ready.png"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->width(), w);
  run->stop();
  keep_shots(home_, "player_bar_" + std::to_string(w) + "_");
}

// The test display (1920 x 1200) holds the wide window whole.
INSTANTIATE_TEST_SUITE_P(Looks, PlayerBarProgram,
                         testing::Values(Look{"light", 0, 0}, Look{"dark", 0, 0},
                                         Look{"light", 1600, 760}, Look{"dark", 1600, 760}),
                         [](const testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.mode) +
                                  (info.param.width > 0 ? "_wide" : "");
                         });

} // namespace
} // namespace tembro::test
