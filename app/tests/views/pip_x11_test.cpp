// The picture-in-picture window in the built program under Xvfb: the player bar's switch
// opens it as a second window of the program on the X server, beside the main window,
// showing the song; the switch closes it again and the program is back to its main
// window alone. A shot of the main window at each step and one of the small window, taken
// from the screen while it is open.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "audio_fixtures.hpp"
#include "program_library.hpp"
#include "program_run.hpp"

// Last: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

struct XWindow {
  std::string id;
  int width = 0, height = 0, x = 0, y = 0; // x, y: on the screen
};

// The process that owns a window, as the window says (_NET_WM_PID), or -1.
long owner_of(const std::string& id) {
  const std::optional<std::string> out = output_of("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
  if (!out) return -1;
  const std::size_t at = out->find("= ");
  return at == std::string::npos ? -1 : std::atol(out->c_str() + at + 2);
}

// The windows of process `pid` on the test server whose name holds `name`, from
// xwininfo's tree: a program of the other theme's case may still be closing on it.
std::vector<XWindow> windows_named(const std::string& name, pid_t pid) {
  std::vector<XWindow> found;
  const std::optional<std::string> tree = output_of("xwininfo -root -tree 2>/dev/null");
  if (!tree) return found;
  // 0x600007 "Picture in picture – Tembrox": ("tembrox" "tembrox")  420x116+0+0  +1468+1052
  static const std::regex line(
      R"re(^\s*(0x[0-9a-f]+) "([^"]*)".*\s(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re");
  std::size_t start = 0;
  while (start < tree->size()) {
    std::size_t end = tree->find('\n', start);
    if (end == std::string::npos) end = tree->size();
    const std::string text = tree->substr(start, end - start);
    std::smatch m;
    if (std::regex_match(text, m, line) && m[2].str().find(name) != std::string::npos &&
        owner_of(m[1]) == pid)
      found.push_back({m[1], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
    start = end + 1;
  }
  return found;
}

class PipProgram : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    song_ = home_.root() / "Evening Bell.flac";
    tembro_audio::test::Tone tone;
    tone.seconds = 60.0;
    ASSERT_TRUE(tembro_audio::test::make_tone(song_, tone));
    holds_ = home_.root() / "holds";
    fs::create_directories(holds_);
  }

  ProgramHome home_;
  fs::path song_;
  fs::path holds_;
};

TEST_P(PipProgram, OpensASecondWindowAndClosesBackToTheMainWindow) {
  const std::string theme = GetParam();
  home_.write_settings(R"({"theme": ")" + theme + R"("})");
  home_.write_session_on(song_);
  // The switch is the last button of the bar's right slice in the default 800 x 600
  // window: 36 px wide, 12 px from the edge, in the middle of the 110 px bar.
  const std::string pip_switch = "770,545";
  const std::string click = "down@" + pip_switch + " up@" + pip_switch + " ";
  const std::string script = "until@player=paused until@windows=1 wait@500 shot@before " + click +
                             "until@pip=open until@windows=2 wait@1000 shot@open state@open "
                             "hold@pip-seen " +
                             click +
                             "until@pip=closed until@windows=1 wait@500 shot@after "
                             "state@closed";
  auto run = ProgramRun::start(home_, {"--keys", script}, {{"TEMBRO_HOLD_DIR", holds_.string()}});
  ASSERT_TRUE(run);
  const std::optional<std::string> open =
      run->wait_for_line("STATE open", ProgramRun::Seconds(180));
  ASSERT_TRUE(open) << run->trouble();
  EXPECT_NE(open->find(" pip=open windows=2 "), std::string::npos) << *open;

  // On the server: the small window beside the main one, at its size.
  std::vector<XWindow> pip = windows_named("Picture in picture", run->pid());
  ASSERT_EQ(pip.size(), 1u);
  EXPECT_EQ(pip[0].width, 420);
  EXPECT_EQ(pip[0].height, 116);
  // Its pixels, read from the screen while it shows.
  const fs::path pip_shot = home_.shots() / "pip.png";
  const std::string grab =
      "ffmpeg -nostdin -loglevel error -y -f x11grab -video_size " + std::to_string(pip[0].width) +
      "x" + std::to_string(pip[0].height) + " -i \"$DISPLAY+" + std::to_string(pip[0].x) + "," +
      std::to_string(pip[0].y) + "\" -frames:v 1 '" + pip_shot.string() + "' </dev/null";
  EXPECT_EQ(std::system(grab.c_str()), 0) << grab;
  const std::optional<Shot> small = Shot::load(pip_shot);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width(), 420);
  // The song's title and the transport stand out from the window's surface.
  int brightest = 0, darkest = 255;
  for (int y = 0; y < small->height(); y += 2)
    for (int x = 0; x < small->width(); x += 2) {
      brightest = std::max(brightest, small->luminance(x, y));
      darkest = std::min(darkest, small->luminance(x, y));
    }
  EXPECT_GT(brightest - darkest, 80);
  std::ofstream(holds_ / "pip-seen") << "\n";

  const std::optional<std::string> closed =
      run->wait_for_line("STATE closed", ProgramRun::Seconds(120));
  ASSERT_TRUE(closed) << run->trouble();
  EXPECT_NE(closed->find(" pip=closed windows=1 "), std::string::npos) << *closed;
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  EXPECT_TRUE(windows_named("Picture in picture", run->pid()).empty());
  for (const char* shot : {"before", "open", "after"})
    EXPECT_TRUE(looks_drawn(home_.shots() / (std::string(shot) + ".png"),
                            theme == "light" ? Theme::Light : Theme::Dark));
  run->stop();
  keep_shots(home_, "pip_" + theme + "_");
}

INSTANTIATE_TEST_SUITE_P(Themes, PipProgram, testing::Values("light", "dark"));

// The window the window manager has made the active one, as the root window says; empty
// when none is.
std::string active_window() {
  const std::optional<std::string> out =
      output_of("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
  if (!out) return "";
  const std::size_t at = out->find("# ");
  if (at == std::string::npos) return "";
  std::string id = out->substr(at + 2);
  id.erase(id.find_last_not_of(" \n") + 1);
  return id == "0x0" ? "" : id;
}

std::string name_of(const std::string& id) {
  return output_of("xprop -id " + id + " _NET_WM_NAME 2>/dev/null").value_or("");
}

// A click of the left button at a point of a window, made by the X server itself, so
// that it goes where the window manager's focus and stacking send it.
bool click_on_server(const std::string& window_id, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = std::stoul(window_id, nullptr, 16);
  int root_x = 0, root_y = 0;
  Window child = 0;
  const bool placed = XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y,
                                            &root_x, &root_y, &child);
  if (placed) {
    XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return placed;
}

// Under a window manager, which focuses a new window unless it is asked not to, opening
// the small window from the bar's switch leaves the keyboard focus with the main window:
// the window manager keeps it active, the program sees it active (so its titles scroll
// and its bars move on), and the next click into it acts. The clicks come from the
// server, as a person's would.
TEST(PipUnderAWindowManager, OpeningItLeavesTheFocusWithTheMainWindow) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  ProgramHome home;
  const fs::path song = home.root() / "Evening Bell.flac";
  tembro_audio::test::Tone tone;
  tone.seconds = 60.0;
  ASSERT_TRUE(tembro_audio::test::make_tone(song, tone));
  const fs::path holds = home.root() / "holds";
  fs::create_directories(holds);
  home.write_session_on(song);

  // openbox comes with scripts/setup; it runs its start-up command once it manages the
  // server.
  auto wm = ProgramRun::start(home, {"--sm-disable", "--startup", "echo openbox-ready"}, {},
                              "/usr/bin/openbox");
  ASSERT_TRUE(wm) << "openbox (scripts/setup installs it)";
  ASSERT_TRUE(wm->wait_for_line("openbox-ready", ProgramRun::Seconds(60))) << wm->trouble();

  const std::string script = "until@player=paused until@windows=1 until@main_active=true "
                             "wait@500 state@before hold@switch-clicked until@pip=open "
                             "until@windows=2 wait@1000 state@open hold@play-clicked "
                             "until@player=playing state@played";
  auto run = ProgramRun::start(home, {"--keys", script}, {{"TEMBRO_HOLD_DIR", holds.string()}});
  ASSERT_TRUE(run);
  const std::optional<std::string> before =
      run->wait_for_line("STATE before", ProgramRun::Seconds(180));
  ASSERT_TRUE(before) << run->trouble();
  const std::string main_window = active_window();
  ASSERT_FALSE(main_window.empty()) << "the window manager gave the main window no focus";
  EXPECT_EQ(owner_of(main_window), run->pid());

  // The bar's switch and its play button in the default 800 x 600 window: the switch is
  // the last button of the right slice, 12 px from the edge, the play button in the
  // middle of the transport row, both in the middle of the 90 px bar.
  ASSERT_TRUE(click_on_server(main_window, 770, 545));
  std::ofstream(holds / "switch-clicked") << "\n";
  const std::optional<std::string> open =
      run->wait_for_line("STATE open", ProgramRun::Seconds(180));
  ASSERT_TRUE(open) << run->trouble();
  EXPECT_NE(open->find(" pip=open windows=2 main_active=true "), std::string::npos) << *open;
  ASSERT_EQ(windows_named("Picture in picture", run->pid()).size(), 1u);
  const std::string active = active_window();
  EXPECT_EQ(active, main_window) << "the active window is now " << name_of(active);

  ASSERT_TRUE(click_on_server(main_window, 400, 545));
  std::ofstream(holds / "play-clicked") << "\n";
  const std::optional<std::string> played =
      run->wait_for_line("STATE played", ProgramRun::Seconds(180));
  ASSERT_TRUE(played) << run->trouble();
  EXPECT_NE(played->find(" player=playing "), std::string::npos)
      << "the first click into the main window after the small window opened was lost: " << *played;
  EXPECT_NE(played->find(" main_active=true "), std::string::npos) << *played;
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  run->stop();
  wm->stop();
}

} // namespace
} // namespace tembro::test
