// The built program under Xvfb with an album of four generated songs: after the palette
// plays the album, each default key binding does its work in the running program. The
// arrows seek while paused (to places the script can wait for), alt+arrows change the
// song, alt+p plays another at random, the up and down arrows step the volume on both
// pages, and "g p" / "g m" change the page.
#include <filesystem>
#include <fstream>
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

TEST(KeyBindingsProgram, EveryDefaultBindingActsWithNoListFocused) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  ProgramHome home;
  const std::vector<ToneSong> songs = {
      {"SongA", "a.flac"}, {"SongB", "b.flac"}, {"SongC", "c.flac"}, {"SongD", "d.flac"}};
  ASSERT_TRUE(make_program_library(home, "Album", songs));

  // Paused, the arrows move the position by the seek step (5 s) from a place the clamp at
  // the start makes known. Volume starts at 75 and steps by 2: two up on the library page,
  // one down on the now-playing page.
  const std::string script =
      "until@cards=1 ctrl-k / p l a y space s o n g until@palette=ready enter "
      "until@palette=closed until@title=SongA "
      "space until@player=paused "
      "left until@position=0.00 right until@position=5.00 right until@position=10.00 "
      "left until@position=5.00 state@sought "
      "alt-right until@title=SongB alt-left until@title=SongA state@back "
      "space until@player=paused alt-p until@player=playing state@random "
      "up up "
      "g p until@page=now_playing down "
      "g m until@page=my_music state@done down@782,18 up@782,18";
  auto run = ProgramRun::start(home, {"--keys", script});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("STATE done", std::chrono::seconds(180))) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});

  EXPECT_EQ(run->state_field("sought", "player"), "paused");
  EXPECT_EQ(run->state_field("back", "title"), "SongA");
  const std::optional<std::string> random = run->state_field("random", "title");
  ASSERT_TRUE(random);
  EXPECT_NE(*random, "SongA");
  EXPECT_TRUE(*random == "SongB" || *random == "SongC" || *random == "SongD") << *random;

  const tembro_core::settings::Session session =
      tembro_core::settings::Session::load(home.data() / "session.json");
  EXPECT_TRUE(session.shuffle);

  std::ifstream in(home.settings_file());
  const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(saved.value("volume", 0), 77);
}

} // namespace
} // namespace tembro::test
