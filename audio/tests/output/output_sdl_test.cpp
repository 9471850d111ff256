// The SDL backend on SDL's disk driver, which writes what the device plays to a file.
#include <tembro_audio/output_sdl.hpp>

#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace tembro_audio::output::platform {
namespace {

using namespace std::chrono_literals;

struct Opened {
  std::unique_ptr<OutputStream> stream;
  RingProducer ring;
  std::shared_ptr<OutputCounters> counters;
  std::shared_ptr<engine::SharedControl> control;
};

Opened open_stream(
    PlatformOutput& backend, DeviceEventCallback callback = [](DeviceChange) {},
    bool silent = false) {
  auto [producer, consumer] = make_ring(48000);
  auto counters = std::make_shared<OutputCounters>();
  auto control = std::make_shared<engine::SharedControl>();
  control->silence = silent;
  OutputSource source(std::move(consumer), counters, control, 48000, 2);
  auto stream = backend.open(48000, 2, std::move(source), std::move(callback));
  EXPECT_TRUE(stream) << stream.error();
  return {stream ? std::move(*stream) : nullptr, std::move(producer), counters, control};
}

class SdlOutput : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path capture_ = dir_ / "capture.raw";
  test::DiskAudio disk_{capture_};
};

TEST_F(SdlOutput, DefaultFormatFallsBackWhenTheDriverCannotTell) {
  PlatformOutput backend;
  auto config = backend.default_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config, (OutputConfig{48000, 2}));
}

TEST_F(SdlOutput, PlaysWhatTheRingHolds) {
  PlatformOutput backend;
  Opened opened = open_stream(backend);
  ASSERT_TRUE(opened.stream);
  std::vector<float> samples(2 * 4800);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(i % 200) / 400.0f;
  opened.ring.write(samples);
  ASSERT_TRUE(test::wait_for_fills(
      *opened.counters, [&] { return opened.counters->consumed >= samples.size(); }, 10s));
  EXPECT_FALSE(opened.stream->lost());
  opened.stream.reset(); // closes the device, which flushes the file

  const std::vector<float> captured = test::read_f32(capture_);
  // Leading silence until the ring had audio (its first frame is 0, 1/400), then the
  // samples after a 240-frame fade.
  std::size_t start = 0;
  while (start + 1 < captured.size() && captured[start] == 0.0f && captured[start + 1] == 0.0f) {
    start += 2;
  }
  ASSERT_GE(captured.size(), start + samples.size());
  for (std::size_t i = 2 * 241; i < samples.size(); ++i) {
    ASSERT_EQ(captured[start + i], samples[i]) << i;
  }
}

// SDL calls back once a buffer even while the source has nothing to play; a resting
// stream holds its callback back until it is woken, so a paused player stays asleep.
TEST_F(SdlOutput, SilentStreamRestsUntilWokenForAFlushOrForPlay) {
  PlatformOutput backend(std::chrono::hours(1)); // only a wake ends a rest here
  Opened paused = open_stream(backend, [](DeviceChange) {}, true);
  ASSERT_TRUE(paused.stream);
  ASSERT_TRUE(test::wait_for_fills(*paused.counters, [&] { return paused.counters->fills >= 1; },
                                   10s));
  // A second stream that plays is the clock: 20 of its buffers are 20 turns of SDL's loop.
  Opened clock = open_stream(backend);
  ASSERT_TRUE(clock.stream);
  ASSERT_TRUE(test::wait_for_fills(*clock.counters, [&] { return clock.counters->fills >= 20; },
                                   10s));
  EXPECT_EQ(paused.counters->fills, 1u);

  // A flush while paused: the queued audio is dropped as soon as the stream is woken.
  std::vector<float> samples(2 * 4800, 0.5f);
  paused.ring.write(samples);
  paused.counters->flush_until = samples.size();
  paused.stream->wake();
  ASSERT_TRUE(test::wait_for_fills(
      *paused.counters, [&] { return paused.counters->consumed == samples.size(); }, 10s));

  // Play: the callback takes from the ring again at once. The ring is filled, so that it
  // still holds audio when the silence below is set: a callback that ran dry rests as soon
  // as it sees the silence, possibly after it has counted, and no later fill would come.
  std::vector<float> playing(paused.ring.free_space() / 2 * 2, 0.25f);
  ASSERT_GT(playing.size(), 2 * samples.size());
  paused.ring.write(playing);
  paused.control->silence = false;
  paused.stream->wake();
  ASSERT_TRUE(test::wait_for_fills(
      *paused.counters, [&] { return paused.counters->consumed >= 2 * samples.size(); }, 10s));

  // Closing a resting stream ends its rest instead of waiting for it.
  // The fills are counted before the silence is set: the first callback that sees it
  // fades out and rests, and that callback must count.
  const std::uint32_t fills = paused.counters->fills;
  paused.control->silence = true;
  ASSERT_TRUE(test::wait_for_fills(
      *paused.counters, [&] { return paused.counters->fills >= fills + 1; }, 10s));
  paused.stream.reset();
}

TEST_F(SdlOutput, ForwardedRemovalRaisesTheStreamsDeviceEvent) {
  PlatformOutput backend;
  std::atomic<int> lost{0};
  Opened opened = open_stream(backend, [&](DeviceChange change) {
    if (change == DeviceChange::Lost) ++lost;
  });
  ASSERT_TRUE(opened.stream);
  // SDL numbers its open devices from a small integer on; one of them is this stream.
  for (std::uint32_t id = 0; id < 64; ++id)
    forward_device_removed(id);
  EXPECT_EQ(lost, 1);
  opened.stream.reset();
  for (std::uint32_t id = 0; id < 64; ++id)
    forward_device_removed(id);
  EXPECT_EQ(lost, 1);
}

TEST(SdlOutputUnavailable, BothOperationsReportWhySdlCouldNotStart) {
  const base::testing::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  PlatformOutput backend;
  auto config = backend.default_config();
  ASSERT_FALSE(config);
  EXPECT_FALSE(config.error().empty());
  auto [producer, consumer] = make_ring(16);
  OutputSource source(std::move(consumer), std::make_shared<OutputCounters>(),
                      std::make_shared<engine::SharedControl>(), 48000, 2);
  auto stream = backend.open(48000, 2, std::move(source), [](DeviceChange) {});
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), config.error());
}

} // namespace
} // namespace tembro_audio::output::platform
