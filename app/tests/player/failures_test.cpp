// Tracks that cannot play and songs that leave the library, through the real engine and
// a real library.
#include <tembro/player/player.hpp>

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using Cx = Player::Cx;
using Load = EngineCommand::Load;
using tembro_audio::AudioError;
using Failed = PlayerEvent::TrackFailed;

// Plays lists that hold unreadable, missing or removed songs and checks what the player reports,
// what it skips and what it sends to the engine. The library is filled before the player starts,
// then started() waits for the restore, and play_list() hands over a queue together with the song
// to begin with. Failures arrive as events some time after the call, so each test waits for the
// event or for the next track before it counts commands. Track faults, output faults and removals
// are kept apart, since the player answers each of them differently.
class Failures : public PlayerFixture {
 protected:
  void started(Options options = {}) {
    // The ASSERT below leaves only this helper when it fails; the calling test carries on.
    start(options);
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }
  void play_list(std::vector<SongRef> songs, SongRef first) {
    act([&](Player& p, Cx& cx) { p.play_category_result(songs, first, cx); });
  }
};

TEST_F(Failures, ThreeUnreadableTracksInARowSkipTwiceAndGiveUpOnTheThird) {
  const LibrarySong bad1 = add_song(broken_file("bad1.mp3"));
  const LibrarySong bad2 = add_song(broken_file("bad2.mp3"));
  const LibrarySong bad3 = add_song(broken_file("bad3.mp3"));
  // The playable song stands fourth, directly behind the point where the player gives up, so one
  // skip too many would show as a fourth load.
  const LibrarySong good = add_song(shared_tone("good"));
  started();
  play_list({bad1.ref(), bad2.ref(), bad3.ref(), good.ref()}, bad1.ref());
  // The third event alone is not enough to wait for; the player must also have stopped wanting to
  // play.
  ASSERT_TRUE(wait([&] { return events_of<Failed>().size() == 3 && !player().playing(); }));

  const std::vector<Failed> failed = events_of<Failed>();
  EXPECT_EQ(failed[0].song, bad1.ref());
  EXPECT_EQ(failed[1].song, bad2.ref());
  EXPECT_EQ(failed[2].song, bad3.ref());
  EXPECT_FALSE(failed[0].gave_up);
  EXPECT_FALSE(failed[1].gave_up);
  // The run counts up by one per track: the first and second failures skip on, the third ends the
  // run on bad3 instead of moving to the good song.
  EXPECT_TRUE(failed[2].gave_up);
  EXPECT_EQ(failed[0].title, "bad1"); // the file name stands in for a missing title
  // A broken file must not be reported as an output fault, which takes another path and raises
  // OutputFailed instead.
  EXPECT_NE(failed[0].kind, AudioError::OutputUnavailable);

  EXPECT_TRUE(is_current(bad3.ref()));
  EXPECT_EQ(player().track_state(), TrackState::failed());
  // Generation 0 means that no load is in force, in contrast to the output failure further down,
  // which keeps its generation.
  EXPECT_EQ(player().load_generation(), 0u);
  EXPECT_EQ(sent<Load>().size(), 3u); // the good song was never tried
  EXPECT_TRUE(std::holds_alternative<EngineCommand::Pause>(command(sent_count() - 1)));

  // The next user action starts a new run.
  act([](Player& p, Cx& cx) { p.next(cx); });
  // The count is back at zero as soon as the action returns, before the next track has loaded.
  EXPECT_EQ(player().failures(), 0u);
  ASSERT_TRUE(wait([&] { return is_active(good.ref()); }));
}

TEST_F(Failures, AFailureWhilePausedReportsOnceAndSkipsNothing) {
  const LibrarySong bad = add_song(broken_file("bad.mp3"));
  const LibrarySong good = add_song(shared_tone("good"));
  started();
  // Both calls share one act, so the loop cannot turn between them and the pause comes before any
  // load is sent.
  act([&](Player& p, Cx& cx) {
    p.play_category_result({bad.ref(), good.ref()}, bad.ref(), cx);
    p.pause(cx); // before the record arrives: the load goes out paused
  });
  ASSERT_TRUE(wait([&] { return !events_of<Failed>().empty(); }));
  // Lets everything still pending run, so that a late second report or a skip to the good song
  // would be caught by the counts below.
  test_app().run_until_parked();
  ASSERT_EQ(events_of<Failed>().size(), 1u);
  EXPECT_FALSE(events_of<Failed>()[0].gave_up);
  // A failure while paused is reported but does not count towards the run of three.
  EXPECT_EQ(player().failures(), 0u);
  EXPECT_TRUE(is_current(bad.ref()));
  ASSERT_EQ(sent<Load>().size(), 1u);
  EXPECT_FALSE(sent<Load>()[0].play);
}

TEST_F(Failures, ASongTheLibraryNoLongerHasFailsAsNotFoundWithoutATitle) {
  started();
  // The library in this test is empty, so the lookup of this id finds no row.
  act([](Player& p, Cx& cx) { p.jump_to(SongRef::library(9999), cx); });
  ASSERT_TRUE(wait([&] { return !events_of<Failed>().empty(); }));
  const Failed failed = events_of<Failed>()[0];
  EXPECT_EQ(failed.kind, AudioError::FileNotFound);
  EXPECT_FALSE(failed.title);
  // The failure comes from the record lookup, so the engine is never asked to load anything.
  EXPECT_TRUE(sent<Load>().empty());
  // The record was cleared and the views told so before the failure.
  const std::vector<PlayerEvent> all = events();
  // Stops the test before all[0] is read from a list that may be too short.
  ASSERT_GE(all.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<PlayerEvent::CoverChanged>(all[0].value));
  EXPECT_FALSE(player().current_song());
}

TEST_F(Failures, WithoutALibraryLibrarySongsCannotBeReadButFilesPlayFromTheirPath) {
  started({.with_library = false});
  act([](Player& p, Cx& cx) { p.jump_to(SongRef::library(1), cx); });
  ASSERT_TRUE(wait([&] { return !events_of<Failed>().empty(); }));
  // With no library to ask, the answer is CannotReadFile; FileNotFound is for a library that was
  // asked and has no such row.
  EXPECT_EQ(events_of<Failed>()[0].kind, AudioError::CannotReadFile);

  const std::filesystem::path file = shared_tone("outside");
  act([&](Player& p, Cx& cx) { p.jump_to(SongRef::external(file), cx); });
  ASSERT_TRUE(wait([&] { return is_active(SongRef::external(file)); }));
  // One load in total: the library song before it sent none, and the external reference brings its
  // own path.
  ASSERT_EQ(sent<Load>().size(), 1u);
  EXPECT_EQ(sent<Load>()[0].path, file);
  ASSERT_TRUE(player().current_song());
  EXPECT_EQ(player().current_song()->filename, "outside.flac");
  // Without a title, the display title is the file name with its extension removed.
  EXPECT_EQ(player().current_song()->display_title(), "outside");
}

TEST_F(Failures, AnUnavailableOutputIsNotTheTracksFaultAndTheNextPlayTriesAgain) {
  const LibrarySong a = add_song(shared_tone("a"));
  const LibrarySong b = add_song(shared_tone("b"));
  started();
  // Exactly one open is made to fail, and it is armed before the first play so that this play
  // meets it.
  device_->fail_next_opens(1, "no output device");
  play_list({a.ref(), b.ref()}, a.ref());
  ASSERT_TRUE(wait([&] { return !events_of<PlayerEvent::OutputFailed>().empty(); }));
  EXPECT_FALSE(player().playing());
  // The track is not blamed: no TrackFailed, no skip to b, and a remains current.
  EXPECT_TRUE(events_of<Failed>().empty());
  EXPECT_TRUE(is_current(a.ref()));
  EXPECT_NE(player().load_generation(), 0u); // the track stays loaded

  // The same track is asked to play again with a Play command, which gives the output its second
  // chance.
  act([](Player& p, Cx& cx) { p.toggle_play(cx); });
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(sent<EngineCommand::Play>().size(), 1u);
  ASSERT_TRUE(play_until([&] { return is_active(b.ref()); })); // a played to its end
  // Still the single failure from before, so the second attempt opened the output.
  EXPECT_EQ(events_of<PlayerEvent::OutputFailed>().size(), 1u);
}

TEST_F(Failures, RemovingThePlayingSongStopsItAndStartsTheNext) {
  const LibrarySong a = add_song(shared_tone("a"));
  const LibrarySong b = add_song(shared_tone("b"));
  const LibrarySong c = add_song(shared_tone("c"));
  started();
  play_list({a.ref(), b.ref(), c.ref()}, a.ref());
  ASSERT_TRUE(wait([&] { return is_active(a.ref()); }));
  // From here command(0) is the first command caused by the removal, not one left from starting
  // the list.
  clear_commands();

  remove_song(a.id);
  ASSERT_TRUE(wait([&] { return is_active(b.ref()); }));
  // The engine is paused before b is loaded, so the removed song does not sound on during the
  // change.
  EXPECT_TRUE(std::holds_alternative<EngineCommand::Pause>(command(0)));
  EXPECT_EQ(player().queue().original, (std::vector<SongRef>{b.ref(), c.ref()}));
  // Moving on with next() would put a in the history; a removed song must not be reachable by
  // going back.
  EXPECT_TRUE(player().queue().history.empty());
  EXPECT_TRUE(player().playing());

  // A song that is only upcoming just leaves the lists.
  clear_commands();
  remove_song(c.id);
  // c is neither playing nor next to be loaded by this step, so the change shows in the lists and
  // not in the commands.
  ASSERT_TRUE(wait([&] { return player().queue().upcoming.empty(); }));
  EXPECT_TRUE(is_active(b.ref()));
  EXPECT_TRUE(sent<Load>().empty());
}

TEST_F(Failures, RemovingThePausedSongLeavesNothingLoaded) {
  const LibrarySong a = add_song(shared_tone("a"));
  const LibrarySong b = add_song(shared_tone("b"));
  started();
  play_list({a.ref(), b.ref()}, a.ref());
  ASSERT_TRUE(wait([&] { return is_active(a.ref()); }));
  act([](Player& p, Cx& cx) { p.pause(cx); });
  clear_commands();

  remove_song(a.id);
  // Paused, the player does not move on by itself as it does when playing; the current song just
  // becomes empty.
  ASSERT_TRUE(wait([&] { return !player().queue().current; }));
  EXPECT_EQ(player().track_state(), TrackState::idle());
  EXPECT_EQ(player().load_generation(), 0u);
  EXPECT_FALSE(player().current_song());
  EXPECT_TRUE(sent<Load>().empty());
  // b keeps its place in the upcoming list and is not promoted to current.
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{b.ref()}));
}

} // namespace
} // namespace tembro::player::test
