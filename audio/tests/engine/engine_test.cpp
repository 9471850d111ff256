// The engine loop, turned by hand over the fake output with a clock the test moves.
#include "audio_fixtures.hpp"
#include "engine_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tembro_audio::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;
using Events = std::vector<EngineEvent>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Nothing moves unless a test moves it: commands queue up in the harness, settle lets the engine
// work through them, and a fill on the fake stream plays the part of one device callback. Time
// passes only through advance, so waits and retries can be checked to the millisecond. The audio
// files are made once for the suite, while each test gets its own harness and so starts with a
// fresh engine. The last two tests leave the harness aside and run an engine on a real thread.
class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    // 48 kHz like the fake device, so that frames can be counted exactly.
    test::make_two_tones(*dir_ / "two.flac", 440, 1320, 1.0, 48000);
    // At 44.1 kHz this file differs from the 48 kHz fake device, so playing it needs a rate
    // conversion.
    test::make_tone(*dir_ / "tone44.flac",
                    {.frequency = 1000, .sample_rate = 44100, .seconds = 1.0});
    test::make_tone(*dir_ / "quiet.flac",
                    {.frequency = 1000, .sample_rate = 48000, .seconds = 0.5, .amplitude = 0.1});
    test::make_tone(*dir_ / "a.mp3", {.sample_rate = 44100, .seconds = 0.5});
    test::make_tone(*dir_ / "b.mp3", {.sample_rate = 48000, .channels = 1, .seconds = 0.5});
    // An MP3 is a run of frames that each carry their own header, so appending one file's bytes to
    // another gives a single file whose format changes halfway, here from 44.1 kHz to 48 kHz mono.
    auto joined = test::read_bytes(*dir_ / "a.mp3");
    const auto b = test::read_bytes(*dir_ / "b.mp3");
    joined.insert(joined.end(), b.begin(), b.end());
    test::write_bytes(*dir_ / "changing.mp3", joined);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path file(const char* name) { return *dir_ / name; }

  // With play false the track is loaded but held. Generations must grow within a test, since a
  // load that is not newer than the current one is refused.
  static EngineCommand::Load load(const char* name, std::uint64_t generation, double start = 0.0,
                                  bool play = true) {
    return {file(name), generation, start, play};
  }

  // Fills `frames` frames from the open stream, turning the engine before each callback.
  std::vector<float> play(std::size_t frames, std::size_t per_callback = 480) {
    std::vector<float> out;
    while (out.size() < frames * 2) {
      h.settle();
      auto stream = h.device().open_stream();
      // Without an open stream the result would never grow, so the loop ends here and the caller
      // gets fewer frames than it asked for.
      if (!stream) break;
      auto block = stream->fill(std::min(per_callback, frames - out.size() / 2));
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  }

  EngineHarness h{EngineConfig{}};
  static test::TempDir* dir_;
};
test::TempDir* EngineTest::dir_ = nullptr;

// For tests where other events may stand beside the expected one. Where the exact list matters,
// the tests compare the whole of take_events instead.
template <class T> bool has(const Events& events, const T& event) {
  for (const auto& e : events) {
    if (e == EngineEvent(event)) return true;
  }
  return false;
}

TEST_F(EngineTest, PlaysATrackToTheEndAndFinishesOnlyAfterTheOutputTookEverything) {
  h.send(load("two.flac", 1));
  h.settle();
  Events events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], EngineEvent(EngineEvent::Loaded{1, 2.0}));
  ASSERT_EQ(h.device().stream_count(), 1u);
  EXPECT_EQ(h.device().last_stream()->sample_rate, 48000u);

  // Decoding runs ahead of playback; the end comes once every pushed sample was taken.
  const std::vector<float> played = h.play_to_end();
  events = h.take_events();
  ASSERT_TRUE(has(events, EngineEvent::Finished{1}));
  // Two seconds at 48 kHz are 96 000 frames, two samples each. Silence played after the end must
  // not be counted as consumed.
  EXPECT_EQ(h.consumed(), 2u * 96000);
  EXPECT_EQ(test::rms(std::span<const float>(played).subspan(2 * 96000), 2), 0.0);
  EXPECT_TRUE(h.control().silence);
  EXPECT_DOUBLE_EQ(h.position(), 2.0);
  const std::span<const float> audio(played);
  // Each window skips 0.1 s at both ends of its tone: frames 4800 to 43 200 for the first, 52 800
  // to 91 200 for the second. The change at frame 48 000 lies in neither.
  EXPECT_NEAR(test::zero_crossing_frequency(audio.subspan(2 * 4800, 2 * 38400), 2, 48000), 440, 5);
  EXPECT_NEAR(test::zero_crossing_frequency(audio.subspan(2 * 52800, 2 * 38400), 2, 48000), 1320,
              10);
}

TEST_F(EngineTest, ConvertsToTheDeviceRate) {
  h.send(load("tone44.flac", 1));
  const std::vector<float> played = h.play_to_end();
  ASSERT_TRUE(has(h.take_events(), EngineEvent::Finished{1}));
  // The 44 100 frames of the file must come out as exactly 48 000, so the converter may neither
  // drop its tail nor pad it.
  EXPECT_EQ(h.consumed(), 2u * 48000);
  EXPECT_NEAR(test::zero_crossing_frequency(std::span<const float>(played).subspan(9600, 2 * 38400),
                                            2, 48000),
              1000, 5);
}

TEST_F(EngineTest, FollowsAFormatChangeInTheMiddleOfAFile) {
  h.send(load("changing.mp3", 1));
  const std::vector<float> played = h.play_to_end();
  ASSERT_TRUE(has(h.take_events(), EngineEvent::Finished{1}));
  // Both halves, 0.5 s each, reach the output at its rate and channel count.
  EXPECT_NEAR(static_cast<double>(h.consumed()) / 2, 48000.0, 3000.0);
  const std::span<const float> audio(played);
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The windows cover 0.1 to 0.3
  // s and 0.7 to 0.9 s, one in each half and clear of the join near 0.5 s.
  EXPECT_NEAR(test::rms(audio.subspan(2 * 4800, 2 * 9600), 2), 0.35, 0.03);
  EXPECT_NEAR(test::rms(audio.subspan(2 * 33600, 2 * 9600), 2, 1), 0.35, 0.03);
}

// Everything up to the first settle is drained in one go. Load 2 replaces load 1 before it opens,
// so a single Loaded event comes out, and only the seek to 1.5 carries the surviving generation.
// Had the repeated load been accepted, the position would be back at 0.
TEST_F(EngineTest, OnlyTheLatestLoadOfOneDrainOpensAndOnlyItsSeeksCount) {
  h.send(load("two.flac", 1, 0.0, false));
  h.send(EngineCommand::Seek{1, 0.5}); // lost: its load is replaced
  h.send(load("two.flac", 2, 0.0, false));
  h.send(EngineCommand::Seek{1, 0.7}); // an older generation
  h.send(EngineCommand::Seek{2, 1.5});
  h.send(load("two.flac", 2, 0.0, false)); // not newer: refused
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Loaded{2, 2.0}}));
  EXPECT_DOUBLE_EQ(h.position(), 1.5);

  h.send(EngineCommand::Seek{1, 0.25}); // stale after the new load
  h.settle();
  EXPECT_DOUBLE_EQ(h.position(), 1.5);
  h.send(EngineCommand::Seek{2, 0.25});
  h.settle();
  EXPECT_DOUBLE_EQ(h.position(), 0.25);
}

// A finite start is clamped to 0 and the duration, but a start that is not finite falls back to
// the beginning: infinity gives 0.0, while 9.0 gives the end at 2.0.
TEST_F(EngineTest, LoadStartIsClampedToTheTrack) {
  struct Case {
    const char* name;
    double start;
    double position;
  };
  const Case cases[] = {
      {"negative", -4.0, 0.0},
      {"not a number", kNaN, 0.0},
      {"infinite", std::numeric_limits<double>::infinity(), 0.0},
      {"beyond the end", 9.0, 2.0},
      {"inside", 0.75, 0.75},
  };
  std::uint64_t generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The generation is raised for each case because the same engine serves them all and would
    // refuse a repeated one.
    h.send(load("two.flac", ++generation, c.start, false));
    h.settle();
    EXPECT_EQ(h.take_events(), (Events{EngineEvent::Loaded{generation, 2.0}}));
    EXPECT_DOUBLE_EQ(h.position(), c.position);
  }
}

TEST_F(EngineTest, HeldLoadPlaysFromItsStartWhenPlayComes) {
  h.send(load("two.flac", 1, 1.25, false));
  h.settle();
  EXPECT_EQ(h.device().stream_count(), 0u);
  EXPECT_TRUE(h.control().silence);
  // With no stream open and nothing to decode, the engine has no deadline of its own and asks for
  // its longest wait.
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(3600s));

  h.send(EngineCommand::Play{});
  const std::vector<float> played = play(9600);
  EXPECT_FALSE(h.control().silence);
  // The first 480 frames, one callback, are left out because playback fades in. The start at 1.25
  // s lies in the second tone, hence 1320 Hz.
  EXPECT_NEAR(test::zero_crossing_frequency(std::span<const float>(played).subspan(960), 2, 48000),
              1320, 15);
  EXPECT_NEAR(h.position(), 1.25 + 0.2, 1e-9);
}

TEST_F(EngineTest, IdleOutputClosesAndPlayResumesFromTheFrozenPosition) {
  h.send(load("two.flac", 1));
  play(24000); // half a second of the first tone
  h.send(EngineCommand::Pause{});
  play(2000); // fade out, then silence
  const double paused_at = h.position();
  // The fade out still takes song audio: 240 frames, 5 ms, so the position freezes near 0.505 s
  // although 2000 frames were filled. The rest was silence and does not count.
  EXPECT_NEAR(paused_at, 0.5 + 240.0 / 48000, 2.0 / 48000);

  // The idle close is due after 30 s of silence. One second short of it the stream must still be
  // open, and closing it must not move the position.
  h.advance(29s);
  h.settle();
  EXPECT_FALSE(h.device().last_stream()->released());
  h.advance(1s);
  h.settle();
  EXPECT_TRUE(h.device().last_stream()->released());
  EXPECT_DOUBLE_EQ(h.position(), paused_at);

  h.send(EngineCommand::Play{});
  h.settle();
  ASSERT_EQ(h.device().stream_count(), 2u);
  const std::vector<float> resumed = play(4800);
  EXPECT_NEAR(test::zero_crossing_frequency(std::span<const float>(resumed).subspan(960), 2, 48000),
              440, 15);
  // 4800 frames are 0.1 s. The tight tolerance shows that neither the close nor the reopening lost
  // or repeated a frame.
  EXPECT_NEAR(h.position(), paused_at + 0.1, 1e-9);
}

// The stream may hold its callback back while silent; whatever ends the silence or
// asks it to drop queued audio has to wake it.
TEST_F(EngineTest, PausedStreamIsWokenBySeekPlayAndANewLoad) {
  h.send(load("two.flac", 1));
  play(4800);
  h.send(EngineCommand::Pause{});
  play(2000);
  auto stream = h.device().open_stream();
  ASSERT_TRUE(stream);
  // Wakes are compared with this count, since playing and pausing may already have caused some.
  const int paused = stream->wakes();
  h.advance(1s);
  h.settle();
  EXPECT_EQ(stream->wakes(), paused) << "nothing changed while paused";

  h.send(EngineCommand::Seek{1, 0.25});
  h.settle();
  // The seek must wake the stream even though it stays paused, because the audio queued before it
  // has to be dropped. One wake is enough for that.
  EXPECT_EQ(stream->wakes(), paused + 1);

  h.send(EngineCommand::Play{});
  h.settle();
  EXPECT_GE(stream->wakes(), paused + 2);

  h.send(EngineCommand::Pause{});
  play(2000);
  const int before_load = stream->wakes();
  h.send(load("two.flac", 2));
  h.settle();
  EXPECT_GE(stream->wakes(), before_load + 2) << "flushed and played on by the load";
  // A new load goes on using the stream that is already open.
  EXPECT_EQ(h.device().stream_count(), 1u);
}

TEST_F(EngineTest, PlayAndPauseWithoutATrack) {
  h.send(EngineCommand::Play{});
  h.settle();
  EXPECT_EQ(h.device().open_calls(), 0u);
  // Cleared by hand, so that the check below shows the Pause setting it and not a value left from
  // the start.
  h.control().silence = false;
  h.send(EngineCommand::Pause{});
  h.settle();
  EXPECT_TRUE(h.control().silence);
  EXPECT_TRUE(h.take_events().empty());
}

// The first Finished is drained by take_events, so the one compared at the end belongs to the
// Play. It comes from settling alone, with no further audio to play.
TEST_F(EngineTest, PlayAfterFinishedFinishesAgainAtOnce) {
  h.send(load("quiet.flac", 1));
  h.play_to_end();
  ASSERT_TRUE(has(h.take_events(), EngineEvent::Finished{1}));
  h.send(EngineCommand::Play{});
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Finished{1}}));
}

TEST_F(EngineTest, SeekFlushesQueuedAudioAndHoldsThePositionUntilNewAudioPlays) {
  h.send(load("two.flac", 1));
  play(4800);
  h.send(EngineCommand::Seek{1, 1.5});
  h.settle();
  // No callback has run since the seek, yet the position already reads the target: it must not
  // show the old place while the flush is pending.
  EXPECT_DOUBLE_EQ(h.position(), 1.5);
  const std::vector<float> after = play(9600);
  // A short fade over the old audio, then the second tone from 1.5 s on.
  EXPECT_NEAR(
      test::zero_crossing_frequency(std::span<const float>(after).subspan(2 * 960), 2, 48000), 1320,
      15);
  EXPECT_GT(h.position(), 1.5);
  // Strictly below 1.7 s, because the fade over the old audio uses up some of the 9600 frames
  // without advancing the new position.
  EXPECT_LT(h.position(), 1.5 + 0.2);
}

// The error carries the generation of the load that failed, and the file is tried before the
// output, so no device is opened.
TEST_F(EngineTest, MissingFileFailsItsLoad) {
  h.send(EngineCommand::Load{file("nothing.flac"), 3, 0.0, true});
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Error{AudioError::FileNotFound, 3}}));
  EXPECT_TRUE(h.control().silence);
  EXPECT_EQ(h.device().open_calls(), 0u);
}

TEST_F(EngineTest, OutputThatCannotOpenIsReportedAndTheTrackIsHeld) {
  // From here the fake device answers a query for its format with an error, until a usable format
  // is set again below.
  h.device().set_config(tl::unexpected(std::string("no default output device")));
  h.send(load("two.flac", 1));
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Loaded{1, 2.0},
                                     EngineEvent::Error{AudioError::OutputUnavailable, 1}}));
  EXPECT_TRUE(h.control().silence);
  h.device().set_config(output::OutputConfig{48000, 2});
  // No second load is sent: the track survived the failed open, so Play alone opens the output,
  // and without a new event.
  h.send(EngineCommand::Play{});
  h.settle();
  EXPECT_EQ(h.device().stream_count(), 1u);
  EXPECT_TRUE(h.take_events().empty());
}

TEST_F(EngineTest, RerouteToTheSameFormatKeepsTheStream) {
  h.send(load("two.flac", 1));
  play(4800);
  // Drops the Loaded event, so that the exact comparison below sees only what the reroute caused.
  h.take_events();
  h.device().last_stream()->raise(output::DeviceChange::Rerouted);
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
  EXPECT_EQ(h.device().stream_count(), 1u);
  EXPECT_FALSE(h.device().last_stream()->released());
}

TEST_F(EngineTest, RerouteToAnotherFormatReopensAndContinues) {
  h.send(load("two.flac", 1));
  play(24000);
  h.take_events();
  const double before = h.position();
  h.device().set_config(output::OutputConfig{44100, 1});
  h.device().last_stream()->raise(output::DeviceChange::Rerouted);
  h.settle();
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
  ASSERT_EQ(h.device().stream_count(), 2u);
  auto stream = h.device().last_stream();
  EXPECT_EQ(stream->sample_rate, 44100u);
  EXPECT_EQ(stream->channels, 1u);
  EXPECT_DOUBLE_EQ(h.position(), before);
  // The new stream is mono, so one sample is one frame and the fixture's play would miscount. Ten
  // callbacks of 441 frames make 0.1 s at 44.1 kHz, which is what the position must advance by.
  std::vector<float> mono;
  while (mono.size() < 4410) {
    h.settle();
    auto block = stream->fill(441);
    mono.insert(mono.end(), block.begin(), block.end());
  }
  EXPECT_NEAR(test::zero_crossing_frequency(std::span<const float>(mono).subspan(441), 1, 44100),
              440, 15);
  EXPECT_NEAR(h.position(), before + 0.1, 1e-9);
}

TEST_F(EngineTest, LostDeviceIsReopenedAtOnce) {
  // A loss can be announced by an event or merely show in the stream's status; both must lead to
  // the same result. Each way gets its own harness, so the stream count starts afresh.
  for (bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "seen through the stream's status" : "device event");
    EngineHarness fresh;
    fresh.send(EngineCommand::Load{file("two.flac"), 1, 0.0, true});
    fresh.settle();
    fresh.take_events();
    auto first = fresh.device().last_stream();
    if (polled) {
      first->set_lost(true);
    } else {
      first->raise(output::DeviceChange::Lost);
    }
    fresh.settle();
    EXPECT_TRUE(first->released());
    EXPECT_EQ(fresh.device().stream_count(), 2u);
    EXPECT_EQ(fresh.take_events(), (Events{EngineEvent::OutputRestored{}}));
  }
}

// Paused, the engine sleeps until the idle close and looks at the device only when a
// command wakes it: a device that was lost meanwhile, with nothing but its status to tell,
// is found by the resume itself, which plays on from the paused position at once.
TEST_F(EngineTest, DeviceLostWhilePausedIsReopenedByTheResume) {
  h.send(load("two.flac", 1));
  play(24000);
  h.send(EngineCommand::Pause{});
  play(2000);
  const double paused_at = h.position();
  h.take_events();
  h.advance(5s);
  // 5 s of the 30 s before the idle close have passed, which leaves 25 s.
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(25s));
  auto first = h.device().last_stream();
  first->set_lost(true);
  h.send(EngineCommand::Play{});
  h.settle();
  EXPECT_TRUE(first->released());
  ASSERT_EQ(h.device().stream_count(), 2u);
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
  EXPECT_DOUBLE_EQ(h.position(), paused_at);
  const std::vector<float> resumed = play(4800);
  EXPECT_NEAR(test::zero_crossing_frequency(std::span<const float>(resumed).subspan(960), 2, 48000),
              440, 15);
  EXPECT_NEAR(h.position(), paused_at + 0.1, 1e-9);
}

TEST_F(EngineTest, EventsOfAnOlderStreamAreIgnored) {
  h.send(load("two.flac", 1));
  h.settle();
  auto first = h.device().last_stream();
  first->raise(output::DeviceChange::Lost);
  h.settle();
  ASSERT_EQ(h.device().stream_count(), 2u);
  h.take_events();
  // By now the second stream is playing. The late event from the first must not be taken for a
  // loss of its successor, or a healthy stream would be closed.
  first->raise(output::DeviceChange::Lost);
  h.settle();
  EXPECT_EQ(h.device().stream_count(), 2u);
  EXPECT_TRUE(h.take_events().empty());
}

// The load makes open call 1 and the loss makes call 2 in the same turn; five more follow 500 ms
// apart, up to call 7. Listeners hear nothing until the sixth attempt has failed, then get a
// single Error.
TEST_F(EngineTest, LostDeviceIsTriedSixTimesThenGivenUp) {
  h.send(load("two.flac", 1));
  h.settle();
  h.take_events();
  h.device().fail_next_opens(6, "device gone");
  h.device().last_stream()->raise(output::DeviceChange::Lost);
  std::optional<Clock::duration> timeout = h.settle();
  EXPECT_EQ(h.device().open_calls(), 2u); // the first attempt in the same turn
  EXPECT_EQ(timeout, std::optional<Clock::duration>(50ms));
  for (int attempt = 2; attempt <= 6; ++attempt) {
    // One millisecond before an attempt is due the count must stand still. For attempt 2 it is
    // still 2 here and becomes 3 after the next millisecond.
    h.advance(499ms);
    h.settle();
    EXPECT_EQ(h.device().open_calls(), static_cast<std::size_t>(attempt));
    h.advance(1ms);
    h.settle();
  }
  EXPECT_EQ(h.device().open_calls(), 7u);
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Error{AudioError::OutputUnavailable, 1}}));
  EXPECT_TRUE(h.control().silence);
  h.advance(10s);
  h.settle();
  EXPECT_EQ(h.device().open_calls(), 7u);
}

TEST_F(EngineTest, LostDeviceComesBackOnTheLastAttempt) {
  h.send(load("two.flac", 1));
  h.settle();
  h.take_events();
  h.device().fail_next_opens(5, "device gone");
  h.device().last_stream()->raise(output::DeviceChange::Lost);
  // The first pass makes the immediate attempt and the next four fail as well; the sixth, 2.5 s
  // after the loss, succeeds. Failed opens are not in stream_count, so it reads 2.
  for (int i = 0; i < 6; ++i) {
    h.settle();
    h.advance(500ms);
  }
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
  EXPECT_EQ(h.device().stream_count(), 2u);
}

TEST_F(EngineTest, PauseWhileTheDeviceIsLostDropsTheRetries) {
  h.send(load("two.flac", 1));
  h.settle();
  h.take_events();
  // More failures than the test can use up, so the device stays gone to the end.
  h.device().fail_next_opens(100, "device gone");
  h.device().last_stream()->raise(output::DeviceChange::Lost);
  h.settle();
  h.send(EngineCommand::Pause{});
  h.advance(500ms);
  h.settle();
  // The Pause ends the lost state: it is reported as restored although no stream was opened, and
  // the open calls then stay where they are.
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
  const std::size_t calls = h.device().open_calls();
  h.advance(5s);
  h.settle();
  EXPECT_EQ(h.device().open_calls(), calls);
  h.send(EngineCommand::Play{});
  h.settle();
  // The Play asks for the output afresh, and its failure is reported in the same settle without
  // another round of retries.
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::Error{AudioError::OutputUnavailable, 1}}));
}

TEST_F(EngineTest, StalledCallbackCountsAsALostDevice) {
  h.send(load("two.flac", 1));
  play(4800);
  h.settle(); // the engine sees the last consumption
  h.take_events();
  auto first = h.device().last_stream();
  // The limit is 3 s without consumption while audio should be playing. At 2999 ms the stream is
  // kept; the next millisecond releases it and opens another.
  h.advance(2999ms);
  h.settle();
  EXPECT_FALSE(first->released());
  h.advance(1ms);
  h.settle();
  EXPECT_TRUE(first->released());
  EXPECT_EQ(h.take_events(), (Events{EngineEvent::OutputRestored{}}));
}

TEST_F(EngineTest, SilentOutputIsNeverStalled) {
  h.send(load("two.flac", 1));
  play(4800);
  h.send(EngineCommand::Pause{});
  h.settle();
  // 10 s is well past the 3 s stall limit but short of the 30 s idle close, so a release here
  // could only come from the stall check.
  h.advance(10s);
  h.settle();
  EXPECT_FALSE(h.device().last_stream()->released());
}

TEST_F(EngineTest, WaitsAccordingToWhatItIsDoing) {
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(3600s));
  h.send(load("two.flac", 1));
  // Playing with the ring full (19 200 samples of 48 kHz stereo): it sleeps until the
  // device has played the ring down to half.
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(100ms));
  // Paused, nothing is due before the idle close: no turn in between.
  h.send(EngineCommand::Pause{});
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(30s));
  h.advance(12s);
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(18s));
  h.advance(18s);
  EXPECT_EQ(h.settle(), std::optional<Clock::duration>(3600s));
  EXPECT_TRUE(h.device().last_stream()->released());
  h.send(EngineCommand::Shutdown{});
  // An empty result is how a turn says that the engine has ended, as opposed to a time to wait.
  EXPECT_EQ(h.turn(), std::nullopt);
}

TEST_F(EngineTest, WhilePlayingSleepsUntilTheRingIsDownToHalf) {
  // The song is 96 000 frames; the ring takes 9 600 (200 ms) and its low-water mark is
  // half of that. Once the decoder has pushed the whole song, what the device has not
  // taken yet is what the ring holds, and the engine sleeps until it is down to the mark.
  struct Case {
    std::size_t frames_left;
    Clock::duration wait;
  };
  // The wait is the audio above the mark of 4800 frames: 9600 left gives 4800 / 48 000 = 100 ms,
  // and 7200 gives 50 ms. At or below the mark nothing is left to wait for, and a minimum of 5 ms
  // applies.
  const Case cases[] = {{9600, 100ms}, {7200, 50ms}, {4800, 5ms}, {2400, 5ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames_left);
    EngineHarness fresh{EngineConfig{}};
    fresh.send(load("two.flac", 1));
    const std::size_t target = 96000 - c.frames_left;
    std::size_t taken = 0;
    while (taken < target) {
      fresh.settle();
      auto stream = fresh.device().open_stream();
      ASSERT_TRUE(stream);
      const std::size_t n = std::min<std::size_t>(480, target - taken);
      (void)stream->fill(n);
      taken += n;
    }
    EXPECT_EQ(fresh.settle(), std::optional<Clock::duration>(c.wait));
  }
}

TEST_F(EngineTest, RingHoldsTwoHundredMillisecondsAndAtLeast4096Frames) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t samples;
  };
  // 200 ms of 48 kHz stereo are 9600 frames or 19 200 samples, and of 22.05 kHz stereo 4410 frames
  // or 8820 samples. At 20 kHz they would be only 4000 frames, so the minimum of 4096 takes over.
  const Case cases[] = {{48000, 2, 19200}, {22050, 2, 8820}, {20000, 1, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EngineHarness fresh;
    fresh.device().set_config(output::OutputConfig{c.rate, c.channels});
    fresh.send(EngineCommand::Load{file("two.flac"), 1, 0.0, true});
    fresh.settle();
    // Nothing was consumed yet, so the ring took exactly its capacity.
    auto stream = fresh.device().last_stream();
    // Asks for 1000 frames more than the ring should hold. The surplus is not counted as consumed,
    // so the counter shows the capacity, and a larger ring would show up too.
    const std::vector<float> everything = stream->fill(c.samples / c.channels + 1000);
    const auto counters =
        fresh.shared().with_position([](SharedPosition& p) { return p.counters; });
    EXPECT_EQ(counters->consumed, c.samples);
  }
}

TEST_F(EngineTest, EqualizerShapesTheAudio) {
  h.send(EngineCommand::SetEq{{0, 0, 0, 0, 0, 10, 0, 0, 0, 0}});
  h.send(load("quiet.flac", 1));
  const std::vector<float> played = h.play_to_end();
  const std::span<const float> audio(played);
  // +10 dB at the tone's own band, after the gain has settled.
  EXPECT_NEAR(test::rms(audio.subspan(2 * 9600, 2 * 9600), 2), 0.1 / std::sqrt(2.0) * 3.162, 0.01);
}

TEST_F(EngineTest, EqualizerKeepsItsStateOnTheSameFormatAndResetsOnAnother) {
  h.send(EngineCommand::SetEq{{0, 0, 0, 0, 0, 10, 0, 0, 0, 0}});
  h.send(load("quiet.flac", 1));
  play(9600);
  // A device at another rate recomputes the filters for that rate: the boost still
  // lands on the tone.
  h.device().set_config(output::OutputConfig{44100, 2});
  h.device().last_stream()->raise(output::DeviceChange::Lost);
  h.settle();
  auto stream = h.device().last_stream();
  ASSERT_EQ(stream->sample_rate, 44100u);
  std::vector<float> out;
  // 0.2 s at 44.1 kHz. Another 0.2 s was played before the device was lost, so the half-second
  // file does not run out. Only the last 0.1 s is measured, after the filters and the fade have
  // settled.
  while (out.size() < 2 * 8820) {
    h.settle();
    auto block = stream->fill(441);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_NEAR(test::rms(std::span<const float>(out).subspan(2 * 4410), 2),
              0.1 / std::sqrt(2.0) * 3.162, 0.015);
}

// A fault that escapes a turn must not end the engine: the track is failed, the engine
// keeps serving commands.
TEST_F(EngineTest, FaultInsideATurnFailsTheTrackAndTheEngineGoesOn) {
  auto device = std::make_shared<test::FakeDevice>();
  auto [command_sender, command_receiver] = base::channel<EngineCommand>();
  auto [event_sender, event_receiver] = base::channel<EngineEvent>();
  auto shared = std::make_shared<EngineShared>();
  Engine engine(test::make_fake_backend(device), EngineConfig{}, std::move(command_receiver),
                shared, std::move(event_sender));
  // The lambda refers to the local engine, so the thread has to be joined before the test returns.
  std::thread thread([&] { engine.run(); });

  device->throw_on_next_open();
  command_sender.send(load("two.flac", 1));
  const auto receive = [&] { return event_receiver.recv_timeout(10s); };
  // Loaded is sent before the output is opened, so the fault thrown by the open comes after it and
  // fails a track already announced.
  EXPECT_EQ(receive(), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  EXPECT_EQ(receive(), EngineEvent(EngineEvent::Error{AudioError::CorruptFile, 1}));
  command_sender.send(load("two.flac", 2));
  EXPECT_EQ(receive(), EngineEvent(EngineEvent::Loaded{2, 2.0}));
  command_sender.send(EngineCommand::Shutdown{});
  thread.join();
  // The open that threw left no stream behind; the one counted belongs to the second load.
  EXPECT_EQ(device->stream_count(), 1u);
}

// The engine holds no sender of its own command channel: once every handle is gone it
// ends, even though the streams it opened could still report device events.
TEST_F(EngineTest, EndsWhenTheCommandChannelCloses) {
  auto device = std::make_shared<test::FakeDevice>();
  auto [command_sender, command_receiver] = base::channel<EngineCommand>();
  auto [event_sender, event_receiver] = base::channel<EngineEvent>();
  Engine engine(test::make_fake_backend(device), EngineConfig{}, std::move(command_receiver),
                std::make_shared<EngineShared>(), std::move(event_sender));
  std::thread thread([&] { engine.run(); });
  command_sender.send(load("two.flac", 1));
  EXPECT_EQ(event_receiver.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  // Loaded may arrive before the output is open, so the stream has to be waited for. Keeping it
  // here lets it outlive the engine's use of it.
  auto stream = device->wait_for_open_stream(10s);
  ASSERT_TRUE(stream);
  // This was the only sender. If the engine kept one itself, the channel would stay open and the
  // join below would hang.
  command_sender.reset();
  thread.join();
  // A device event after the end is dropped without harm.
  stream->raise(output::DeviceChange::Lost);
}

} // namespace
} // namespace tembro_audio::engine
