// Commands through the real player (real engine with the fake output, real library):
// relative seeks and volume steps at their ends, the transport commands, the host's
// commands, and the library commands of the palette.
#include <tembro/commands/dispatch.hpp>

#include <gtest/gtest.h>

#include <tembro/commands/command_center.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/testing/log_capture.hpp>

#include "player_fixture.hpp"
#include "recording_host.hpp"

namespace tembro::commands {
namespace {

using player::Player;
using player::TrackState;
using player::test::LibrarySong;
using player::test::shared_tone;
using tembro_audio::engine::EngineCommand;
using Cx = Player::Cx;

// Runs commands against a player whose library holds three songs, then checks what they left in
// the settings store, the engine's command list, the queue or the host's record. SetUp adds the
// songs before start(), waits until the player has restored its state, and then installs the
// recording host. A test brings the player to a known state with act(), sets the step sizes on
// host_, and calls dispatch() or hands a palette task to finish().
class Dispatch : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    // The titles serve the search tests: "blue" finds a_ and b_, "red" finds c_, and "zzz" finds
    // none of them.
    a_ = add_song(shared_tone("a"), {.title = "Blue Moon", .artist = "Ann"});
    b_ = add_song(shared_tone("b"), {.title = "Blue Sky"});
    c_ = add_song(shared_tone("c"), {.title = "Red Rain"});
    start();
    // A fatal failure here keeps the test body from running on a player that never finished
    // restoring.
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    CommandCenter::install(app(), host_);
  }

  std::uint8_t volume() { return state::SettingsStore::global(app()).read(app()).volume; }
  bool muted() { return state::SettingsStore::global(app()).read(app()).is_muted; }

  // Awaits the task in a spawned coroutine that writes to a local, while wait() runs until the
  // local is filled. On a timeout the result stays empty, which equals no outcome, so the caller's
  // comparison fails too. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  std::optional<PaletteOutcome> finish(ui::Task<PaletteOutcome> task) {
    std::optional<PaletteOutcome> outcome;
    ui::Task<void> waiter =
        app().spawn([&, task = std::move(task)](ui::AsyncApp) mutable -> ui::Task<void> {
          outcome = co_await std::move(task);
        });
    EXPECT_TRUE(wait([&] { return outcome.has_value(); }));
    return outcome;
  }

  // Shared with the command center, so a step size changed here applies to the next dispatch.
  std::shared_ptr<test::RecordingHost> host_ = std::make_shared<test::RecordingHost>();
  LibrarySong a_, b_, c_;
};

TEST_F(Dispatch, VolumeStepsSaturateAndAStepUpUnmutes) {
  struct Case {
    const char* name;
    std::uint8_t start;
    std::uint8_t step;
    Command command;
    std::uint8_t expected;
  };
  // The volume is an unsigned byte, so 1 - 2 kept in eight bits would wrap to 255. The result must
  // stop at 0, as 99 + 2 must stop at 100.
  const Case cases[] = {
      {"up to the top", 99, 2, Command::VolumeUp, 100},
      {"down to the bottom", 1, 2, Command::VolumeDown, 0},
      {"inside", 50, 5, Command::VolumeUp, 55},
      {"a step of 255 down", 200, 255, Command::VolumeDown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    act([&](Player& p, Cx& cx) { p.set_volume(c.start, cx); });
    host_->volume = c.step;
    dispatch(c.command, app());
    EXPECT_EQ(volume(), c.expected);
  }
  // Muting first, and asserting it below, shows that the step up is what unmutes.
  act([](Player& p, Cx& cx) {
    p.set_volume(40, cx);
    p.toggle_mute(cx);
  });
  ASSERT_TRUE(muted());
  // The last case of the table left a step of 255 on the host.
  host_->volume = 2;
  dispatch(Command::VolumeUp, app());
  EXPECT_FALSE(muted());
  EXPECT_GT(volume(), 0);
}

TEST_F(Dispatch, SeeksStopAtTheEndAndAtTheStart) {
  act([&](Player& p, Cx& cx) { p.play_category_result({a_.ref()}, a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Paused, the position stays near 0.3 instead of running on between the two seeks.
  act([](Player& p, Cx& cx) {
    p.pause(cx);
    p.seek(0.3, cx);
  });
  host_->seek = 5;
  // Drops the seek to 0.3, so the list counts just the seeks that the commands send.
  clear_commands();
  dispatch(Command::SeekForward, app());
  ASSERT_EQ(sent<EngineCommand::Seek>().size(), 1u);
  // 0.3 plus the step of 5 lies past the end of the short tone, so the engine gets the duration
  // itself. Going back 5 from there would be below zero and gives 0.0.
  EXPECT_DOUBLE_EQ(sent<EngineCommand::Seek>()[0].position, player().engine_duration());
  dispatch(Command::SeekBackward, app());
  ASSERT_EQ(sent<EngineCommand::Seek>().size(), 2u);
  EXPECT_DOUBLE_EQ(sent<EngineCommand::Seek>()[1].position, 0.0);
}

TEST_F(Dispatch, TransportCommandsStepTheQueue) {
  act([&](Player& p, Cx& cx) {
    p.play_category_result({a_.ref(), b_.ref(), c_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  dispatch(Command::NextTrack, app());
  // The queue moves within dispatch(), so this needs no wait; the engine catches up later, which
  // is_active() reports.
  EXPECT_TRUE(is_current(b_.ref()));
  dispatch(Command::PrevTrack, app());
  EXPECT_TRUE(is_current(a_.ref()));
  // Toggling before the engine plays the song again would test a load in progress, not a pause.
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()) && player().playing(); }));
  dispatch(Command::TogglePlay, app());
  EXPECT_FALSE(player().playing());
  // A press while the output still sounds pauses again: the next one resumes only once
  // the engine has gone silent.
  ASSERT_TRUE(wait([&] { return player().silence(); }));
  dispatch(Command::TogglePlay, app());
  EXPECT_TRUE(player().playing());
  dispatch(Command::PlayRandom, app());
  // The song picked is random, so the test asks just for shuffle and for some current song.
  EXPECT_TRUE(player().queue().shuffle);
  EXPECT_TRUE(player().queue().current.has_value());
}

TEST_F(Dispatch, SearchAndNavigationGoThroughTheHost) {
  dispatch(Command::OpenSearch, app());
  dispatch(Command::GoToLibrary, app());
  dispatch(Command::GoToNowPlaying, app());
  EXPECT_EQ(host_->take(), (std::vector<std::string>{"search", "library", "now-playing"}));
}

TEST_F(Dispatch, PlayMatchingReplacesTheQueueAndQueueMatchingAddsTheBestMatch) {
  EXPECT_EQ(finish(play_matching(*library_, "blue", app())), PaletteOutcome::close());
  // Both titles match "blue" and either may come first, so the size of the queue shows that both
  // were taken.
  EXPECT_TRUE(is_current(a_.ref()) || is_current(b_.ref()));
  EXPECT_EQ(player().queue().original.size(), 2u);

  EXPECT_EQ(finish(queue_matching(*library_, "red", app())), PaletteOutcome::close());
  const auto& queue = player().queue();
  EXPECT_NE(std::find(queue.upcoming.begin(), queue.upcoming.end(), c_.ref()),
            queue.upcoming.end());

  // A copy, because the next search could change the queue; one without a match must leave it as
  // it was.
  const auto before = player().queue().original;
  EXPECT_EQ(finish(play_matching(*library_, "zzz", app())), PaletteOutcome::message());
  EXPECT_EQ(player().queue().original, before);
}

TEST_F(Dispatch, AFailedLibrarySearchIsLoggedAndShowsTheMessage) {
  tembro_core::testing::LogCapture logs;
  // The close has to be complete before the search starts, or the search might still succeed.
  library_->close().wait_blocking();
  EXPECT_EQ(finish(play_matching(*library_, "blue", app())), PaletteOutcome::message());
  EXPECT_EQ(logs.messages(tembro_core::logging::Level::Warn, "tembro::commands"),
            (std::vector<std::string>{"cli search: library is closed"}));
}

} // namespace
} // namespace tembro::commands
