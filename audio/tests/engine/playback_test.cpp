// Songs played end to end through the engine thread and SDL's disk driver, checked in
// the samples the device wrote. The driver runs on the wall clock: on a loaded machine
// the engine thread may fall behind it and the device plays underrun silence. So the
// checks close those gaps first and look at what the samples contain; how the engine
// copes with its pacing is tested over the fake output (handle_test.cpp).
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
    test::make_two_tones(*dir_ / "two.flac", 440, 1320, 2.0, 48000);
    test::make_tone(*dir_ / "quiet.flac",
                    {.frequency = 1000, .sample_rate = 48000, .seconds = 0.6, .amplitude = 0.1});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    disk_.emplace(capture_);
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

  // The open output's counters (the engine keeps the output open for a while after
  // the end of a song).
  std::shared_ptr<output::OutputCounters> counters() {
    return spawned_->shared->with_position([](const SharedPosition& p) { return p.counters; });
  }

  bool wait_for_position(double seconds) {
    if (!spawned_->shared->wait_for_position([](const SharedPosition& p) { return p.counters; },
                                             30s)) {
      return false;
    }
    auto watched = counters();
    return test::wait_for_fills(*watched, [&] { return handle().position() >= seconds; }, 30s);
  }

  // Stops the engine (closing the device, which flushes its file) and returns what was
  // played with its gaps closed; every gap inside the audio must be underrun silence the
  // output counted.
  std::vector<float> captured() {
    auto watched = counters();
    handle().shutdown();
    const test::Gapless audio = test::close_gaps(test::read_f32(capture_), 2);
    if (watched) {
      EXPECT_LE(audio.removed_frames * 2, watched->underrun.load());
    }
    return audio.samples;
  }

  static std::span<const float> seconds(const std::vector<float>& samples, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate) * 2;
    const auto last = std::min(static_cast<std::size_t>(to * kRate) * 2, samples.size());
    return std::span<const float>(samples).subspan(first, last > first ? last - first : 0);
  }

  static test::TempDir* dir_;
  test::TempDir work_;
  std::filesystem::path capture_ = work_ / "capture.raw";
  std::optional<test::DiskAudio> disk_;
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
  EXPECT_NEAR(test::steady_rms(seconds(audio, 0.1, 0.9), 2, 48000), 0.5 / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(test::steady_rms(seconds(audio, 0.1, 0.9), 2, 48000, 1), 0.5 / std::sqrt(2.0),
              0.005);
}

TEST_F(Playback, VolumeScalesTheLevel) {
  handle().send(EngineCommand::SetVolume{0.5f});
  play("quiet.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 0.6}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  const std::vector<float> audio = captured();
  EXPECT_NEAR(test::steady_rms(seconds(audio, 0.1, 0.5), 2, 48000), 0.5 * 0.1 / std::sqrt(2.0),
              0.002);
}

TEST_F(Playback, EqualizerBoostShowsInTheLevel) {
  handle().send(EngineCommand::SetEq{{0, 0, 0, 0, 0, 10, 0, 0, 0, 0}});
  play("quiet.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 0.6}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  const std::vector<float> audio = captured();
  EXPECT_NEAR(test::steady_rms(seconds(audio, 0.1, 0.5), 2, 48000),
              0.1 / std::sqrt(2.0) * std::pow(10.0, 0.5), 0.005);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, 0.1, 0.5), 2, 48000), 1000, 3);
}

TEST_F(Playback, RemovedDeviceIsReopenedAndTheSongPlaysOn) {
  play("two.flac");
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Loaded{1, 4.0}));
  ASSERT_TRUE(wait_for_position(0.5));
  const double removed_after = handle().position();
  // As the UI forwards SDL's removal event; SDL numbers its open devices from a small
  // integer on.
  for (std::uint32_t id = 0; id < 64; ++id)
    output::platform::forward_device_removed(id);
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::OutputRestored{}));
  EXPECT_EQ(next_event(), EngineEvent(EngineEvent::Finished{1}));
  EXPECT_DOUBLE_EQ(handle().position(), 4.0);
  // The new device wrote its file afresh: the rest of the song from where the old one
  // stopped (no earlier than the removal), the second tone at its end.
  const std::vector<float> audio = captured();
  const double played = static_cast<double>(audio.size()) / 2 / kRate;
  EXPECT_GT(played, 0.5);
  EXPECT_LT(played, 4.0 - removed_after + 0.01);
  EXPECT_NEAR(test::zero_crossing_frequency(seconds(audio, played - 0.4, played - 0.05), 2, 48000),
              1320, 5);
}

} // namespace
} // namespace tembro_audio::engine
