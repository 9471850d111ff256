// Two songs of the library played in a row by the player through the real engine and
// SDL's disk driver, checked in the samples the device wrote.
#include <tembro/player/player.hpp>

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using Cx = Player::Cx;
namespace audio_test = tembro_audio::test;

constexpr std::uint32_t kDeviceRate = 48000; // what the disk driver runs at

std::span<const float> seconds(std::span<const float> samples, double from, double to) {
  const auto first = static_cast<std::size_t>(from * kDeviceRate) * 2;
  const auto last = std::min(static_cast<std::size_t>(to * kDeviceRate) * 2, samples.size());
  return samples.subspan(first, last > first ? last - first : 0);
}

class EndToEnd : public PlayerFixture {};

TEST_F(EndToEnd, TwoLibrarySongsPlayOneAfterTheOther) {
  const std::filesystem::path capture = dir_ / "capture.raw";
  const audio_test::DiskAudio disk(capture);
  ASSERT_TRUE(audio_test::make_tone(dir_ / "low.flac", {.frequency = 440, .seconds = 0.5}));
  ASSERT_TRUE(audio_test::make_tone(dir_ / "high.flac", {.frequency = 880, .seconds = 0.5}));
  const LibrarySong low = add_song(dir_ / "low.flac");
  const LibrarySong high = add_song(dir_ / "high.flac");

  start({.output = Options::Output::SdlDisk});
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  act([&](Player& p, Cx& cx) { p.play_category_result({low.ref(), high.ref()}, low.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(low.ref()); }));
  // The end of the queue: the second song stays current, paused at its start.
  ASSERT_TRUE(wait([&] { return is_current(high.ref()) && !player().playing(); }));

  EXPECT_EQ(sent<EngineCommand::Load>().size(), 2u);
  EXPECT_TRUE(events_of<PlayerEvent::TrackFailed>().empty());
  EXPECT_EQ(player().queue().history, (std::vector<SongRef>{low.ref()}));

  release(); // closes the device, which flushes its file
  // The driver runs on the wall clock; a loaded machine leaves underrun gaps, which are
  // closed before the samples are read.
  const std::vector<float> audible = audio_test::close_gaps(audio_test::read_f32(capture), 2).samples;
  const double played = static_cast<double>(audible.size()) / 2 / kDeviceRate;
  EXPECT_GT(played, 0.98);
  EXPECT_NEAR(audio_test::zero_crossing_frequency(seconds(audible, 0.1, 0.4), 2, kDeviceRate), 440,
              5);
  EXPECT_NEAR(audio_test::zero_crossing_frequency(seconds(audible, played - 0.4, played - 0.1), 2,
                                                  kDeviceRate),
              880, 5);
}

} // namespace
} // namespace tembro::player::test
