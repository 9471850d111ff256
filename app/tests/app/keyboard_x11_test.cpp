// The built program under Xvfb, driven by the keyboard alone: Tab and Shift+Tab go
// through every control of the main window in reading order, each reached one shows the
// kit's focus ring, and Enter or Space acts on the control reached. Each step's STATE line
// names the element the focus is on.
#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <tembro_core/settings/session.hpp>
#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// `count` presses of `key`, each followed by a STATE line labelled `label` and its number.
std::string presses(const std::string& key, const std::string& label, int count) {
  std::string keys;
  for (int i = 0; i < count; ++i)
    keys += key + " state@" + label + std::to_string(i) + " ";
  return keys;
}

// What each of those presses reached, and (with `rings`) whether it showed the ring.
std::vector<std::string> reached(const ProgramRun& run, const std::string& label, int count,
                                 bool rings = true) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    const std::string at = label + std::to_string(i);
    std::string id = run.state_field(at, "focus").value_or("missing");
    if (rings && run.state_field(at, "ring") != "true") id += " (no ring)";
    ids.push_back(std::move(id));
  }
  return ids;
}

// The window's tab stops on the library page with its album card and a song in the bar,
// in reading order: the side navigation, the title bar, the page, the player bar.
const std::vector<std::string> kLibraryPageStops = {
    "side-nav-toggle", "side-nav-0",       "side-nav-1",       "side-nav-2",
    "side-nav-settings", "app-bar-search", "app-bar-minimize", "app-bar-maximize",
    "app-bar-close",   "banner-import",    "banner-rescan",    "library-tabs",
    "library-grid",    "player-text",      "player-shuffle",   "player-prev",
    "player-play",     "player-next",      "player-repeat",    "seek-bar-track",
    "player-mute",     "kelvane-slider-thumb", "player-pip"};

class KeyboardProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    const std::vector<ToneSong> songs = {{"SongA", "a.flac"}, {"SongB", "b.flac"}};
    ASSERT_TRUE(make_program_library(home_, "Album", songs));
    // The bar's controls take keys only with a song: the program starts on the first,
    // paused, with the second waiting in the queue.
    const fs::path folder = music_folder(home_, "Album");
    std::ofstream(home_.data() / "session.json") << nlohmann::json{
        {"current", {{"external", (folder / "a.flac").string()}}},
        {"positionSec", 0.0},
        {"original", nlohmann::json::array()},
        {"history", nlohmann::json::array()},
        {"queue", nlohmann::json::array({{{"external", (folder / "b.flac").string()}}})},
        {"shuffle", false},
        {"repeat", "off"}}.dump();
  }
  // `after` follows the STATE done line: a click on the close button ends the program.
  std::unique_ptr<ProgramRun> run(const std::string& keys, const std::string& after = "") {
    auto started = ProgramRun::start(home_, {"--keys", "until@cards=1 until@player=paused " +
                                                           keys + " state@done " + after});
    if (started && !started->wait_for_line("STATE done", std::chrono::seconds(180)))
      ADD_FAILURE() << started->trouble();
    return started;
  }
  ProgramHome home_;
};

// Tab from nothing goes round every control once, with the ring on each, and comes back
// to the first; Shift+Tab goes the same way back.
TEST_F(KeyboardProgram, TabGoesRoundEveryControlInReadingOrderAndShiftTabBack) {
  const int n = static_cast<int>(kLibraryPageStops.size());
  auto program = run(presses("tab", "t", n + 1) + "shot@tab-round " +
                     presses("shift-tab", "b", 3));
  ASSERT_TRUE(program);
  program->stop();
  EXPECT_EQ(program->unmet_conditions(), std::vector<std::string>{});
  std::vector<std::string> forward = kLibraryPageStops;
  forward.push_back(kLibraryPageStops.front());
  EXPECT_EQ(reached(*program, "t", n + 1), forward);
  EXPECT_EQ(reached(*program, "b", 3),
            (std::vector<std::string>{"player-pip", "kelvane-slider-thumb", "player-mute"}));
}

// Enter and Space act on the control reached and run no command: Enter on Play plays,
// Space on repeat turns it on while the song goes on playing, Space on "Now Playing"
// opens the page, where the queue's rows are one stop whose Space plays the row chosen
// with the arrows.
TEST_F(KeyboardProgram, EnterAndSpaceActOnTheControlReached) {
  auto stops_to = [](std::string_view from, std::string_view to) {
    const auto at = [](std::string_view id) {
      return std::find(kLibraryPageStops.begin(), kLibraryPageStops.end(), id) -
             kLibraryPageStops.begin();
    };
    const long count = (at(to) - at(from) + static_cast<long>(kLibraryPageStops.size())) %
                       static_cast<long>(kLibraryPageStops.size());
    std::string keys;
    for (long i = 0; i < count; ++i) keys += "tab ";
    return keys;
  };
  auto program = run(
      "tab " + stops_to("side-nav-toggle", "player-play") + "state@play enter " +
      "until@player=playing " + stops_to("player-play", "player-repeat") +
      "state@repeat space wait@300 state@repeated " + stops_to("player-repeat", "side-nav-1") +
      "state@nav space until@page=now_playing " + presses("tab", "n", 9) + "down space " +
      "until@title=SongB shot@queue-played",
      "down@782,18 up@782,18");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->wait_exit(), 0) << program->trouble();
  EXPECT_EQ(program->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(program->state_field("play", "focus"), "player-play");
  EXPECT_EQ(program->state_field("repeat", "focus"), "player-repeat");
  EXPECT_EQ(program->state_field("repeated", "player"), "playing") << "Space toggled playback";
  EXPECT_EQ(program->state_field("nav", "focus"), "side-nav-1");
  // On the page: the rest of the side navigation, the title bar with its back button, the
  // lyrics button, then the queue's rows.
  EXPECT_EQ(reached(*program, "n", 9, false),
            (std::vector<std::string>{"side-nav-2", "side-nav-settings", "app-bar-back",
                                      "app-bar-search", "app-bar-minimize", "app-bar-maximize",
                                      "app-bar-close", "np-open-lyrics", "np-queue-rows"}));
  const tembro_core::settings::Session session =
      tembro_core::settings::Session::load(home_.data() / "session.json");
  EXPECT_EQ(session.repeat, tembro_core::settings::Repeat::One);
}

// In an open dialog Tab stays inside it, and closing it gives the focus back to the
// control that opened it.
TEST_F(KeyboardProgram, TabStaysInAnOpenDialogAndItsCloseGivesTheFocusBack) {
  const int n = 12;
  auto program = run("tab tab tab tab tab state@opener enter until@layers=1 " +
                     presses("tab", "d", n) + "shot@dialog-tabbed escape until@layers=0 "
                     "state@closed");
  ASSERT_TRUE(program);
  program->stop();
  EXPECT_EQ(program->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(program->state_field("opener", "focus"), "side-nav-settings");
  std::set<std::string> inside;
  for (int i = 0; i < n; ++i) {
    const std::string at = "d" + std::to_string(i);
    EXPECT_EQ(program->state_field(at, "layers"), "1") << at;
    const std::string id = program->state_field(at, "focus").value_or("none");
    EXPECT_EQ(std::count(kLibraryPageStops.begin(), kLibraryPageStops.end(), id), 0)
        << "Tab left the dialog for " << id;
    inside.insert(id);
  }
  EXPECT_GT(inside.size(), 2u) << "Tab did not move inside the dialog";
  EXPECT_EQ(program->state_field("closed", "focus"), "side-nav-settings");
  EXPECT_EQ(program->state_field("closed", "ring"), "true");
}

// The tag editor opened with the keyboard from the lyrics sheet puts the focus in its file
// name once it has read the song, so that typing goes there at once; Escape gives the
// focus back to the sheet's button that opened it.
TEST_F(KeyboardProgram, TheTagEditorTakesTypingAsItOpensAndGivesTheFocusBackOnClose) {
  auto program = run("tab tab tab enter until@page=now_playing wait@500 "
                     "tab tab tab tab tab tab tab tab state@sheet enter "
                     "until@layers=1 wait@500 tab state@opener enter until@editor=loaded "
                     "state@editor r e n a m e d wait@300 shot@editor-typed state@typed escape "
                     "until@layers=1 state@back");
  ASSERT_TRUE(program);
  program->stop();
  keep_shots(home_, "keyboard_");
  EXPECT_EQ(program->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(program->state_field("sheet", "focus"), "np-open-lyrics");
  EXPECT_EQ(program->state_field("opener", "focus"), "np-metadata");
  EXPECT_EQ(program->state_field("editor", "focus"), "metadata-filename.input");
  EXPECT_EQ(program->state_field("typed", "focus"), "metadata-filename.input");
  EXPECT_EQ(program->state_field("back", "focus"), "np-metadata");
}

} // namespace
} // namespace tembro::test
