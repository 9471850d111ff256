// The now-playing page in the built program under Xvfb, in the light and the dark theme:
// an album of generated songs plays from its page, the now-playing page shows the song,
// its lyrics, its timeline and the queue, and a press on a timeline row moves the song
// there and the highlight with it. The shots are kept beside the test for a look; the
// test checks the song that plays and where the timeline's highlight is.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/settings/session.hpp>
#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Points of the 1280 x 760 main window, wide enough for the page's three columns.
constexpr const char* kFirstCard = "333,312";
constexpr const char* kPlayAll = "488,207";
constexpr const char* kNowPlayingNav = "86,134";
constexpr const char* kCloseButton = "1262,18";
// The timeline box's rows: a point inside each, clear of its text.
constexpr int kTimelineX = 470;
constexpr int kIntroY = 441;
constexpr int kChorusY = 509;

std::string click(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}
std::string click(int x, int y) {
  const std::string at = std::to_string(x) + "," + std::to_string(y);
  return click(at.c_str());
}

class NowPlayingProgram : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    std::vector<ToneSong> songs;
    for (int i = 1; i <= 4; ++i)
      songs.push_back({"Song " + std::to_string(i), std::to_string(i) + ".flac"});
    songs[0].lyrics = "[00:00.50] Morning comes\n[00:04.00] Light on the water\n\n"
                      "[00:12.00] The day goes on";
    songs[0].timeline = "0:00 Intro\n0:05 Verse\n0:15 Chorus\n0:25 Outro";
    ASSERT_TRUE(make_program_library(home_, "Album", songs));
  }

  ProgramHome home_;
};

TEST_P(NowPlayingProgram, ShowsTheSongItsLyricsTimelineAndQueue) {
  const std::string theme = GetParam();
  home_.write_settings(R"({"theme": ")" + theme +
                       R"(", "window": {"x": 0, "y": 0, "width": 1280, "height": 760, )"
                       R"("maximized": false}})");
  // Each press waits for what it presses on; the pauses that stay let the page's
  // transitions and the highlight's fade settle for the shots.
  const std::string script =
      "until@library=loaded until@cards=1 " + click(kFirstCard) + "until@page=category " +
      "until@rows=4 " + click(kPlayAll) + "until@player=playing " + click(kNowPlayingNav) +
      "until@page=now_playing wait@2000 shot@playing " + click(kTimelineX, kChorusY) +
      "until@section=2 wait@800 shot@chorus " + click(kTimelineX, kIntroY) +
      "until@section=0 wait@800 shot@intro state@done " + click(kCloseButton);
  auto run = ProgramRun::start(home_, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", ProgramRun::Seconds(240))) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  keep_shots(home_, "now_playing_" + theme + "_");

  // The album's first song plays, the rest wait in the queue.
  const tembro_core::settings::Session session =
      tembro_core::settings::Session::load(home_.data() / "session.json");
  ASSERT_TRUE(session.current);
  EXPECT_EQ(session.current->library_id(),
            std::optional<std::int64_t>(library_number(home_, "SELECT id FROM songs WHERE "
                                                              "title = 'Song 1'")));

  const std::optional<Shot> playing = Shot::load(home_.shots() / "playing.png");
  const std::optional<Shot> chorus = Shot::load(home_.shots() / "chorus.png");
  const std::optional<Shot> intro = Shot::load(home_.shots() / "intro.png");
  ASSERT_TRUE(playing && chorus && intro);
  EXPECT_EQ(playing->width(), 1280);
  // The highlight follows the presses: on the chorus row after the first, back on the
  // intro row after the second.
  const int chorus_lift = chorus->difference(*intro, kTimelineX, kChorusY);
  const int intro_lift = intro->difference(*chorus, kTimelineX, kIntroY);
  EXPECT_GE(chorus_lift, 8);
  EXPECT_GE(intro_lift, 8);
  // The same highlight colour both times.
  EXPECT_LE(
      std::abs(chorus->luminance(kTimelineX, kChorusY) - intro->luminance(kTimelineX, kIntroY)), 4);
}

// The value of a field of a STATE line, up to the next space.
std::string field_of(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

// The song's timed lines on the page follow the sound: the current one moves on as
// playback passes the next line's time, and a seek on the player bar takes it to the
// line of the new position, forward and back.
TEST_F(NowPlayingProgram, TheCurrentTimedLineMovesWithThePositionAndFollowsASeek) {
  home_.write_settings(R"({"theme": "light", "window": {"x": 0, "y": 0, "width": 1280, )"
                       R"("height": 760, "maximized": false}})");
  // The bar's seek track runs from 30 % of the window plus its 72 px time label to 70 %
  // less the other, 13 px above the bottom: a press at a share of the 40 s song.
  const auto seek = [](double share) {
    const double left = 0.3 * 1280 + 72, right = 0.7 * 1280 - 72;
    const std::string at = std::to_string(static_cast<int>(left + (right - left) * share)) + ",747";
    return "down@" + at + " drag@" + at + " up@" + at + " ";
  };
  const std::string script =
      "until@library=loaded until@cards=1 " + click(kFirstCard) + "until@page=category " +
      "until@rows=4 " + click(kPlayAll) + "until@player=playing " + click(kNowPlayingNav) +
      "until@page=now_playing until@section=0 state@first until@section=1 state@passed "
      "wait@500 shot@timed-verse " +
      seek(0.5) + "until@section=2 state@forward wait@500 shot@timed-chorus " + seek(0.05) +
      "until@section=0 state@back wait@500 shot@timed-intro state@done " + click(kCloseButton);
  auto run = ProgramRun::start(home_, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", ProgramRun::Seconds(240))) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  keep_shots(home_, "now_playing_");

  // Each line was current while the position stood inside it: Intro 0-5 s, Verse
  // 5-15 s, Chorus 15-25 s.
  struct Step {
    const char* label;
    const char* section;
    double from, to;
  };
  const Step steps[] = {
      {"first", "0", 0, 5}, {"passed", "1", 5, 15}, {"forward", "2", 15, 25}, {"back", "0", 0, 5}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const std::optional<std::string> line =
        run->wait_for_line(std::string("STATE ") + step.label, ProgramRun::Seconds(1));
    ASSERT_TRUE(line);
    EXPECT_EQ(field_of(*line, "section"), step.section) << *line;
    const double position = std::stod(field_of(*line, "position"));
    EXPECT_GE(position, step.from) << *line;
    EXPECT_LT(position, step.to) << *line;
  }
}

// The heights of the playing bars drawn in a box of a shot, from left to right: each run
// of columns that has pixels unlike the box's corner is a bar, as tall as its tallest
// column.
std::vector<int> bar_heights(const Shot& shot, int left, int top, int right, int bottom) {
  const std::array<int, 3> ground = shot.rgb(left, top);
  auto differs = [&](int x, int y) {
    const std::array<int, 3> c = shot.rgb(x, y);
    int most = 0;
    for (int i = 0; i < 3; ++i)
      most = std::max(most, std::abs(c[i] - ground[i]));
    return most > 40;
  };
  std::vector<int> bars;
  bool in_bar = false;
  for (int x = left; x < right; ++x) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      count += differs(x, y) ? 1 : 0;
    if (count == 0) {
      in_bar = false;
      continue;
    }
    if (!in_bar) bars.push_back(0);
    in_bar = true;
    bars.back() = std::max(bars.back(), count);
  }
  return bars;
}

// The playing marks of the timeline box's header and of the queue's current row, as the
// window draws them: while the song sounds both move, at the same heights in every
// frame (one phase for the window); paused, both stand still, still in step.
TEST_F(NowPlayingProgram, ThePlayingMarksOfTheTimelineAndTheQueueMoveInStepAndStopOnPause) {
  home_.write_settings(R"({"theme": "dark", "window": {"x": 0, "y": 0, "width": 1280, )"
                       R"("height": 760, "maximized": false}})");
  const std::string script =
      "until@library=loaded until@cards=1 " + click(kFirstCard) + "until@page=category " +
      "until@rows=4 " + click(kPlayAll) + "until@player=playing " + click(kNowPlayingNav) +
      "until@page=now_playing wait@1000 shot@moving-1 wait@300 shot@moving-2 wait@300 " +
      "shot@moving-3 space " +
      "until@player=paused wait@500 shot@still-1 shot@still-2 state@done " + click(kCloseButton);
  auto run = ProgramRun::start(home_, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", ProgramRun::Seconds(240))) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  keep_shots(home_, "now_playing_marks_");

  // Boxes around the two 14 px marks, clear of the texts beside them: the header's left
  // end and the current row's leading cell.
  struct Marks {
    std::vector<int> header, row;
  };
  auto marks_of = [&](const char* name) -> std::optional<Marks> {
    const std::optional<Shot> shot = Shot::load(home_.shots() / (std::string(name) + ".png"));
    if (!shot) return std::nullopt;
    return Marks{bar_heights(*shot, 250, 386, 279, 418), bar_heights(*shot, 952, 104, 986, 148)};
  };
  std::vector<Marks> moving, still;
  for (const char* name : {"moving-1", "moving-2", "moving-3"}) {
    const std::optional<Marks> marks = marks_of(name);
    ASSERT_TRUE(marks) << name;
    moving.push_back(*marks);
  }
  for (const char* name : {"still-1", "still-2"}) {
    const std::optional<Marks> marks = marks_of(name);
    ASSERT_TRUE(marks) << name;
    still.push_back(*marks);
  }
  // The two marks of one frame: four bars each, of the same heights give or take the
  // pixel that each box's own snapping may add.
  auto in_step = [](const Marks& m) {
    if (m.header.size() != 4 || m.row.size() != 4) return false;
    for (std::size_t k = 0; k < 4; ++k)
      if (std::abs(m.header[k] - m.row[k]) > 1) return false;
    return true;
  };
  auto moved = [](const std::vector<int>& a, const std::vector<int>& b) {
    int change = 0;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
      change += std::abs(a[k] - b[k]);
    return change;
  };
  for (const std::vector<Marks>* frames : {&moving, &still}) {
    for (const Marks& m : *frames) {
      EXPECT_TRUE(in_step(m)) << testing::PrintToString(m.header) << " "
                              << testing::PrintToString(m.row);
    }
  }
  // Shots taken back to back can show one frame twice on a busy machine: the shots stand
  // apart, and any two of them may show the move.
  EXPECT_GE(std::max({moved(moving[0].header, moving[1].header),
                      moved(moving[1].header, moving[2].header),
                      moved(moving[0].header, moving[2].header)}),
            3)
      << "the bars move while the song sounds";
  EXPECT_EQ(moved(still[0].header, still[1].header), 0) << "paused, the bars stand";
  EXPECT_EQ(moved(still[0].row, still[1].row), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, NowPlayingProgram, testing::Values("light", "dark"));

} // namespace
} // namespace tembro::test
