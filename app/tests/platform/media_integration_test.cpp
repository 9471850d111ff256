// The whole road on a private session bus: a real player, the window integration's media
// session, and playerctl as the desktop. What the desktop sees follows the player, what
// it asks for reaches the player, and the session's thread ends with the app.
#include <tembro/platform/window_integration.hpp>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro/player/player.hpp>
#include <ui/elements/div.hpp>

#include "bus_support.hpp"
#include "glib_under_tsan.hpp"
#include "player_fixture.hpp"

namespace tembro::platform {
namespace {

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
};

class MediaRoad : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    tembro_library::store::ScannedSong row;
    row.title = "First";
    row.artist = "Someone";
    // Long enough never to end while the desktop catches up: each poll of playerctl
    // feeds the device, and a loaded machine may need hundreds of polls.
    a_ = add_song(player::test::shared_tone("a", 60.0), row);
    row.title = "Second";
    b_ = add_song(player::test::shared_tone("b", 60.0), row);
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    auto window = test_app().open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
    });
    IntegrationOptions options;
    options.media.bus_address = bus_.address();
    options.media.cache_dir = cache_.path();
    auto [applied_sender, applied_receiver] = base::channel<std::uint64_t>();
    options.media.applied = std::move(applied_sender);
    applied_ = std::move(applied_receiver);
    install_window_integration(window.handle().any(), app(), std::move(options));
    // The session thread takes its name on the bus without waking the loop, so this
    // polls (play_until turns the loop briefly between its checks) rather than waits.
    ASSERT_TRUE(play_until([] {
      return test::run_tool({"playerctl", "-l"}).out.find("tembrox") != std::string::npos;
    }));
  }

  static std::string playerctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"playerctl", "-p", "tembrox"});
    std::string out = test::run_tool(args).out;
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  // Turns the loop (feeding the sound device, so that playing is audible, and moving the
  // clock, so that the player's ticker sees it) until the desktop's view is `want`.
  bool desktop_shows(std::vector<std::string> args, const std::string& want) {
    return play_in_time_until([&] { return playerctl(args) == want; });
  }

  test::PrivateBus bus_;
  base::testing::TempDir cache_{"tembro-cache"};
  player::test::LibrarySong a_, b_;
  // Closed once the session thread has let go of its options.
  base::Receiver<std::uint64_t> applied_;
};

TEST_F(MediaRoad, TheDesktopFollowsThePlayerAndDrivesIt) {
  EXPECT_EQ(playerctl({"status"}), "Stopped");
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({a_.ref(), b_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  EXPECT_TRUE(desktop_shows({"metadata", "--format", "{{title}} - {{artist}}"}, "First - Someone"));
  EXPECT_TRUE(desktop_shows({"status"}, "Playing"));

  playerctl({"pause"});
  ASSERT_TRUE(wait([&] { return !player().playing(); }));
  EXPECT_TRUE(desktop_shows({"status"}, "Paused"));

  playerctl({"position", "1.5"});
  ASSERT_TRUE(wait([&] {
    return !sent<player::test::EngineCommand::Seek>().empty() &&
           sent<player::test::EngineCommand::Seek>().back().position == 1.5;
  }));

  playerctl({"volume", "0.3"});
  ASSERT_TRUE(wait([&] { return state::SettingsStore::global(app()).read(app()).volume == 30; }));
  EXPECT_TRUE(desktop_shows({"volume"}, "0.300000"));

  playerctl({"next"});
  ASSERT_TRUE(wait([&] { return is_current(b_.ref()); }));
  EXPECT_TRUE(desktop_shows({"metadata", "title"}, "Second"));
}

// The quit waits for the thread, though the Player that feeds it outlives the app's
// globals: once the quit is over, the thread has ended and dropped what it held.
TEST_F(MediaRoad, QuittingTheAppStopsTheSessionThreadAndWaitsForIt) {
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({a_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(desktop_shows({"metadata", "title"}, "First"));
  app().quit();
  ASSERT_TRUE(test_app().run_until([&] { return test_app().has_quit(); }, player::test::kPatience));
  tl::expected<std::uint64_t, base::RecvError> last = applied_.try_recv();
  while (last)
    last = applied_.try_recv();
  EXPECT_EQ(last.error(), base::RecvError::Closed);
}

} // namespace
} // namespace tembro::platform
