#include <tembro_audio/engine.hpp>

#include "audio_fixtures.hpp"
#include "fake_output.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tembro_audio::engine {
namespace {

using namespace std::chrono_literals;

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
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static test::TempDir* dir_;
  std::shared_ptr<test::FakeDevice> device = std::make_shared<test::FakeDevice>();
};
test::TempDir* AudioHandleTest::dir_ = nullptr;

TEST_F(AudioHandleTest, PlaysOnItsThreadAndReportsThePosition) {
  auto spawned = AudioHandle::spawn(test::make_fake_backend(device), EngineConfig{});
  ASSERT_TRUE(spawned);
  AudioHandle& handle = spawned->handle;
  EXPECT_TRUE(spawned->shared->control->silence);
  handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.25, true});
  EXPECT_EQ(spawned->events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 1.0}));
  EXPECT_DOUBLE_EQ(handle.position(), 0.25);

  // The test is the device: it takes samples as the engine keeps the ring filled.
  std::shared_ptr<test::FakeStream> stream;
  for (auto deadline = base::Clock::now() + 10s; !stream && base::Clock::now() < deadline;) {
    stream = device->open_stream();
  }
  ASSERT_TRUE(stream);
  for (auto deadline = base::Clock::now() + 10s;
       handle.position() < 0.35 && base::Clock::now() < deadline;) {
    stream->fill(480);
  }
  EXPECT_GE(handle.position(), 0.35);
  EXPECT_LT(handle.position(), 1.0);
}

TEST_F(AudioHandleTest, DropReturnsOnlyAfterTheEngineReleasedTheOutput) {
  std::shared_ptr<test::FakeStream> stream;
  {
    auto spawned = AudioHandle::spawn(test::make_fake_backend(device), EngineConfig{});
    ASSERT_TRUE(spawned);
    spawned->handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.0, true});
    ASSERT_EQ(spawned->events.recv_timeout(10s), EngineEvent(EngineEvent::Loaded{1, 1.0}));
    for (auto deadline = base::Clock::now() + 10s; !stream && base::Clock::now() < deadline;) {
      stream = device->open_stream();
    }
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->released());
  }
  EXPECT_TRUE(stream->released());
}

TEST_F(AudioHandleTest, CommandsAfterShutdownAreDroppedButPauseStillSilences) {
  auto spawned = AudioHandle::spawn(test::make_fake_backend(device), EngineConfig{});
  ASSERT_TRUE(spawned);
  spawned->handle.shutdown();
  spawned->shared->control->silence = false;
  spawned->handle.send(EngineCommand::Pause{});
  spawned->handle.send(EngineCommand::Load{*dir_ / "tone.flac", 1, 0.0, true});
  EXPECT_EQ(spawned->events.recv_timeout(100ms).error(), base::RecvTimeoutError::Closed);
  EXPECT_EQ(device->open_calls(), 0u);
}

} // namespace
} // namespace tembro_audio::engine
