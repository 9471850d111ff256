// The settings dialog in the built program under Xvfb, driven by an input script as a
// person would: Cancel puts back a changed mode and two dragged bands, OK keeps them,
// and what OK kept is still there after the program is started again; the same for the
// dark background, the font and the "next song" shortcut; a music folder added and
// removed from the library tab; a shot of every tab in light and dark. The shots are
// checked for what they show at a few points.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <kelvane/theme/config.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Places in the 800 × 600 main window: the side navigation's Settings entry, the
// dialog's tabs and buttons, the Light segment and the equalizer's bands 1 and 7.
constexpr const char* kOpen = "down@40,489 up@40,489 wait@600";
constexpr const char* kLight = "down@258,168 up@258,168";
constexpr const char* kEqTab = "down@117,153 up@117,153 wait@300";
constexpr const char* kCancel = "down@660,552 up@660,552";
constexpr const char* kOk = "down@733,552 up@733,552";
// Band 1 pressed at 0 dB and dragged sideways to +6 dB; band 7 to -4 dB.
constexpr const char* kDragBands =
    "down@310,363 drag@330,330 drag@400,294 up@400,294 down@608,363 drag@590,409 up@590,409";
constexpr const char* kClose = "down@782,18 up@782,18";
// The dialog's tabs, the Dark segment, the font select (the page scrolled five lines)
// and its second entry, the shortcut list, the library tab's Add folder and Remove.
constexpr const char* kGeneralTab = "down@117,113 up@117,113 wait@300";
constexpr const char* kKeysTab = "down@117,193 up@117,193 wait@300";
constexpr const char* kLibraryTab = "down@117,233 up@117,233 wait@300";
constexpr const char* kDark = "down@320,168 up@320,168";
constexpr const char* kSecondFont =
    "wheel@500,350,-5 wait@300 down@343,336 up@343,336 wait@400 down@300,409 up@300,409";
constexpr const char* kAddFolder = "down@273,197 up@273,197";
// Remove asks to be pressed again before it removes.
constexpr const char* kRemoveFolder = "down@710,166 up@710,166";

// In the shortcut list (one line for "[", four for each binding), the caret goes to the
// top, down to the key of the sixth binding, "next_track" on "alt+arrowright", and the
// key becomes "alt+n".
std::string rebind_next_song() {
  std::string text = "down@480,200 up@480,200 ";
  for (int i = 0; i < 50; ++i)
    text += "up ";
  for (int i = 0; i < 22; ++i)
    text += "down ";
  text += "end left left ";
  for (std::size_t i = 0; i < std::string("arrowright").size(); ++i)
    text += "backspace ";
  return text + "n wait@300";
}

// Every tab of the dialog, shot as settings-<tab>-<mode>.
std::string shoot_tabs(const std::string& mode) {
  return std::string(kGeneralTab) + " shot@settings-general-" + mode +
         " wheel@500,350,-20 wait@300 shot@settings-general-end-" + mode + " " + kEqTab +
         " shot@settings-eq-" + mode + " " + kKeysTab + " shot@settings-keys-" + mode + " " +
         kLibraryTab + " shot@settings-library-" + mode + " " + kGeneralTab;
}

std::map<std::string, std::string> bindings_of(const nlohmann::json& settings) {
  std::map<std::string, std::string> bindings;
  const nlohmann::json list = settings.value("customKeybindings", nlohmann::json());
  if (list.is_array())
    for (const nlohmann::json& binding : list)
      bindings[binding.value("key", "")] = binding.value("command", "");
  return bindings;
}

// Asks until `done` holds; the limit only turns a hang into a failure.
template <class F> bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    // Between two looks at the disk; nothing is asserted on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

nlohmann::json saved(const ProgramHome& home) {
  std::ifstream in(home.settings_file());
  if (!in) return nlohmann::json();
  return nlohmann::json::parse(in, nullptr, false);
}

std::string script(std::initializer_list<const char*> steps) {
  std::string text;
  for (const char* step : steps) {
    if (!text.empty()) text += ' ';
    text += step;
  }
  return text;
}

class SettingsProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    home_.write_settings(R"({"theme": "dark", "seekStep": 9})");
    fs::create_directories(holds());
  }
  // Kept beside the test, to be looked at.
  void TearDown() override { keep_shots(home_, "settings_x11_"); }
  fs::path holds() const { return home_.root() / "holds"; }
  // Lets the script go on past hold@NAME.
  void release(const std::string& name) const { std::ofstream(holds() / name) << "\n"; }
  ProgramHome home_;
};

TEST_F(SettingsProgramTest, CancelPutsBackOkKeepsAndARestartStillHasIt) {
  auto run = ProgramRun::start(
      home_,
      {"--keys",
       script({kOpen, kLight, kEqTab, kDragBands, "wait@600 shot@changed", "state@changed", kCancel,
               "state@cancelled hold@cancelled", kOpen, kLight, kEqTab, kDragBands, kOk,
               // The closed dialog's backdrop fades out after its layer is gone.
               "state@kept hold@kept until@layers=0 wait@600", "shot@kept", kClose})},
      {{"TEMBRO_HOLD_DIR", holds().string()}});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE changed", ProgramRun::Seconds(180))) << run->error_text();
  // The saver writes after its pause, while the dialog is still open: the script waits
  // until the file says what Cancel put back, then until it says what OK kept.
  ASSERT_TRUE(run->wait_for_line("STATE cancelled", ProgramRun::Seconds(120))) << run->error_text();
  auto put_back = [&] {
    const nlohmann::json now = saved(home_);
    return now.is_object() && now.value("theme", "") == "dark" && now.contains("eq") &&
           now["eq"]["gains"][1] == 0.0 && now["eq"]["gains"][7] == 0.0 &&
           now["eq"].value("preset", "") == "flat";
  };
  EXPECT_TRUE(eventually(put_back)) << saved(home_).dump(2);
  release("cancelled");
  ASSERT_TRUE(run->wait_for_line("STATE kept", ProgramRun::Seconds(120))) << run->error_text();
  auto written = [&] {
    const nlohmann::json now = saved(home_);
    return now.is_object() && now.value("theme", "") == "light";
  };
  EXPECT_TRUE(eventually(written)) << saved(home_).dump(2);
  release("kept");
  EXPECT_EQ(run->wait_exit(ProgramRun::Seconds(120)), 0) << run->error_text();
  const nlohmann::json kept = saved(home_);
  EXPECT_EQ(kept.value("theme", ""), "light");
  EXPECT_EQ(kept.value("seekStep", 0), 9);
  EXPECT_EQ(kept["eq"]["gains"][1].get<float>(), 6.0f);
  EXPECT_EQ(kept["eq"]["gains"][7].get<float>(), -4.0f);
  EXPECT_EQ(kept["eq"].value("preset", ""), "custom");
  // The light mode is live while the dialog is open, and kept after OK.
  EXPECT_TRUE(looks_drawn(home_.shots() / "changed.png", Theme::Light));
  EXPECT_TRUE(looks_drawn(home_.shots() / "kept.png", Theme::Light));

  // Started again, the program opens with what OK kept, and a Cancel now keeps it. A text
  // the Cancel handed the saver would be written when the program ends.
  auto again =
      ProgramRun::start(home_, {"--keys", script({kOpen, "shot@restarted", kCancel, kClose})});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->wait_exit(ProgramRun::Seconds(180)), 0) << again->error_text();
  const nlohmann::json restarted = saved(home_);
  EXPECT_EQ(restarted.value("theme", ""), "light");
  EXPECT_EQ(restarted["eq"]["gains"][1].get<float>(), 6.0f);
  EXPECT_TRUE(looks_drawn(home_.shots() / "restarted.png", Theme::Light));

  // What the shots show: the knobs of the two dragged bands at +6 dB and -4 dB, blue on
  // the light page; the window's top edge dimmed behind the open dialog, bright once OK
  // closed it, dimmed again behind the dialog of the second start.
  const std::optional<Shot> changed = Shot::load(home_.shots() / "changed.png");
  const std::optional<Shot> kept_shot = Shot::load(home_.shots() / "kept.png");
  const std::optional<Shot> restarted_shot = Shot::load(home_.shots() / "restarted.png");
  ASSERT_TRUE(changed && kept_shot && restarted_shot);
  for (const auto& [x, y] : {std::pair(310, 294), std::pair(608, 409)}) {
    const std::array<int, 3> knob = changed->rgb(x, y);
    EXPECT_GT(knob[2], knob[0] + 100) << "no band knob at " << x << "," << y;
  }
  EXPECT_LT(changed->luminance(300, 10), 150);
  EXPECT_GT(kept_shot->luminance(300, 10), 200);
  EXPECT_LT(restarted_shot->luminance(300, 10), 150);
}

// Light at first; dark, the second font, "next song" on other keys and two bands, then
// Cancel: the file holds what it held before. The same again and OK: kept, and still
// there when the program starts again. Every tab is shot before the changes (light) and
// after the restart (dark).
TEST_F(SettingsProgramTest, DarkFontShortcutAndBandsComeBackOnCancelAndStayAfterOk) {
  home_.write_settings(R"({"theme": "light"})");
  const std::string changes = std::string(kGeneralTab) + " " + kDark + " wait@300 " + kSecondFont +
                              " wait@300 " + kKeysTab + " " + rebind_next_song() + " " + kEqTab +
                              " " + kDragBands + " wait@300";
  auto run = ProgramRun::start(
      home_,
      {"--keys", script({kOpen, shoot_tabs("light").c_str(), changes.c_str(), "shot@edited",
                         "state@edited hold@edited", kCancel, "state@cancelled hold@cancelled",
                         kOpen, changes.c_str(), kOk, "state@confirmed", kClose})},
      {{"TEMBRO_HOLD_DIR", holds().string()}});
  ASSERT_TRUE(run);
  // While the dialog is open the edits are live: what is heard and seen is the edit.
  ASSERT_TRUE(run->wait_for_line("STATE edited", ProgramRun::Seconds(240))) << run->error_text();
  release("edited");
  ASSERT_TRUE(run->wait_for_line("STATE cancelled", ProgramRun::Seconds(120))) << run->error_text();
  auto as_before = [&] {
    const nlohmann::json now = saved(home_);
    return now.is_object() && now.value("theme", "") == "light" &&
           now.value("font", "mona_sans") == "mona_sans" && bindings_of(now).count("alt+n") == 0 &&
           (!now.contains("eq") || now["eq"].value("preset", "flat") == "flat");
  };
  EXPECT_TRUE(eventually(as_before)) << saved(home_).dump(2);
  release("cancelled");
  ASSERT_TRUE(run->wait_for_line("STATE confirmed", ProgramRun::Seconds(240))) << run->error_text();
  EXPECT_EQ(run->wait_exit(ProgramRun::Seconds(120)), 0) << run->error_text();
  const nlohmann::json kept = saved(home_);
  EXPECT_EQ(kept.value("theme", ""), "dark");
  EXPECT_EQ(kept.value("font", ""), "be_vietnam_pro");
  const std::map<std::string, std::string> bindings = bindings_of(kept);
  EXPECT_EQ(bindings.count("alt+arrowright"), 0u);
  auto next = bindings.find("alt+n");
  ASSERT_NE(next, bindings.end()) << kept.dump(2);
  EXPECT_EQ(next->second, "next_track");
  EXPECT_EQ(bindings.at("alt+arrowleft"), "prev_track"); // the others as they were
  EXPECT_EQ(kept["eq"]["gains"][1].get<float>(), 6.0f);
  EXPECT_EQ(kept["eq"]["gains"][7].get<float>(), -4.0f);

  // Started again, dark with the kept font and shortcut; a Cancel keeps them (a text it
  // handed the saver would be written when the program ends).
  auto again = ProgramRun::start(
      home_, {"--keys", script({kOpen, shoot_tabs("dark").c_str(), kCancel, kClose})});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->wait_exit(ProgramRun::Seconds(240)), 0) << again->error_text();
  const nlohmann::json restarted = saved(home_);
  EXPECT_EQ(restarted.value("theme", ""), "dark");
  EXPECT_EQ(restarted.value("font", ""), "be_vietnam_pro");
  EXPECT_EQ(bindings_of(restarted)["alt+n"], "next_track");
  for (const auto& [mode, theme] :
       {std::pair("light", Theme::Light), std::pair("dark", Theme::Dark)})
    for (const char* tab : {"general", "general-end", "eq", "keys", "library"})
      EXPECT_TRUE(looks_drawn(home_.shots() / fmt::format("settings-{}-{}.png", tab, mode), theme));
}

// The library tab takes a folder from the path picker (a zenity on PATH answers) and
// gives it back on Remove; the library holds the folder between the two.
TEST_F(SettingsProgramTest, ALibraryFolderIsAddedAndRemovedFromTheLibraryTab) {
  const fs::path music = home_.root() / "music";
  fs::create_directories(music);
  const fs::path bin = home_.root() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream zenity(bin / "zenity");
    zenity << "#!/bin/sh\nprintf '%s\\n' '" << music.string() << "'\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto run = ProgramRun::start(
      home_,
      {"--keys", script({kOpen, kLibraryTab, kAddFolder, "wait@300 state@added hold@added",
                         "shot@folder-added", kRemoveFolder, "wait@300 shot@folder-remove-asked",
                         kRemoveFolder, "wait@300 state@removed hold@removed shot@folder-removed",
                         kOk, kClose})},
      {{"TEMBRO_HOLD_DIR", holds().string()},
       {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
       // No portal on a bus: the prompt goes to zenity.
       {"DBUS_SESSION_BUS_ADDRESS", ""}});
  ASSERT_TRUE(run);
  const fs::path db = home_.data() / "library.db";
  auto roots = [&] { return library_number(db, "SELECT count(*) FROM watched_roots"); };
  ASSERT_TRUE(run->wait_for_line("STATE added", ProgramRun::Seconds(180))) << run->error_text();
  EXPECT_TRUE(eventually([&] { return roots() == 1; }));
  release("added");
  ASSERT_TRUE(run->wait_for_line("STATE removed", ProgramRun::Seconds(120))) << run->error_text();
  EXPECT_TRUE(eventually([&] { return roots() == 0; }));
  release("removed");
  EXPECT_EQ(run->wait_exit(ProgramRun::Seconds(120)), 0) << run->error_text();
  for (const char* shot : {"folder-added.png", "folder-remove-asked.png", "folder-removed.png"})
    EXPECT_TRUE(looks_drawn(home_.shots() / shot, Theme::Dark));
  // The folder's row: its Remove, outlined, turns into a filled red "Remove for real" at
  // the first press; Add folder stands below the row, and moves up into its place once
  // the folder is gone.
  const std::optional<Shot> added = Shot::load(home_.shots() / "folder-added.png");
  const std::optional<Shot> asked = Shot::load(home_.shots() / "folder-remove-asked.png");
  const std::optional<Shot> removed = Shot::load(home_.shots() / "folder-removed.png");
  ASSERT_TRUE(added && asked && removed);
  EXPECT_LT(added->luminance(638, 160), 80);
  EXPECT_GT(asked->rgb(638, 160)[0], 180);
  EXPECT_GT(asked->rgb(638, 160)[0], asked->rgb(638, 160)[2] + 40);
  EXPECT_GT(added->luminance(240, 222), 150);
  EXPECT_GT(asked->luminance(240, 222), 150);
  EXPECT_LT(removed->luminance(240, 222), 80);
  EXPECT_GT(removed->luminance(240, 190), 150);
}

// The colour theme tiles of the General tab: Default, Deeppink, Rose & Red.
constexpr const char* kDefaultTile = "down@288,265 up@288,265 wait@600";
constexpr const char* kDeeppinkTile = "down@428,265 up@428,265 wait@600";
constexpr const char* kRoseTile = "down@568,265 up@568,265 wait@600";
// A blank place of the dialog's panel, the OK button's fill beside its label, and a blank
// place of the library page behind the dialog.
constexpr int kPanelX = 700, kPanelY = 420;
constexpr int kOkX = 714, kOkY = 552;
constexpr int kPageX = 700, kPageY = 300;

// What a preset looks like in a mode, from the base colours as the kit applies it.
kelvane::theme::ThemeColors colours_of(std::string_view name, bool dark) {
  kelvane::theme::ThemeConfig config = kelvane::theme::ThemeConfig::defaults();
  config.mode = dark ? kelvane::theme::ThemeMode::Dark : kelvane::theme::ThemeMode::Light;
  for (const kelvane::theme::ThemePreset& preset : kelvane::theme::presets()) {
    if (std::string_view(preset.name) != name) continue;
    kelvane::theme::ThemeOverrides colours;
    colours.palette = preset.overrides.palette;
    colours.roles = preset.overrides.roles;
    colours.apply(config);
  }
  return kelvane::theme::Theme::derive(config, dark);
}

::testing::AssertionResult near(const Shot& shot, int x, int y, ui::Hsla colour) {
  const ui::Rgba want = colour.to_rgba();
  const std::array<int, 3> got = shot.rgb(x, y);
  const std::array<int, 3> expected = {static_cast<int>(std::lround(want.r * 255)),
                                       static_cast<int>(std::lround(want.g * 255)),
                                       static_cast<int>(std::lround(want.b * 255))};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - expected[i]) > 3) {
      return ::testing::AssertionFailure()
             << "at (" << x << ", " << y << "): rgb(" << got[0] << ", " << got[1] << ", "
             << got[2] << "), expected rgb(" << expected[0] << ", " << expected[1] << ", "
             << expected[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Each preset repaints the window at once, whichever preset came before it (Default after
// another, one after another), and Cancel or Escape paints the opening preset again.
class PresetProgramTest : public SettingsProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(PresetProgramTest, APresetRepaintsAtOnceAndCancelOrEscapeBringsTheOpeningOneBack) {
  const bool dark = GetParam();
  if (!dark) home_.write_settings(R"({"theme": "light", "seekStep": 9})");
  auto run = ProgramRun::start(
      home_, {"--keys", script({"wait@300 shot@page-before", kOpen, "shot@opened", kRoseTile,
                                "shot@rose", kDeeppinkTile, "shot@deeppink", kDefaultTile,
                                "shot@default", kRoseTile, "shot@rose-again", kCancel,
                                "wait@1200 shot@cancelled", kOpen, kDeeppinkTile,
                                "shot@deeppink-again escape wait@1200 shot@escaped", kClose})});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->wait_exit(ProgramRun::Seconds(240)), 0) << run->error_text();
  keep_shots(home_, dark ? "preset_dark_" : "preset_light_");
  auto shot = [&](const char* name) {
    std::optional<Shot> loaded = Shot::load(home_.shots() / (std::string(name) + ".png"));
    EXPECT_TRUE(loaded) << name;
    return loaded.value_or(Shot());
  };
  const kelvane::theme::ThemeColors base = colours_of("default", dark);
  const kelvane::theme::ThemeColors rose = colours_of("rose-red", dark);
  const kelvane::theme::ThemeColors pink = colours_of("deeppink", dark);
  ASSERT_GT(shot("opened").width(), 0);
  struct Step {
    const char* shot;
    const kelvane::theme::ThemeColors* colours;
  };
  for (const Step& step : {Step{"opened", &base}, Step{"rose", &rose}, Step{"deeppink", &pink},
                           Step{"default", &base}, Step{"rose-again", &rose},
                           Step{"deeppink-again", &pink}}) {
    SCOPED_TRACE(step.shot);
    const Shot s = shot(step.shot);
    EXPECT_TRUE(near(s, kPanelX, kPanelY, step.colours->surface));
    EXPECT_TRUE(near(s, kOkX, kOkY, step.colours->primary));
  }
  // Closed without OK, the page behind is as it was before the dialog opened.
  const Shot before = shot("page-before");
  for (const char* closed : {"cancelled", "escaped"}) {
    SCOPED_TRACE(closed);
    const Shot after = shot(closed);
    EXPECT_LE(after.difference(before, kPageX, kPageY), 3);
    EXPECT_LE(after.difference(before, 40, 489), 3); // the Settings entry
  }
  const nlohmann::json kept = saved(home_);
  EXPECT_EQ(kept.value("themePreset", "default"), "default");
}

INSTANTIATE_TEST_SUITE_P(Modes, PresetProgramTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "dark" : "light");
                         });

} // namespace
} // namespace tembro::test
