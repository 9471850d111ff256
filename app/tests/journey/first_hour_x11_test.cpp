// A person's first hour with the built program under Xvfb, on fresh folders and a music
// folder of generated songs: the empty library, the import, an album played, paused,
// sought and resumed (followed through the program's STATE lines and through playerctl
// on a private bus), the palette, the tag editor, a clip export, the folder watcher, the
// settings, a restart and a second start. The script waits at hold steps for what the
// test checks from outside (the library file, playerctl, the files on disk), so no step
// depends on how fast the machine is. Every step keeps a shot, for a person to look at.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_core/settings/session.hpp>
#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "journey.hpp"
#include "program_library.hpp"

namespace tembro::test::journey {
namespace {

using platform::test::PrivateBus;
using platform::test::run_tool;
using platform::test::Spawned;
using Clock = std::chrono::steady_clock;

// The songs of the first import: three albums in five formats.
std::vector<SongSpec> first_songs() {
  std::vector<SongSpec> songs;
  const char* harbor[] = {"Lantern Walk", "Salt Wind", "Tide Clock"};
  for (int i = 0; i < 3; ++i)
    songs.push_back({.file = fmt::format("Harbor Lights/{:02} {}.mp3", i + 1, harbor[i]),
                     .title = harbor[i],
                     .artist = "Mara Quill",
                     .album = "Harbor Lights",
                     .track = i + 1,
                     .frequency = 330 + 40 * i,
                     .cover = true,
                     .cover_colour = "0x2060c0"});
  const char* northern[] = {"Glacier Song", "Polar Night"};
  for (int i = 0; i < 2; ++i)
    songs.push_back({.file = fmt::format("Northern Tide/{:02} {}.flac", i + 1, northern[i]),
                     .title = northern[i],
                     .artist = "Oren Vale",
                     .album = "Northern Tide",
                     .track = i + 1,
                     .frequency = 500 + 50 * i,
                     .cover = true,
                     .cover_colour = "0xc04020",
                     .lyrics = true});
  songs.push_back({.file = "Quiet Rooms/01 Paper Lamps.m4a",
                   .title = "Paper Lamps",
                   .artist = "Ines Lark",
                   .album = "Quiet Rooms",
                   .track = 1,
                   .frequency = 620});
  songs.push_back({.file = "Quiet Rooms/02 Open Window.ogg",
                   .title = "Open Window",
                   .artist = "Ines Lark",
                   .album = "Quiet Rooms",
                   .track = 2,
                   .frequency = 680,
                   .lyrics = true});
  return songs;
}

// Asks until `done` holds or the limit passes; the limit only turns a hang into a failure.
template <class F> bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    // Between two looks at the disk or the bus; nothing is asserted on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::string playerctl(const std::string& what) {
  std::string out = run_tool({"playerctl", "-p", "tembrox", what}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

double playerctl_position() {
  const std::string text = playerctl("position");
  try {
    return text.empty() ? -1.0 : std::stod(text);
  } catch (...) {
    return -1.0;
  }
}

// Window points: the album page's second row, the seek track's middle.
constexpr float kSecondRow = 337;
constexpr const char* kNowPlayingNav = "60,135";
constexpr float kSeekMiddleX = 400, kSeekMiddleY = 587;

class FirstHour : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    for (const SongSpec& song : first_songs())
      ASSERT_TRUE(make_song(j_.music(), song));
  }
  void TearDown() override {
    // Kept beside the test, to be looked at.
    const fs::path keep = fs::current_path() / "journey_shots";
    std::error_code ignored;
    fs::create_directories(keep, ignored);
    for (const auto& entry : fs::directory_iterator(j_.home().shots(), ignored))
      fs::copy_file(entry.path(), keep / entry.path().filename(),
                    fs::copy_options::overwrite_existing, ignored);
  }
  void expect_shots(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      EXPECT_TRUE(fs::exists(j_.home().shots() / (name + ".png"))) << name;
  }
  long long songs() const { return library_number(j_.db(), "SELECT count(*) FROM songs"); }

  JourneyHome j_;
};

// Steps 1 to 4: the empty library invites a folder; the folder comes in while the banner
// shows its progress; an album's second song plays, pauses, moves to the middle and plays
// on, the program and playerctl agreeing on where it is; the palette plays a song found
// by part of its title and queues another, and the queue panel shows both.
TEST_F(FirstHour, ImportsPlaysAnAlbumAndQueuesFromThePalette) {
  PrivateBus bus;
  const std::string script =
      "wait@1000 shot@j01-empty state@empty " + click(kImportBanner) + "shot@j02-importing-a " +
      "shot@j02-importing-b shot@j02-importing-c hold@imported wait@1500 shot@j02-imported " +
      click(kFirstCard) + "wait@1500 shot@j03-album " + double_click(400, kSecondRow) +
      "hold@playing state@playing shot@j03-playing space hold@paused state@paused " +
      "shot@j03-paused " + click(kSeekMiddleX, kSeekMiddleY) +
      "hold@sought state@sought shot@j03-sought " + click(kPlayButton) +
      "hold@resumed state@resumed shot@j03-resumed ctrl-k " + type("glacier") +
      "wait@4000 shot@j04-search enter hold@searched state@searched escape " + "ctrl-k " +
      type("/queue polar") + "wait@2500 shot@j04-queue-command enter hold@queued escape " +
      click(kNowPlayingNav) + "wait@1500 state@queued shot@j04-queue-panel " + click(kCloseButton);
  auto run = j_.start(script);
  ASSERT_TRUE(run);

  // 1. The empty library.
  auto empty = wait_state(*run, "empty");
  ASSERT_TRUE(empty) << run->error_text();
  EXPECT_EQ(empty->get("player"), "idle");

  // 2. The import: every song of the folder reaches the library.
  const long long expected = static_cast<long long>(first_songs().size());
  EXPECT_TRUE(eventually([&] { return songs() == expected; })) << songs();
  EXPECT_EQ(library_number(j_.db(), "SELECT count(*) FROM albums"), 3);
  j_.release("imported");

  // 3. The album's second song plays.
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Playing"; })) << run->error_text();
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out, "Salt Wind\n");
  j_.release("playing");
  auto playing = wait_state(*run, "playing");
  ASSERT_TRUE(playing) << run->error_text();
  EXPECT_EQ(playing->get("player"), "playing");
  EXPECT_EQ(playing->get("title"), "Salt Wind");

  // Paused: it stays where it is.
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Paused"; }));
  const double paused_at = playerctl_position();
  j_.release("paused");
  auto paused = wait_state(*run, "paused");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->get("player"), "paused");
  EXPECT_NEAR(paused->position(), paused_at, 0.5);

  // The middle of the forty seconds.
  EXPECT_TRUE(eventually([&] { return std::abs(playerctl_position() - 20.0) < 3.0; }))
      << playerctl_position();
  j_.release("sought");
  auto sought = wait_state(*run, "sought");
  ASSERT_TRUE(sought);
  EXPECT_EQ(sought->get("player"), "paused");
  EXPECT_NEAR(sought->position(), 20.0, 3.0);

  // Resumed: the position moves on from there.
  EXPECT_TRUE(eventually([&] {
    return playerctl("status") == "Playing" && playerctl_position() > sought->position() + 1.0;
  }));
  j_.release("resumed");
  auto resumed = wait_state(*run, "resumed");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->get("player"), "playing");
  EXPECT_GT(resumed->position(), sought->position() + 1.0);
  EXPECT_EQ(resumed->get("title"), "Salt Wind");

  // 4. The palette plays a song found by part of its title, then queues another.
  EXPECT_TRUE(eventually([&] {
    return run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out ==
           "Glacier Song\n";
  }));
  j_.release("searched");
  auto searched = wait_state(*run, "searched");
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->get("title"), "Glacier Song");
  // The album's third song still waits after the song the palette played; the queued one
  // comes after it, on the now-playing page's queue.
  const auto polar_night = tembro_core::queue::SongRef::library(
      library_number(j_.db(), "SELECT id FROM songs WHERE title = 'Polar Night'"));
  auto saved_queue = [&] {
    return tembro_core::settings::Session::load(j_.home().data() / "session.json").queue;
  };
  EXPECT_TRUE(eventually([&] {
    const auto queue = saved_queue();
    return !queue.empty() && queue.back() == polar_night;
  }));
  j_.release("queued");
  auto queued = wait_state(*run, "queued");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->get("title"), "Glacier Song");
  EXPECT_EQ(queued->get("upcoming"), "2");
  EXPECT_EQ(queued->get("page"), "now_playing");

  EXPECT_EQ(run->wait_exit(), 0) << run->error_text();
  expect_shots({"j01-empty", "j02-importing-a", "j02-imported", "j03-album", "j03-playing",
                "j03-paused", "j03-sought", "j03-resumed", "j04-search", "j04-queue-command",
                "j04-queue-panel"});
}

} // namespace
} // namespace tembro::test::journey
