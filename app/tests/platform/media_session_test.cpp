// What the media session sends for each snapshot, what a snapshot takes from a real
// player, and what the button task does to it.
#include <tembro/platform/media_session.hpp>

#include <gtest/gtest.h>

#include <tembro/player/player.hpp>

#include "player_fixture.hpp"

namespace tembro::platform::media_session {
namespace {

using namespace std::chrono_literals;
using Metadata = SessionUpdate::Metadata;
using Playback = SessionUpdate::Playback;

// Seconds become whole nanoseconds, so at(1.25) is 1250000000; the tests can then write session
// times as plain numbers.
ui::Instant at(double seconds) {
  return {static_cast<std::int64_t>(seconds * 1e9)};
}

// Calls with the same title give equal tracks, so two snapshots built from the defaults count as
// the same song and cause no metadata update.
TrackInfo track(std::string title = "T") {
  return {std::move(title), "A", "B", std::nullopt, 180.0};
}

// The volume is not given and keeps the snapshot's default. The same goes for paused() below.
NowPlayingSnapshot playing(double position, TrackInfo info = track()) {
  return {info, position, true};
}
NowPlayingSnapshot paused(double position, TrackInfo info = track()) {
  return {info, position, false};
}

// Volume updates are left out of these rows: they follow their own change only.
std::vector<SessionUpdate> diff(MediaSession& session, NowPlayingSnapshot snapshot, double now) {
  std::vector<SessionUpdate> out;
  // The updates kept stay in the order the session gave them, which matters because the tests
  // compare whole vectors.
  for (SessionUpdate& u : session.diff_update(std::move(snapshot), at(now)))
    if (!std::holds_alternative<SessionUpdate::Volume>(u.value)) out.push_back(std::move(u));
  return out;
}

// An empty snapshot matches what a new session starts from, so not even a Stopped playback goes
// out.
TEST(DiffUpdate, NothingLoadedSendsNothing) {
  MediaSession session(at(0));
  EXPECT_TRUE(diff(session, {}, 0).empty());
  EXPECT_TRUE(diff(session, {}, 5).empty());
}

TEST(DiffUpdate, ANewSongSendsMetadataThenPlaybackAndSteadyPlaySendsNothing) {
  MediaSession session(at(0));
  EXPECT_EQ(
      diff(session, playing(0.0), 1.0),
      (std::vector<SessionUpdate>{{Metadata{track()}}, {Playback{0.0, PlaybackState::Playing}}}));
  // Clock ticks while the position keeps up with the extrapolation.
  EXPECT_TRUE(diff(session, playing(0.25), 1.25).empty());
  // The last update sent was position 0 at 1 s, so at 10 s the extrapolation says 9 and the drift
  // is 0.
  EXPECT_TRUE(diff(session, playing(9.0), 10.0).empty());
  // Exactly one second of drift sends nothing; any more sends a playback update.
  // At 11 s the extrapolation from the update at 1 s says 10 s.
  EXPECT_TRUE(diff(session, playing(11.0), 11.0).empty());
  // One second behind, where the line above is one second ahead: the limit holds in both
  // directions.
  EXPECT_TRUE(diff(session, playing(9.0), 11.0).empty());
  // The drift is now 1.001 s. The same track is playing, so a playback update goes out without
  // metadata.
  EXPECT_EQ(diff(session, playing(11.001), 11.0),
            (std::vector<SessionUpdate>{{Playback{11.001, PlaybackState::Playing}}}));
  // A seek far ahead.
  EXPECT_EQ(diff(session, playing(100.0), 11.5),
            (std::vector<SessionUpdate>{{Playback{100.0, PlaybackState::Playing}}}));
}

TEST(DiffUpdate, PauseAndResumeSendOnlyPlayback) {
  MediaSession session(at(0));
  // The first updates are dropped here; the call only brings the session to a playing song.
  diff(session, playing(0.0), 0.0);
  // Position 3 at 3 s is just what the extrapolation gives, so the change of state alone causes
  // this update.
  EXPECT_EQ(diff(session, paused(3.0), 3.0),
            (std::vector<SessionUpdate>{{Playback{3.0, PlaybackState::Paused}}}));
  // Paused, the position is not extrapolated.
  EXPECT_TRUE(diff(session, paused(3.0), 60.0).empty());
  // The position is still 3, so again only the state differs.
  EXPECT_EQ(diff(session, playing(3.0), 61.0),
            (std::vector<SessionUpdate>{{Playback{3.0, PlaybackState::Playing}}}));
}

TEST(DiffUpdate, ATrackChangesByEachOfItsFields) {
  TrackInfo base = track();
  TrackInfo changed[5] = {base, base, base, base, base};
  changed[0].title = "T2";
  changed[1].artist = "A2";
  changed[2].album = "B2";
  changed[3].duration = 181.0;
  changed[4].cover_path = "/covers/ABC123_512.jpg";
  for (const TrackInfo& next : changed) {
    // A new session for each changed field, so that no earlier change can hide or cause an update.
    MediaSession session(at(0));
    diff(session, paused(1.0, base), 0.0);
    // State, position and time are the same in both snapshots, yet a playback follows the
    // metadata: a new track always brings its playback along.
    EXPECT_EQ(
        diff(session, paused(1.0, next), 0.0),
        (std::vector<SessionUpdate>{{Metadata{next}}, {Playback{1.0, PlaybackState::Paused}}}));
  }
}

TEST(DiffUpdate, ASongThatGoesAwaySendsAnEmptyTrackAndStoppedOnce) {
  MediaSession session(at(0));
  diff(session, playing(0.0), 0.0);
  // With no track the state is Stopped, though playing is false just as it is for a paused song.
  EXPECT_EQ(diff(session, {std::nullopt, 0.0, false}, 2.0),
            (std::vector<SessionUpdate>{{Metadata{}}, {Playback{0.0, PlaybackState::Stopped}}}));
  EXPECT_TRUE(diff(session, {std::nullopt, 0.0, false}, 3.0).empty());
  EXPECT_FALSE(session.track());
}

TEST(DiffUpdate, TheVolumeIsSentWhenItChanges) {
  MediaSession session(at(0));
  // These calls go to diff_update itself, since the diff helper drops volume updates. The volume
  // is sent even with no track loaded.
  EXPECT_EQ(session.diff_update({std::nullopt, 0, false, 0.5}, at(0)),
            (std::vector<SessionUpdate>{{SessionUpdate::Volume{0.5}}}));
  EXPECT_TRUE(session.diff_update({std::nullopt, 0, false, 0.5}, at(1)).empty());
  // Zero is a volume like any other and is sent, not taken as a missing value.
  EXPECT_EQ(session.diff_update({std::nullopt, 0, false, 0.0}, at(2)),
            (std::vector<SessionUpdate>{{SessionUpdate::Volume{0.0}}}));
}

class FromPlayer : public player::test::PlayerFixture {
 protected:
  // Cover files are named after a SHA-256 in lower-case hex.
  static constexpr const char* kCoverHash =
      "abababababababababababababababababababababababababababababababab";

  void SetUp() override {
    tembro_library::store::ScannedSong row;
    // Only spaces, so that the snapshot has to find a title elsewhere.
    row.title = "  ";
    row.artist = "Artist";
    row.cover_hash = kCoverHash;
    song_ = add_song(player::test::shared_tone("m"), row);
    // The row is reused, so the second song differs in its tone and its cover hash. The dash is
    // what makes this hash invalid.
    row.cover_hash = "abc-123";
    other_ = add_song(player::test::shared_tone("n"), row);
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }
  player::test::LibrarySong song_, other_;
};

TEST_F(FromPlayer, TakesTheSongItsCoverFileAndThePlaybackState) {
  const std::filesystem::path covers = "/cache/covers";
  NowPlayingSnapshot snapshot = NowPlayingSnapshot::from_player(player(), covers);
  EXPECT_FALSE(snapshot.track);
  EXPECT_EQ(snapshot.position, 0.0);
  EXPECT_FALSE(snapshot.playing);

  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({song_.ref()}, song_.ref(), cx);
  });
  // Playing is the engine's word: its silence flag clears once sound goes out.
  ASSERT_TRUE(play_until([&] { return is_active(song_.ref()) && !player().silence(); }));
  // A snapshot is a value taken at one moment, so it is taken again once the song plays.
  snapshot = NowPlayingSnapshot::from_player(player(), covers);
  ASSERT_TRUE(snapshot.track);
  EXPECT_EQ(snapshot.track->title, "m"); // a blank title: the file name without its extension
  EXPECT_EQ(snapshot.track->artist, "Artist");
  EXPECT_EQ(snapshot.track->album, "");
  // The path is put together from the folder, the hash and a fixed ending; the test creates no
  // such file.
  EXPECT_EQ(snapshot.track->cover_path, covers / (std::string(kCoverHash) + "_512.jpg"));
  EXPECT_NEAR(snapshot.track->duration, 0.4, 0.01);
  EXPECT_TRUE(snapshot.playing);
  // Without a covers folder there is no cover path, even for a song with a valid hash.
  EXPECT_FALSE(NowPlayingSnapshot::from_player(player(), std::nullopt).track->cover_path);

  act([&](player::Player& p, player::Player::Cx& cx) { p.pause(cx); });
  EXPECT_FALSE(NowPlayingSnapshot::from_player(player(), covers).playing);

  // A hash with any character but hexadecimal digits gives no cover file.
  act([&](player::Player& p, player::Player::Cx& cx) { p.jump_to(other_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(other_.ref()); }));
  EXPECT_FALSE(NowPlayingSnapshot::from_player(player(), covers).track->cover_path);
}

// Runs player_task on the app's loop with a channel in place of the session thread. The runner
// notes each command before carrying it out, so a test can check both the effect on the player and
// the way it was reached.
class ButtonTask : public FromPlayer {
 protected:
  void SetUp() override {
    FromPlayer::SetUp();
    auto [sender, receiver] = base::channel<ButtonEvent>();
    events_ = std::move(sender);
    CommandRunner run = [this](tembro_core::keymap::Command command, ui::App& app) {
      commands_.push_back(command);
      player_commands()(command, app);
    };
    // The receiver is moved into the lambda and from there into the task, which is why the lambda
    // is mutable. The nullopt means the task has no window to bring forward.
    task_.emplace(app().spawn([r = std::move(receiver), run](ui::AsyncApp cx) mutable {
      return player_task(std::move(r), std::nullopt, run, cx);
    }));
  }
  void press(ButtonEvent event) {
    // Sending only queues the event. Running the loop until it parks lets the task handle it, so
    // most checks can follow a press directly.
    events_.send(event);
    test_app().run_until_parked();
  }

  base::Sender<ButtonEvent> events_;
  std::vector<tembro_core::keymap::Command> commands_;
  // Declared last and so destroyed first, before commands_, which the runner writes to through
  // this.
  std::optional<ui::Task<void>> task_;
};

TEST_F(ButtonTask, CarriesEachEventOutOnThePlayer) {
  using Kind = ButtonEvent::Kind;
  using tembro_core::keymap::Command;
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({song_.ref(), other_.ref()}, song_.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return is_active(song_.ref()); }));

  // Pause and Play act on the player without a command, so they do not appear in commands_ at the
  // end.
  press({Kind::Pause});
  EXPECT_FALSE(player().playing());
  press({Kind::Play});
  EXPECT_TRUE(player().playing());
  // Within the tone's length of about 0.4 s.
  press({Kind::SetPosition, 0.2});
  EXPECT_DOUBLE_EQ(sent<player::test::EngineCommand::Seek>().back().position, 0.2);
  // The fields are kind, position and volume, so the 0.0 is an unused position. The volume 0.42 is
  // stored as the whole percentage 42.
  press({Kind::SetVolume, 0.0, 0.42});
  EXPECT_EQ(state::SettingsStore::global(app()).read(app()).volume, 42);
  // The song has been playing since the Play above, so the toggle pauses it.
  press({Kind::TogglePlayPause});
  EXPECT_FALSE(player().playing());
  press({Kind::Next});
  ASSERT_TRUE(wait([&] { return is_current(other_.ref()); }));
  press({Kind::StepBackward});
  press({Kind::BringToFront}); // no window: nothing happens
  // Only these three events went through the runner, in the order pressed; the seek, the volume
  // and BringToFront left no command.
  EXPECT_EQ(commands_,
            (std::vector<Command>{Command::TogglePlay, Command::NextTrack, Command::SeekBackward}));
}

} // namespace
} // namespace tembro::platform::media_session
