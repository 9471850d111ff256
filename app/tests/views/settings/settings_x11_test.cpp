// The settings dialog in the built program under Xvfb, driven by an input script as a
// person would: Cancel puts back a changed mode and two dragged bands, OK keeps them,
// and what OK kept is still there after the program is started again.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ui/test/require.hpp>

#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Places in the 800 × 600 main window: the side navigation's Settings entry, the
// dialog's tabs and buttons, the Light segment and the equalizer's bands 1 and 7.
constexpr const char* kOpen = "down@40,489 up@40,489 wait@600";
constexpr const char* kLight = "down@258,168 up@258,168";
constexpr const char* kEqTab = "down@117,153 up@117,153 wait@300";
constexpr const char* kCancel = "down@79,552 up@79,552";
constexpr const char* kOk = "down@152,552 up@152,552";
// Band 1 pressed at 0 dB and dragged sideways to +6 dB; band 7 to -4 dB.
constexpr const char* kDragBands =
    "down@310,363 drag@330,330 drag@400,294 up@400,294 down@608,363 drag@590,409 up@590,409";
constexpr const char* kClose = "down@782,18 up@782,18";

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
  }
  ProgramHome home_;
};

TEST_F(SettingsProgramTest, CancelPutsBackOkKeepsAndARestartStillHasIt) {
  auto run = ProgramRun::start(
      home_,
      {"--keys", script({kOpen, kLight, kEqTab, kDragBands, "wait@600 shot@changed",
                         "state@changed", kCancel, "wait@1200 state@cancelled", kOpen, kLight,
                         kEqTab, kDragBands, kOk, "wait@1200 state@kept", "shot@kept", kClose})});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE changed", ProgramRun::Seconds(180))) << run->error_text();
  {
    // Written after the saver's pause; the dialog is still open.
    ASSERT_TRUE(run->wait_for_line("STATE cancelled", ProgramRun::Seconds(120)))
        << run->error_text();
    const nlohmann::json after_cancel = saved(home_);
    EXPECT_EQ(after_cancel.value("theme", ""), "dark");
    EXPECT_EQ(after_cancel["eq"]["gains"][1].get<float>(), 0.0f);
    EXPECT_EQ(after_cancel["eq"]["gains"][7].get<float>(), 0.0f);
    EXPECT_EQ(after_cancel["eq"].value("preset", ""), "flat");
  }
  ASSERT_TRUE(run->wait_for_line("STATE kept", ProgramRun::Seconds(120))) << run->error_text();
  EXPECT_EQ(run->wait_exit(ProgramRun::Seconds(120)), 0) << run->error_text();
  const nlohmann::json kept = saved(home_);
  EXPECT_EQ(kept.value("theme", ""), "light");
  EXPECT_EQ(kept.value("seekStep", 0), 9);
  EXPECT_EQ(kept["eq"]["gains"][1].get<float>(), 6.0f);
  EXPECT_EQ(kept["eq"]["gains"][7].get<float>(), -4.0f);
  EXPECT_EQ(kept["eq"].value("preset", ""), "custom");
  EXPECT_TRUE(fs::exists(home_.shots() / "changed.png"));
  EXPECT_TRUE(fs::exists(home_.shots() / "kept.png"));

  // Started again, the program opens with what OK kept, and a Cancel now keeps it.
  auto again = ProgramRun::start(
      home_, {"--keys", script({kOpen, "shot@restarted", kCancel, "wait@1200", kClose})});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->wait_exit(ProgramRun::Seconds(180)), 0) << again->error_text();
  const nlohmann::json restarted = saved(home_);
  EXPECT_EQ(restarted.value("theme", ""), "light");
  EXPECT_EQ(restarted["eq"]["gains"][1].get<float>(), 6.0f);
  EXPECT_TRUE(fs::exists(home_.shots() / "restarted.png"));
}

} // namespace
} // namespace tembro::test
