// Songs played end to end through the engine thread and SDL's disk driver, checked in
// the samples the device wrote.
#include <tembro_audio/engine.hpp>
#include <tembro_audio/output_sdl.hpp>

#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tembro_audio::engine {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0; // what the disk driver runs at

class Playback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    test::make_tone(*dir_ / "tone.flac", {.frequency = 1000, .sample_rate = 44100, .seconds = 1.0});
    test::make_two_tones(*dir_ / "two.flac", 440, 1320, 1.0, 48000);
    test::make_tone(*dir_ / "quiet.flac",
                    {.frequency = 1000, .sample_rate = 48000, .seconds = 0.6, .amplitude = 0.1});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    test::use_disk_audio(capture_);
    auto spawned =
        AudioHandle::spawn(std::make_unique<output::platform::PlatformOutput>(), EngineConfig{});
    ASSERT_TRUE(spawned);
    spawned_.emplace(std::move(*spawned));
  }

  AudioHandle& handle() { return spawned_->handle; }

  void play(const char* name, std::uint64_t generation = 1) {
    handle().send(EngineCommand::Load{*dir_ / name, generation, 0.0, true});
  }

  // The next event, skipping none; fails the test on a time-out.
  std::optional<EngineEvent> next_event() {
    auto event = spawned_->events.recv_timeout(30s);
    if (!event) {
      ADD_FAILURE() << "no event from the engine";
      return std::nullopt;
    }
    return *event;
  }

  bool wait_for_position(double seconds) {
    return test::wait_until([&] { return handle().position() >= seconds; }, 30s);
  }

  // Stops the engine (closing the device, which flushes its file) and returns what was
  // played, without the silence before and after.
  std::vector<float> captured() {
    handle().shutdown();
    const std::vector<float> all = test::read_f32(capture_);
    const std::span<const float> audible = test::trim_silence(all, 2);
    return {audible.begin(), audible.end()};
  }

  static std::span<const float> seconds(const std::vector<float>& samples, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate) * 2;
    const auto last = std::min(static_cast<std::size_t>(to * kRate) * 2, samples.size());
    return std::span<const float>(samples).subspan(first, last > first ? last - first : 0);
  }

  static test::TempDir* dir_;
  test::TempDir work_;
  std::filesystem::path capture_ = work_ / "capture.raw";
  std::optional<AudioHandle::Spawned> spawned_;
};
test::TempDir* Playback::dir_ = nullptr;

TEST_F(Playback, ToneComesOutAtItsFrequencyLevelAndLength) {
  play("tone.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 1.0}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  EXPECT_DOUBLE_EQ(handle().position(), 1.0);
  const std::vector<float> audio = captured();
  EXPECT_NEAR(static_cast<double>(audio.size()) / 2, kRate, 50);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, 0.1, 0.9), 2, 48000), 1000, 3);
  EXPECT_NEAR(test::rms(seconds(audio, 0.1, 0.9), 2), 0.5 / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(test::rms(seconds(audio, 0.1, 0.9), 2, 1), 0.5 / std::sqrt(2.0), 0.005);
}

TEST_F(Playback, VolumeScalesAndMuteSilencesUntilUnmuted) {
  handle().send(EngineCommand::SetVolume{0.5f});
  play("two.flac");
  ASSERT_TRUE(wait_for_position(0.3));
  handle().send(EngineCommand::SetMuted{true});
  const double muted_at = handle().position();
  ASSERT_TRUE(wait_for_position(0.8));
  handle().send(EngineCommand::SetMuted{false});
  const double unmuted_at = handle().position();
  ASSERT_LT(muted_at + 0.2, unmuted_at);
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));

  const std::vector<float> audio = captured();
  const double quarter = 0.5 * 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(test::rms(seconds(audio, 0.05, 0.25), 2), quarter, 0.005);
  // The mute glides out within a few tens of milliseconds.
  EXPECT_LT(test::rms(seconds(audio, muted_at + 0.1, unmuted_at - 0.02), 2), 1e-3);
  EXPECT_NEAR(test::rms(seconds(audio, unmuted_at + 0.1, 1.9), 2), quarter, 0.005);
}

TEST_F(Playback, SeekMovesPlaybackToTheNewPosition) {
  play("two.flac");
  ASSERT_TRUE(wait_for_position(0.3));
  const double sought_at = handle().position();
  handle().send(EngineCommand::Seek{1, 1.5});
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));

  const std::vector<float> audio = captured();
  // What played before the seek (up to a device buffer more than the position read),
  // then the last half second of the song.
  const double played = static_cast<double>(audio.size()) / 2 / kRate;
  EXPECT_GT(played, sought_at + 0.5 - 0.01);
  EXPECT_LT(played, sought_at + 0.5 + 0.06);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, 0.05, 0.25), 2, 48000), 440, 3);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, played - 0.4, played - 0.05), 2, 48000),
              1320, 5);
}

TEST_F(Playback, EqualizerBoostShowsInTheLevel) {
  handle().send(EngineCommand::SetEq{{0, 0, 0, 0, 0, 10, 0, 0, 0, 0}});
  play("quiet.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 0.6}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  const std::vector<float> audio = captured();
  EXPECT_NEAR(test::rms(seconds(audio, 0.1, 0.5), 2), 0.1 / std::sqrt(2.0) * std::pow(10.0, 0.5),
              0.005);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, 0.1, 0.5), 2, 48000), 1000, 3);
}

TEST_F(Playback, RemovedDeviceIsReopenedAndTheSongPlaysOn) {
  play("two.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 2.0}));
  ASSERT_TRUE(wait_for_position(0.5));
  // As the UI forwards SDL's removal event; SDL numbers its open devices from a small
  // integer on.
  for (std::uint32_t id = 0; id < 64; ++id)
    output::platform::forward_device_removed(id);
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::OutputRestored{}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  EXPECT_DOUBLE_EQ(handle().position(), 2.0);
  // The new device wrote its file afresh: the rest of the song, in the second tone at
  // its end.
  const std::vector<float> audio = captured();
  const double played = static_cast<double>(audio.size()) / 2 / kRate;
  EXPECT_GT(played, 0.5);
  EXPECT_LT(played, 1.5 + 0.01);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, played - 0.4, played - 0.05), 2, 48000),
              1320, 5);
}

} // namespace
} // namespace tembro_audio::engine
