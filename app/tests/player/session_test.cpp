// The session file: what the player saves, and the restore at start, including a user
// who acts before it has been applied.
#include <tembro/player/player.hpp>

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using Cx = Player::Cx;
using Load = EngineCommand::Load;
using Json = nlohmann::json;

// Writes or saves a session file, starts a player on it and checks which queue, position and
// engine commands come out. The three songs are in the library before any player runs, and the
// tests call start() themselves, because the file has to be in place before the restore reads it.
// One test goes the whole way round: play, save, release, start again. Others act between start()
// and the first turn of the loop, which is the gap in which the user can be faster than the
// restore.
class SessionFile : public PlayerFixture {
 protected:
  void SetUp() override {
    a_ = add_song(shared_tone("a"));
    b_ = add_song(shared_tone("b"));
    c_ = add_song(shared_tone("c"));
  }

  // A session with a current song at a position and an upcoming list.
  void write_session_of(const std::string& current, double position,
                        const std::string& queue = "[]") {
    // current and queue are pasted in as raw JSON, so callers pass text such as {"library": 7} or
    // [], not plain names. The doubled braces are fmt's escape for a single one.
    write_session(fmt::format(R"({{"current": {}, "positionSec": {}, "original": [],
        "history": [], "queue": {}, "shuffle": false, "repeat": "off"}})",
                              current, position, queue));
  }
  static std::string library_ref(std::int64_t id) {
    return fmt::format(R"({{"library": {}}})", id);
  }

  LibrarySong a_, b_, c_;
};

TEST_F(SessionFile, ASavedSessionComesBackPausedAtItsPosition) {
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  act([&](Player& p, Cx& cx) { p.play_category_result({a_.ref(), b_.ref()}, a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Pausing first keeps the position from running on past the 0.25 that is to be saved.
  act([](Player& p, Cx& cx) {
    p.pause(cx);
    p.seek(0.25, cx);
  });
  // position() follows the engine, which reaches the target in its own time; saving earlier could
  // store the old position.
  ASSERT_TRUE(wait_for_engine([&] { return std::abs(player().position() - 0.25) < 1e-6; }));
  // The file is read on the next line without a turn of the loop, so this call must have written
  // it by the time it returns.
  act([](Player& p, Cx& cx) { p.save_on_quit(cx); });

  const Json saved = Json::parse(read_session());
  EXPECT_EQ(saved["current"], Json::parse(library_ref(a_.id)));
  // 0.25 has an exact binary form, so it survives the trip through JSON text unchanged.
  EXPECT_DOUBLE_EQ(saved["positionSec"].get<double>(), 0.25);
  EXPECT_EQ(saved["queue"], Json::parse("[" + library_ref(b_.id) + "]"));
  // "original" holds the whole list including the current song, while "queue" holds just what
  // comes after it.
  EXPECT_EQ(saved["original"].size(), 2u);
  EXPECT_EQ(saved["repeat"], "off");

  release();
  // Drops the first player's commands, so the single Load counted below belongs to the restored
  // one.
  clear_commands();
  start();
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  ASSERT_EQ(sent<Load>().size(), 1u);
  EXPECT_EQ(sent<Load>()[0].path, a_.path);
  EXPECT_DOUBLE_EQ(sent<Load>()[0].start, 0.25);
  EXPECT_FALSE(sent<Load>()[0].play);
  EXPECT_FALSE(player().playing());
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{b_.ref()}));

  // The track was loaded paused by the restore, so playing needs one Play command and no second
  // Load.
  act([](Player& p, Cx& cx) { p.play(cx); });
  EXPECT_TRUE(player().playing());
  EXPECT_EQ(sent<EngineCommand::Play>().size(), 1u);
  EXPECT_EQ(sent<Load>().size(), 1u);
}

TEST_F(SessionFile, SongsThatAreGoneLeaveTheRestoredQueueAndNothingIsLoaded) {
  // Three references, of which one survives: id 9999 has no row, a is real, and the external file
  // does not exist.
  write_session_of(library_ref(9999), 12.0,
                   fmt::format(R"([{}, {{"external": "{}"}}])", library_ref(a_.id),
                               (dir_ / "deleted.flac").string()));
  start();
  // The list is empty before the restore and has two entries in the file, so a size of one can be
  // reached only after the missing song has been dropped.
  ASSERT_TRUE(wait([&] { return player().queue().upcoming.size() == 1; }));
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{a_.ref()}));
  // The lost current song is not replaced by the first upcoming one; the player waits for the
  // user.
  EXPECT_FALSE(player().queue().current);
  EXPECT_EQ(player().track_state(), TrackState::idle());
  EXPECT_TRUE(sent<Load>().empty());
}

TEST_F(SessionFile, AMissingFileIsDroppedWithoutAskingTheLibrary) {
  write_session_of(fmt::format(R"({{"external": "{}"}})", (dir_ / "deleted.flac").string()), 3.0);
  start({.with_library = false});
  // The current song is also empty before the restore, so the wait needs restored() as well.
  ASSERT_TRUE(wait([&] { return player().restored() && !player().queue().current; }));
  // Gives a late load the chance to show before the check that none was sent.
  test_app().run_until_parked();
  EXPECT_EQ(player().track_state(), TrackState::idle());
  EXPECT_TRUE(sent<Load>().empty());
}

TEST_F(SessionFile, AChoiceMadeBeforeTheRestoreKeepsTheUsersQueue) {
  write_session_of(library_ref(a_.id), 0.3, "[" + library_ref(b_.id) + "]");
  start();
  // The restore reads the file only once the loop turns; the user is faster.
  act([&](Player& p, Cx& cx) { p.play_category_result({c_.ref()}, c_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(c_.ref()) && player().restored(); }));
  // Runs whatever the restore still has pending, so that anything it might mix into the user's
  // queue is seen.
  test_app().run_until_parked();
  // Nothing of the saved a and b is merged in, and the single load below shows that a was not
  // loaded on the way either.
  EXPECT_EQ(player().queue().original, (std::vector<SongRef>{c_.ref()}));
  EXPECT_TRUE(player().queue().upcoming.empty());
  ASSERT_EQ(sent<Load>().size(), 1u);
  EXPECT_EQ(sent<Load>()[0].path, c_.path);
}

TEST_F(SessionFile, FilesOpenedBeforeTheRestorePlayOnceItIsApplied) {
  write_session_of(library_ref(a_.id), 0.3, "[" + library_ref(b_.id) + "]");
  start();
  // Unlike choosing a list, which replaces the queue at once, opened files are held back until the
  // saved queue is in place.
  act([&](Player& p, Cx& cx) { p.open_paths({c_.path}, cx); });
  EXPECT_FALSE(player().queue().current); // waiting for the restore

  ASSERT_TRUE(wait([&] { return is_active(c_.ref()); }));
  test_app().run_until_parked();
  // The session's queue was installed, then the file jumped in; the restored position
  // was never loaded.
  EXPECT_EQ(player().queue().history, (std::vector<SongRef>{a_.ref()}));
  // Traced: the file gives a as current and b as upcoming; c jumps in, a moves to the history and
  // b stays next.
  EXPECT_EQ(player().queue().upcoming, (std::vector<SongRef>{b_.ref()}));
  ASSERT_EQ(sent<Load>().size(), 1u);
  EXPECT_EQ(sent<Load>()[0].path, c_.path);
  // The saved 0.3 belonged to a and must not carry over to c.
  EXPECT_EQ(sent<Load>()[0].start, 0.0);
  EXPECT_TRUE(sent<Load>()[0].play);
}

TEST_F(SessionFile, FirstStartIsIdleAndTheFirstActionWritesTheFile) {
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  test_app().run_until_parked();
  EXPECT_EQ(player().track_state(), TrackState::idle());
  EXPECT_TRUE(sent<Load>().empty());
  // Restoring from no file must not leave one behind; writing begins with the first action.
  EXPECT_FALSE(std::filesystem::exists(session_file()));

  act([&](Player& p, Cx& cx) { p.play_category_result({a_.ref()}, a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  release(); // the saver writes what is pending as it goes
  const Json saved = Json::parse(read_session());
  EXPECT_EQ(saved["current"], Json::parse(library_ref(a_.id)));
}

TEST_F(SessionFile, WithoutASessionPathThePlayerWorksAndWritesNothing) {
  start({.with_session = false});
  // The restore counts as done even when there is no file to read, so waiting on it does not hang.
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  act([&](Player& p, Cx& cx) { p.play_category_result({a_.ref()}, a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  // Called without a session path, this must do no harm and write nothing.
  act([](Player& p, Cx& cx) { p.save_on_quit(cx); });
  release();
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

} // namespace
} // namespace tembro::player::test
