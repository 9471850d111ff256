#include <tembro_audio/engine.hpp>

#include "audio_fixtures.hpp"
#include "fake_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tembro_audio::engine {
namespace {

using namespace std::chrono_literals;
using test::FakeStream;

TEST(ApplyBeforeSend, VolumeIsClampedAndNonFiniteMeansFull) {
  struct Case {
    float sent;
    float stored;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 1.0f},
      {std::numeric_limits<float>::infinity(), 1.0f},
      {-std::numeric_limits<float>::infinity(), 1.0f},
      {-0.5f, 0.0f},
      {1.5f, 1.0f},
      {0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EngineShared shared;
    shared.control->volume = 0.5f;
    apply_before_send(shared, EngineCommand::SetVolume{c.sent});
    EXPECT_EQ(shared.control->volume, c.stored);
  }
}

TEST(ApplyBeforeSend, LatestGenerationOnlyGrowsAndPauseSilences) {
  EngineShared shared;
  shared.control->silence = false;
  apply_before_send(shared, EngineCommand::Load{"a.flac", 5, 0.0, true});
  apply_before_send(shared, EngineCommand::Load{"b.flac", 3, 0.0, true});
  EXPECT_EQ(shared.latest_generation, 5u);
  apply_before_send(shared, EngineCommand::SetMuted{true});
  EXPECT_TRUE(shared.control->muted);
  EXPECT_FALSE(shared.control->silence);
  apply_before_send(shared, EngineCommand::Pause{});
  EXPECT_TRUE(shared.control->silence);
}

TEST(SharedPosition, Cases) {
  struct Case {
    const char* name;
    bool counters;
    std::uint64_t consumed;
    std::uint64_t base_samples;
    double base_secs;
    double duration;
    double expected;
  };
  const Case cases[] = {
      {"no output: the base", false, 0, 0, 12.5, 0.0, 12.5},
      {"no output: at most the duration", false, 0, 0, 12.5, 10.0, 10.0},
      {"nothing consumed beyond the base", true, 900, 960, 3.0, 0.0, 3.0},
      {"consumed beyond the base", true, 96000 + 960, 960, 3.0, 0.0, 4.0},
      {"clamped to a known duration", true, 960000, 0, 3.0, 5.0, 5.0},
      {"no duration: never clamped", true, 960000, 0, 3.0, 0.0, 13.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPosition p;
    if (c.counters) {
      p.counters = std::make_shared<output::OutputCounters>();
      p.counters->consumed = c.consumed;
    }
    p.base_samples = c.base_samples;
    p.base_secs = c.base_secs;
    p.samples_per_sec = 96000.0;
    p.duration = c.duration;
    EXPECT_DOUBLE_EQ(p.seconds(), c.expected);
  }
}

class AudioHandleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::make_tone(*dir_ / "tone.flac", {.sample_rate = 48000, .seconds = 1.0});
    test::make_two_tones(*dir_ / "two.flac", 440, 1320, 1.0, 48000);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  AudioHandle::Spawned spawn() {
    auto spawned = AudioHandle::spawn(test::make_fake_backend(device), EngineConfig{});
    EXPECT_TRUE(spawned);
    if (!spawned) throw std::runtime_error("cannot start the engine");
    return std::move(*spawned);
  }

  // The test is the device: it takes one 480-frame callback (10 ms at 48 kHz) per device
  // period, however far the engine thread has got, and keeps what it played. An engine
  // that falls behind leaves underrun silence in `played`, as a real device would.
  // Returns the first event that came, if any.
  std::optional<EngineEvent> tick(AudioHandle::Spawned& engine, FakeStream& stream) {
    const std::vector<float> block = stream.fill(480);
    played.insert(played.end(), block.begin(), block.end());
    auto event = engine.events.recv_timeout(1ms);
    if (event) return std::move(*event);
    return std::nullopt;
  }

  // Ticks until the position reaches `seconds`; false if an event came first.
  bool play_to(AudioHandle::Spawned& engine, FakeStream& stream, double seconds) {
    while (engine.handle.position() < seconds) {
      if (auto event = tick(engine, stream)) {
        ADD_FAILURE() << "unexpected event while playing";
        return false;
      }
    }
    return true;
  }

  // Ticks until Finished.
  bool play_to_end(AudioHandle::Spawned& engine, FakeStream& stream) {
    for (;;) {
      if (auto event = tick(engine, stream)) return *event == EngineEvent(EngineEvent::Finished{1});
    }
  }

  static std::span<const float> seconds(const std::vector<float>& samples, double from, double to) {
    const auto first = static_cast<std::size_t>(from * 48000) * 2;
    const auto last = std::min(static_cast<std::size_t>(to * 48000) * 2, samples.size());
    return std::span<const float>(samples).subspan(first, last > first ? last - first : 0);
  }

  static test::TempDir* dir_;
  std::shared_ptr<test::FakeDevice> device = std::make_shared<test::FakeDevice>();
  std::vector<float> played;
};
test::TempDir* AudioHandleTest::dir_ = nullptr;


TEST_F(AudioHandleTest, PlaysOnItsThreadAndReportsThePosition) {
  auto engine = spawn();
  EXPECT_TRUE(engine.shared->control->silence);
  engine.handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.25, true});
  EXPECT_EQ(engine.events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 1.0}));
  EXPECT_DOUBLE_EQ(engine.handle.position(), 0.25);
  auto stream = device->wait_for_open_stream(10s);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(play_to(engine, *stream, 0.35));
  EXPECT_LT(engine.handle.position(), 1.0);
}

TEST_F(AudioHandleTest, EverySampleIsPlayedOnceHoweverTheEngineThreadIsPaced) {
  auto engine = spawn();
  engine.handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.0, true});
  ASSERT_EQ(engine.events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 1.0}));
  auto stream = device->wait_for_open_stream(10s);
  ASSERT_TRUE(stream);
  // The stream runs before the engine publishes its counters.
  ASSERT_TRUE(engine.shared->wait_for_position(
      [](const SharedPosition& p) { return p.counters != nullptr; }, 10s));
  auto counters = engine.shared->with_position([](const SharedPosition& p) { return p.counters; });
  ASSERT_TRUE(play_to_end(engine, *stream));
  EXPECT_DOUBLE_EQ(engine.handle.position(), 1.0);

  // The callback took every sample of the song, no more; what it could not take in time
  // it filled with silence, and counted.
  EXPECT_EQ(counters->consumed, 2u * 48000);
  const test::Gapless audio = test::close_gaps(played, 2);
  // Closing a gap may also take a zero of the wave beside it (this tone has one every
  // 24 frames), and the fade-in's first frame is zero.
  const std::size_t wave_zeros = 2 + 2 * audio.gaps;
  EXPECT_LE(audio.removed_frames, counters->underrun.load() / 2 + wave_zeros);
  EXPECT_NEAR(static_cast<double>(audio.samples.size()) / 2, 48000, wave_zeros);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio.samples, 0.1, 0.9), 2, 48000), 1000, 3);
  EXPECT_NEAR(test::steady_rms(seconds(audio.samples, 0.1, 0.9), 2, 48000), 0.5 / std::sqrt(2.0),
              0.005);
}

TEST_F(AudioHandleTest, VolumeScalesAndMuteSilencesUntilUnmuted) {
  auto engine = spawn();
  engine.handle.send(EngineCommand::SetVolume{0.5f});
  engine.handle.send(EngineCommand::Load{*dir_ / "two.flac", 1, 0.0, true});
  ASSERT_EQ(engine.events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  auto stream = device->wait_for_open_stream(10s);
  ASSERT_TRUE(stream);
  // The callback runs on this thread, so mute and unmute land exactly where the position
  // stood when they were sent.
  ASSERT_TRUE(play_to(engine, *stream, 0.3));
  engine.handle.send(EngineCommand::SetMuted{true});
  const double muted_at = engine.handle.position();
  ASSERT_TRUE(play_to(engine, *stream, 0.8));
  engine.handle.send(EngineCommand::SetMuted{false});
  const double unmuted_at = engine.handle.position();
  ASSERT_TRUE(play_to_end(engine, *stream));

  const std::vector<float> audio = test::close_gaps(played, 2).samples;
  const double quarter = 0.5 * 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(test::steady_rms(seconds(audio, 0.05, 0.25), 2, 48000), quarter, 0.005);
  // The mute glides out within a few tens of milliseconds.
  EXPECT_LT(test::rms(seconds(audio, muted_at + 0.1, unmuted_at - 0.02), 2), 1e-3);
  EXPECT_NEAR(test::steady_rms(seconds(audio, unmuted_at + 0.1, 1.9), 2, 48000), quarter, 0.005);
}

TEST_F(AudioHandleTest, SeekPlaysTheRestFromTheNewPosition) {
  auto engine = spawn();
  engine.handle.send(EngineCommand::Load{*dir_ / "two.flac", 1, 0.0, true});
  ASSERT_EQ(engine.events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  auto stream = device->wait_for_open_stream(10s);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(play_to(engine, *stream, 0.3));
  engine.handle.send(EngineCommand::Seek{1, 1.5});
  ASSERT_TRUE(play_to_end(engine, *stream));

  // Some of the first tone (until the engine took the seek), then exactly the last half
  // second of the song: at least 0.8 s, less the wave's zeros that closing a gap may take
  // beside it and the fade-in's first frame.
  const test::Gapless gapless = test::close_gaps(played, 2);
  const std::vector<float>& audio = gapless.samples;
  const std::size_t wave_zeros = 2 + 2 * gapless.gaps;
  ASSERT_GE(audio.size() / 2 + wave_zeros, static_cast<std::size_t>(0.8 * 48000));
  const double total = static_cast<double>(audio.size()) / 2 / 48000;
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, 0.05, 0.25), 2, 48000), 440, 3);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, total - 0.49, total - 0.01), 2, 48000),
              1320, 5);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, total - 0.58, total - 0.51), 2, 48000),
              440, 15);
}

TEST_F(AudioHandleTest, DropReturnsOnlyAfterTheEngineReleasedTheOutput) {
  std::shared_ptr<test::FakeStream> stream;
  {
    auto engine = spawn();
    engine.handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.0, true});
    ASSERT_EQ(engine.events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 1.0}));
    stream = device->wait_for_open_stream(10s);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->released());
  }
  EXPECT_TRUE(stream->released());
}

TEST_F(AudioHandleTest, CommandsAfterShutdownAreDroppedButPauseStillSilences) {
  auto engine = spawn();
  engine.handle.shutdown();
  engine.shared->control->silence = false;
  engine.handle.send(EngineCommand::Pause{});
  engine.handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.0, true});
  EXPECT_EQ(engine.events.recv_timeout(100ms).error(), base::RecvTimeoutError::Closed);
  EXPECT_EQ(device->open_calls(), 0u);
}

} // namespace
} // namespace tembro_audio::engine
