// Texts too long for their boxes in the built program under Xvfb, at 800 x 600 and at the
// smallest window, in both themes: an album in a folder with a long name, whose songs
// have long titles (Latin, Vietnamese, emoji with Japanese) and a long artist, shown on
// the library page (the app bar's search placeholder, the folder card), in the album's
// song list, and on the now-playing page with its queue; and the Vietnamese page with no
// song. Each text is cut with "…" where its box ends; the shots stay beside the test for
// a person to look at. The test reads the cut from the pixels: the column just inside a
// cut box's edge holds no ink a glyph cut there would leave.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {
namespace text_overflow {

namespace fs = std::filesystem;

// Where the script presses in each window size. The smallest window shows no album card
// without scrolling a page that does not scroll there yet, so it goes from the library
// page to the now-playing page from a session on the first song: the player bar's play
// button, then "g p".
struct WindowCase {
  int width, height;
  std::string to_songs;   // from the library page to the album's song list; empty: none
  std::string to_playing; // then to the now-playing page, playing
  const char* settings;
  const char* close;
};

std::string click_at(const std::string& at) {
  return "down@" + at + " up@" + at + " ";
}

const WindowCase kWindows[] = {
    {800, 600,
     click_at("376,201") + "wait@800 shot@folders " + click_at("295,201") + "wait@500 " +
         click_at("333,312") + "until@page=category until@rows=3 wait@800 shot@songs ",
     click_at("488,207") + "until@player=playing " + click_at("86,134"), "72,489", "782,18"},
    {560, 360, "", click_at("280,305") + "until@player=playing g p ", "72,249", "542,18"},
};

// Whether a strip of a shot is bare: no pixel's luminance is further than 40 from the
// first pixel's. A glyph cut at a box's edge leaves ink there; a cut with "…" leaves the
// strip between the ellipsis and the next thing bare.
bool bare(const Shot& shot, int x0, int x1, int y0, int y1) {
  const int ground = shot.luminance(x0, y0);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (std::abs(shot.luminance(x, y) - ground) > 40) return false;
  return true;
}

const std::string kAlbum = "A folder with a name far longer than any card of the library could show";

class TextOverflowProgram
    : public testing::TestWithParam<std::tuple<const WindowCase*, const char*>> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    const std::string artist = "The Extraordinarily Long Named Orchestra and Choir of Everywhere";
    std::vector<ToneSong> songs = {
        {"A song whose title is much too long to fit in any row of the song list", "1.mp3", 30,
         artist},
        {"Chưa bao giờ em nghĩ rằng mình sẽ hát một bài hát dài như thế này", "2.mp3", 30,
         artist},
        {"\U0001F389\U0001F3B8 吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ",
         "3.mp3", 30, artist},
    };
    ASSERT_TRUE(make_program_library(home_, kAlbum, songs));
  }

  // Runs the script, which ends by closing the window, and waits for the program to end.
  void run_script(const std::string& script, const char* close) {
    auto run = ProgramRun::start(home_, {"--keys", script + click_at(close)});
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->trouble();
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  }

  ProgramHome home_;
};

TEST_P(TextOverflowProgram, LongTextsAreCutWithAnEllipsis) {
  const WindowCase& w = *std::get<0>(GetParam());
  const std::string theme = std::get<1>(GetParam());
  const std::string window = fmt::format(
      R"("window": {{"x": 0, "y": 0, "width": {}, "height": {}, "maximized": false}})", w.width,
      w.height);
  home_.write_settings(R"({"theme": ")" + theme + R"(", "language": "en", )" + window + "}");
  if (w.to_songs.empty()) home_.write_session_on(music_folder(home_, kAlbum) / "1.mp3");
  run_script("until@library=loaded until@cards=1 wait@800 shot@library " + w.to_songs +
                 w.to_playing + " until@page=now_playing wait@1500 shot@playing " +
                 click_at(w.settings) + "wait@1000 shot@settings escape wait@500 ",
             w.close);
  // The Vietnamese page with nothing playing.
  home_.write_settings(R"({"theme": ")" + theme +
                       R"(", "language": "vi", "lastActiveRoute": "now_playing", )" + window + "}");
  fs::remove(home_.data() / "session.json");
  run_script("until@page=now_playing wait@1500 shot@no_song ", w.close);
  keep_shots(home_, fmt::format("text_overflow_{}_{}x{}_", theme, w.width, w.height));

  std::vector<std::string> shots = {"library", "playing", "settings", "no_song"};
  if (!w.to_songs.empty()) shots.insert(shots.end(), {"folders", "songs"});
  for (const std::string& shot : shots)
    EXPECT_TRUE(looks_drawn(home_.shots() / (shot + ".png"),
                            theme == "light" ? Theme::Light : Theme::Dark))
        << shot;
  if (w.width != 800) return;
  // The search placeholder ends in "…" before the key caps, and each title in its
  // column before the durations.
  const std::optional<Shot> library = Shot::load(home_.shots() / "library.png");
  const std::optional<Shot> songs = Shot::load(home_.shots() / "songs.png");
  ASSERT_TRUE(library && songs);
  EXPECT_TRUE(bare(*library, 551, 555, 10, 26)) << "the placeholder runs into the key caps";
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const int middle = 293 + 44 * row;
    EXPECT_TRUE(bare(*songs, 476, 492, middle - 8, middle + 8)) << "a title runs to its edge";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsAndThemes, TextOverflowProgram,
    testing::Combine(testing::Values(&kWindows[0], &kWindows[1]), testing::Values("light", "dark")),
    [](const auto& info) {
      return fmt::format("{}x{}_{}", std::get<0>(info.param)->width,
                         std::get<0>(info.param)->height, std::get<1>(info.param));
    });

} // namespace text_overflow
} // namespace
} // namespace tembro::test
