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
};

Opened open_stream(
    PlatformOutput& backend, DeviceEventCallback callback = [](DeviceChange) {}) {
  auto [producer, consumer] = make_ring(48000);
  auto counters = std::make_shared<OutputCounters>();
  auto control = std::make_shared<engine::SharedControl>();
  control->silence = false;
  OutputSource source(std::move(consumer), counters, control, 48000, 2);
  auto stream = backend.open(48000, 2, std::move(source), std::move(callback));
  EXPECT_TRUE(stream) << stream.error();
  return {stream ? std::move(*stream) : nullptr, std::move(producer), counters};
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
