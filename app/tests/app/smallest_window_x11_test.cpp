// The main window at its smallest size (560 x 360), in the light and the dark theme and in
// both layout styles, with an album in the library and a song in the bar: the library
// page, the album's page and the now-playing page, reached with the keyboard, each kept as
// a shot beside the test program (smallest_<theme>_<layout>_<page>.png) for a look. The
// window keeps its size and every page is reached.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

struct Look {
  const char* theme;
  const char* layout;
};

class SmallestWindowProgram : public testing::TestWithParam<Look> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  }
  ProgramHome home_;
};

TEST_P(SmallestWindowProgram, EveryPageIsDrawnAtTheSmallestSize) {
  const Look look = GetParam();
  const std::vector<ToneSong> songs = {
      {"A title long enough to need more room than the bar has", "a.flac", 40.0,
       "An artist with a long name"},
      {"SongB", "b.flac"}};
  ASSERT_TRUE(make_program_library(home_, "Album", songs));
  home_.write_session_on(music_folder(home_, "Album") / "a.flac");
  home_.write_settings(nlohmann::json{{"theme", look.theme},
                                      {"layoutStyle", look.layout},
                                      {"window",
                                       {{"x", 0},
                                        {"y", 0},
                                        {"width", 560},
                                        {"height", 360},
                                        {"maximized", false}}}}
                           .dump());
  // From nothing, the thirteenth Tab reaches the album grid; an arrow selects the album
  // (the only card) and Enter opens it.
  std::string to_grid;
  for (int i = 0; i < 13; ++i)
    to_grid += "tab ";
  auto run = ProgramRun::start(
      home_, {"--keys", "until@cards=1 until@player=paused wait@300 state@library shot@library " +
                            to_grid + "right enter until@page=category until@rows=2 wait@500 "
                            "shot@album g p until@page=now_playing wait@800 shot@now-playing "
                            "state@done"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", std::chrono::seconds(180))) << run->trouble();
  run->stop();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  keep_shots(home_, std::string("smallest_") + look.theme + "_" + look.layout + "_");
  const std::optional<std::string> state = run->wait_for_line("STATE library");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(" 560x360 "), std::string::npos) << *state;
  for (const char* page : {"library", "album", "now-playing"}) {
    const std::optional<Shot> shot = Shot::load(home_.shots() / (std::string(page) + ".png"));
    ASSERT_TRUE(shot) << page;
    EXPECT_EQ(shot->width(), 560) << page;
    EXPECT_EQ(shot->height(), 360) << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, SmallestWindowProgram,
                         testing::Values(Look{"light", "cards"}, Look{"dark", "cards"},
                                         Look{"light", "grid"}, Look{"dark", "grid"}),
                         [](const testing::TestParamInfo<Look>& info) {
                           return std::string(info.param.theme) + "_" + info.param.layout;
                         });

} // namespace
} // namespace tembro::test
