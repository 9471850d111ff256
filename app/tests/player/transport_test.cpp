// Transport and queue steps through the real engine (fake output) and a real library:
// playing a list to its end, pause and the ticker, seeking, next and previous with
// repeat and shuffle, adding to the queue, stop, rows and files handed over.
#include <tembro/player/player.hpp>

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using namespace std::chrono_literals;
using Cx = Player::Cx;
using Load = EngineCommand::Load;
using Seek = EngineCommand::Seek;

// Drives the player with the calls a user interface would make and checks the commands that reach
// the engine, the queue, the track state and the ticker. SetUp puts three songs in the library,
// starts the player and waits for the restore, so tests begin idle with the start-up commands
// already sent. Two kinds of time are in play: the engine works in its own time and has to be
// waited for, while the ticker follows the test clock and moves only when a test advances it.
// Tests call clear_commands() before the step they want to count.
class Transport : public PlayerFixture {
 protected:
  void SetUp() override {
    a_ = add_song(shared_tone("a"));
    b_ = add_song(shared_tone("b"));
    c_ = add_song(shared_tone("c"));
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }

  void play_list(std::vector<SongRef> songs, SongRef first) {
    act([&](Player& p, Cx& cx) { p.play_category_result(songs, first, cx); });
  }

  LibrarySong a_, b_, c_;
};

TEST_F(Transport, PlaysAListAndStepsOnAtTheEndOfEachTrackUntilTheQueueEnds) {
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  EXPECT_TRUE(player().playing());
  EXPECT_NEAR(player().engine_duration(), 0.4, 0.01);

  // Nobody calls next() here: each step comes from the track before it reaching its end.
  ASSERT_TRUE(play_until([&] { return is_active(b_.ref()); }));
  ASSERT_TRUE(play_until([&] { return is_active(c_.ref()); }));
  ASSERT_TRUE(play_until([&] { return !player().playing(); }));

  // The last song stays loaded, paused at its start.
  EXPECT_TRUE(is_current(c_.ref()));
  // At the end of the queue the player neither unloads nor wraps round; c goes back to 0 and
  // waits.
  EXPECT_EQ(player().track_state(), TrackState::active(0.0));
  // c is missing from the history because nothing came after it to push it there.
  EXPECT_EQ(player().queue().history, (std::vector<SongRef>{a_.ref(), b_.ref()}));
  const std::vector<Load> loads = sent<Load>();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].path, a_.path);
  EXPECT_EQ(loads[1].path, b_.path);
  EXPECT_EQ(loads[2].path, c_.path);
  for (const Load& load : loads)
    EXPECT_TRUE(load.play);
  // Generations grow with every load, and a seek names the one it is meant for, as the check on
  // the last Seek shows.
  EXPECT_LT(loads[0].generation, loads[1].generation);
  EXPECT_LT(loads[1].generation, loads[2].generation);
  // Guards the calls to back() below, which need at least one element.
  ASSERT_FALSE(sent<Seek>().empty());
  EXPECT_EQ(sent<Seek>().back().generation, loads[2].generation);
  EXPECT_EQ(sent<Seek>().back().position, 0.0);
  EXPECT_TRUE(std::holds_alternative<Seek>(command(sent_count() - 1)));
  // The rewind is in the session record as well, so a restart would begin c from its start.
  EXPECT_EQ(player().session_record().position_sec, 0.0);
  EXPECT_EQ(player().session_record().current, c_.ref());
}

TEST_F(Transport, TheTickerRunsWhileSoundIsWantedAndStopsOncePausedAndSilent) {
  auto ticks = [&] { return player().clock().read(app()).ticks(); };
  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));

  // The period is 250 ms: at 249 nothing has happened, and one millisecond more brings the first
  // tick.
  test_app().advance_clock(249ms);
  EXPECT_EQ(ticks(), 0u);
  test_app().advance_clock(1ms);
  EXPECT_EQ(ticks(), 1u);

  act([](Player& p, Cx& cx) { p.toggle_play(cx); });
  EXPECT_FALSE(player().playing());
  EXPECT_EQ(sent<EngineCommand::Pause>().size(), 1u);
  // The engine's thread silences its output in its own time; the next tick must see it.
  ASSERT_TRUE(wait_for_engine([&] { return player().silence(); }));
  test_app().advance_clock(250ms); // this tick sees the silence and ends the ticker
  // Room for eight more ticks; the count stays at 2, the first one and the one that saw the
  // silence.
  test_app().advance_clock(2s);
  EXPECT_EQ(ticks(), 2u);

  act([](Player& p, Cx& cx) { p.toggle_play(cx); });
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(sent<EngineCommand::Play>().size(), 1u);
  test_app().advance_clock(250ms);
  EXPECT_EQ(ticks(), 3u);
  // Starting the ticker again while it runs keeps one ticker.
  act([](Player& p, Cx& cx) { p.spawn_after_resume(cx); });
  // A second ticker running beside the first would bring the count to 5.
  test_app().advance_clock(250ms);
  EXPECT_EQ(ticks(), 4u);
}

TEST_F(Transport, EveryTwentiethTickSavesTheSessionAtThePlayingPosition) {
  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  ASSERT_TRUE(play_until([&] { return player().position() > 0.1; }));
  // The position has moved on past 0.1, but the record still holds what was saved at the load;
  // only a save changes it.
  EXPECT_EQ(player().session_record().position_sec, 0.0); // saved when the load started

  // 19 ticks make 4.75 s, one short of the save. This counts from zero, so no tick may have run
  // before this point.
  test_app().advance_clock(19 * 250ms);
  EXPECT_EQ(player().session_record().position_sec, 0.0);
  test_app().advance_clock(250ms);
  EXPECT_GT(player().session_record().position_sec, 0.1);
}

TEST_F(Transport, SeekTargetsAreClampedBelowOnly) {
  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Paused, the track does not move by itself, so the state after each seek is the target and
  // nothing else.
  act([](Player& p, Cx& cx) { p.pause(cx); });
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double target;
    double sent;
  };
  // Values that are not finite go to 0, even plus infinity; a finite target past the end such as
  // 1e9 is passed on unchanged.
  const Case cases[] = {
      {"negative", -5.0, 0.0},        {"not a number", std::nan(""), 0.0},
      {"plus infinity", inf, 0.0},    {"minus infinity", -inf, 0.0},
      {"far past the end", 1e9, 1e9}, {"inside", 0.25, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an empty command list, because the next check expects exactly one Seek.
    clear_commands();
    act([&](Player& p, Cx& cx) { p.seek(c.target, cx); });
    ASSERT_EQ(sent<Seek>().size(), 1u);
    EXPECT_EQ(sent<Seek>()[0].generation, player().load_generation());
    EXPECT_EQ(sent<Seek>()[0].position, c.sent);
    // The state takes the target at once, without waiting for the engine to confirm it.
    EXPECT_EQ(player().track_state(), TrackState::active(c.sent));
  }
}

// Whoever follows the player (the media controls, the views) hears of a paused seek once
// the engine stands at its target, and the ticker stops again after that.
TEST_F(Transport, APausedSeekIsReportedOnceTheEngineStandsThere) {
  auto ticks = [&] { return player().clock().read(app()).ticks(); };
  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  act([](Player& p, Cx& cx) { p.pause(cx); });
  ASSERT_TRUE(wait_for_engine([&] { return player().silence(); }));
  // Lets the ticker see the silence and end, so that a later tick can only come from the seek.
  test_app().advance_clock(2s);

  // Declared before the observer that writes to it, so it is destroyed after it.
  std::vector<double> seen;
  ui::Subscription observer = act([&](Player&, Cx& cx) {
    return cx.observe(player_entity(),
                      [&](Player& p, ui::Entity<Player>, Cx&) { seen.push_back(p.position()); });
  });
  act([](Player& p, Cx& cx) { p.seek(0.3, cx); });
  // The engine must stand at the target before the clock moves; otherwise the tick would report
  // the old position.
  ASSERT_TRUE(wait_for_engine([&] { return std::abs(player().position() - 0.3) < 0.01; }));
  // Taken after the wait, to measure just the ticks that follow.
  const std::uint64_t before = ticks();
  test_app().advance_clock(250ms);
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(seen.back(), 0.3, 0.01);
  // Time for twenty ticks, yet the total is one more than before: the tick that reported the seek
  // also ended the ticker.
  test_app().advance_clock(5s);
  EXPECT_EQ(ticks(), before + 1);
  EXPECT_FALSE(player().playing());
}

TEST_F(Transport, SeekWhileIdleSendsNothingAndWhileResolvingMovesThePendingStart) {
  act([](Player& p, Cx& cx) { p.seek(3.0, cx); });
  EXPECT_EQ(sent_count(), 3u); // only the first volume, mute and equalizer commands
  EXPECT_EQ(player().track_state(), TrackState::idle());

  // Both calls run in one act, so the lookup of the record cannot finish between them and the seek
  // finds no loaded track.
  act([&](Player& p, Cx& cx) {
    p.jump_to(a_.ref(), cx);
    p.seek(0.2, cx); // the record is still on its way
  });
  EXPECT_TRUE(sent<Seek>().empty());
  ASSERT_TRUE(wait([&] { return !sent<Load>().empty(); }));
  // The target travelled inside the Load as its start, in place of a Seek sent after it.
  EXPECT_EQ(sent<Load>()[0].start, 0.2);
}

TEST_F(Transport, NextAndPreviousWalkTheQueueAndPreviousAtTheStartRewinds) {
  play_list({a_.ref(), b_.ref(), c_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  act([](Player& p, Cx& cx) { p.next(cx); });
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()); }));
  act([](Player& p, Cx& cx) { p.previous(cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Going back puts b at the front of the upcoming songs again, so the list is as it was before
  // next().
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{b_.ref(), c_.ref()}));
  // a, b and a once more: going back to a song loads it anew.
  EXPECT_EQ(sent<Load>().size(), 3u);

  clear_commands();
  // The history is empty now, so there is nothing to go back to and a is rewound with a Seek in
  // the same load.
  act([](Player& p, Cx& cx) { p.previous(cx); });
  EXPECT_TRUE(sent<Load>().empty());
  ASSERT_EQ(sent<Seek>().size(), 1u);
  EXPECT_EQ(sent<Seek>()[0].generation, player().load_generation());
  EXPECT_EQ(sent<Seek>()[0].position, 0.0);
  EXPECT_TRUE(is_current(a_.ref()));
}

TEST_F(Transport, RepeatReplaysTheTrackAtItsEndWithoutANewLoad) {
  play_list({a_.ref(), b_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  act([](Player& p, Cx& cx) { p.toggle_repeat(cx); });
  EXPECT_TRUE(player().queue().repeat);
  clear_commands();
  // The replay is recognised by its Play command: the track was already playing, so none is sent
  // until it starts over.
  ASSERT_TRUE(play_until([&] { return !sent<EngineCommand::Play>().empty(); }));
  EXPECT_TRUE(sent<Load>().empty());
  // The replay is a seek to 0 in the loaded track, and b stays where it is in the queue.
  ASSERT_EQ(sent<Seek>().size(), 1u);
  EXPECT_EQ(sent<Seek>()[0].position, 0.0);
  EXPECT_TRUE(is_current(a_.ref()));
  EXPECT_TRUE(player().playing());
}

TEST_F(Transport, ShuffleTurnsRepeatOffAndNextPlaysTheFirstOfTheShuffledRest) {
  const LibrarySong d = add_song(shared_tone("d"));
  play_list({a_.ref(), b_.ref(), c_.ref(), d.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Repeat is switched on first, so that the shuffle has something to switch off.
  act([](Player& p, Cx& cx) { p.toggle_repeat(cx); });
  act([](Player& p, Cx& cx) { p.toggle_shuffle(cx); });
  EXPECT_TRUE(player().queue().shuffle);
  EXPECT_FALSE(player().queue().repeat);
  // A copy, because next() below takes the first song out of the player's own list.
  const std::vector<SongRef> upcoming = player().queue().upcoming;
  // The order after a shuffle is not predictable, so only the set of ids is compared: all but the
  // current song, none lost.
  const std::set<std::int64_t> ids = [&] {
    std::set<std::int64_t> s;
    for (const SongRef& ref : upcoming)
      s.insert(*ref.library_id());
    return s;
  }();
  EXPECT_EQ(ids, (std::set<std::int64_t>{b_.id, c_.id, d.id}));
  act([](Player& p, Cx& cx) { p.next(cx); });
  ASSERT_TRUE(wait([&] { return is_active(upcoming.front()); }));
}

TEST_F(Transport, EnqueueAppendsOnlyNewSongsAndStartsTheFirstWhenNothingIsCurrent) {
  // b upcoming, a in the history, nothing current: the state a session can hold.
  release();
  // Written after release(), since the outgoing player saves what is pending and could otherwise
  // overwrite this file.
  write_session(fmt::format(R"({{"current": null, "positionSec": 0, "original": [],
      "history": [{{"library": {}}}], "queue": [{{"library": {}}}], "shuffle": false,
      "repeat": "off"}})",
                            a_.id, b_.id));
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));

  // Traced: a is only in the history, so it is moved to the end; b is already upcoming and the
  // second a is a repeat, so both are passed over; c is new. That gives b, a, c, and as nothing is
  // current, b starts and leaves a, c.
  act([&](Player& p, Cx& cx) { p.enqueue({a_.ref(), b_.ref(), a_.ref(), c_.ref()}, cx); });
  EXPECT_TRUE(is_current(b_.ref()));
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{a_.ref(), c_.ref()}));
  EXPECT_TRUE(player().queue().history.empty());
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()); }));

  clear_commands();
  // b is current and c already upcoming, so neither is added and the playing track is left alone.
  act([&](Player& p, Cx& cx) { p.enqueue({b_.ref(), c_.ref()}, cx); });
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{a_.ref(), c_.ref()}));
  EXPECT_TRUE(sent<Load>().empty());
}

TEST_F(Transport, StopPausesAndGoesBackToTheStartOfTheSameTrack) {
  play_list({a_.ref(), b_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Moves away from the start, or going back to 0 would not be visible.
  ASSERT_TRUE(play_until([&] { return player().position() > 0.1; }));
  clear_commands();
  act([](Player& p, Cx& cx) { p.stop(cx); });
  // Exactly two commands, in this order: silence first, then the rewind, so the start of the track
  // is not heard.
  ASSERT_EQ(sent_count(), 2u);
  EXPECT_TRUE(std::holds_alternative<EngineCommand::Pause>(command(0)));
  EXPECT_EQ(std::get<Seek>(command(1)).position, 0.0);
  EXPECT_EQ(player().track_state(), TrackState::active(0.0));
  EXPECT_EQ(player().session_record().position_sec, 0.0);
  EXPECT_FALSE(player().playing());

  // stop() kept the track loaded, so playing again takes a Play and no Load.
  act([](Player& p, Cx& cx) { p.play(cx); });
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(sent<EngineCommand::Play>().size(), 1u);
  EXPECT_TRUE(sent<Load>().empty());
}

TEST_F(Transport, ActivatingTheCurrentRowPausesAndResumesWithoutRebuildingTheQueue) {
  const std::vector<SongRef> list = {a_.ref(), b_.ref(), c_.ref()};
  act([&](Player& p, Cx& cx) { p.activate_row(list, a_.ref(), Player::PlayList::Yes, cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Kept as a copy to compare with later; a rebuilt queue could differ from it.
  const auto upcoming = player().queue().upcoming;

  // The row is already current, so activating it toggles between pause and play instead of loading
  // it again.
  act([&](Player& p, Cx& cx) { p.activate_row(list, a_.ref(), Player::PlayList::No, cx); });
  EXPECT_FALSE(player().playing());
  // A press while the output still sounds pauses again; the engine's thread goes silent in
  // its own time.
  ASSERT_TRUE(wait_for_engine([&] { return player().silence(); }));
  act([&](Player& p, Cx& cx) { p.play_or_toggle(a_.ref(), cx); });
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(player().queue().upcoming, upcoming);
  // The one load from the first activation serves both the pause and the resume.
  EXPECT_EQ(sent<Load>().size(), 1u);
}

TEST_F(Transport, SeekByStopsAtTheKnownDurationAndAtTheStart) {
  play_list({a_.ref()}, a_.ref());
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  act([](Player& p, Cx& cx) {
    p.pause(cx);
    p.seek(0.35, cx);
  });
  // seek_by counts from the current position, so the engine must have arrived at 0.35 before the
  // step.
  ASSERT_TRUE(wait_for_engine([&] { return std::abs(player().position() - 0.35) < 1e-6; }));
  clear_commands();
  act([](Player& p, Cx& cx) { p.seek_by(5.0, cx); });
  ASSERT_EQ(sent<Seek>().size(), 1u);
  // 0.35 + 5 lies past the end, so the step stops at the duration of about 0.4 s; a plain seek()
  // has no such upper limit.
  EXPECT_EQ(sent<Seek>()[0].position, player().engine_duration());

  act([](Player& p, Cx& cx) { p.seek(0.1, cx); });
  ASSERT_TRUE(wait_for_engine([&] { return std::abs(player().position() - 0.1) < 1e-6; }));
  clear_commands();
  // 0.1 − 5 is below zero and stops at the start.
  act([](Player& p, Cx& cx) { p.seek_by(-5.0, cx); });
  ASSERT_EQ(sent<Seek>().size(), 1u);
  EXPECT_EQ(sent<Seek>()[0].position, 0.0);
}

TEST_F(Transport, PlayWithNothingQueuedDoesNothing) {
  // Removes the commands sent at the start, so that a count of 0 covers just the two calls below.
  clear_commands();
  act([](Player& p, Cx& cx) { p.play(cx); });
  act([](Player& p, Cx& cx) { p.toggle_play(cx); });
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_EQ(player().track_state(), TrackState::idle());
  EXPECT_FALSE(player().queue().current);
}

TEST_F(Transport, OpenedFilesPlayTheFirstAndQueueTheRestAsTheLibraryKnowsThem) {
  // This file cannot be played, which does not matter here: it is only queued and never loaded.
  const std::filesystem::path outside = broken_file("outside.mp3");
  act([&](Player& p, Cx& cx) { p.open_paths({c_.path, outside, a_.path}, cx); });
  ASSERT_TRUE(wait([&] { return is_active(c_.ref()); }));
  // The order of the paths is kept. a's path is known to the library and turns into its library
  // reference, while the unknown file stays external.
  EXPECT_EQ(player().queue().upcoming,
            (std::vector<SongRef>{SongRef::external(outside), a_.ref()}));
  EXPECT_TRUE(player().taken_over());
}

} // namespace
} // namespace tembro::player::test
