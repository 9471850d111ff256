/*
 * Drives Resampler through its whole cycle: create, push blocks of interleaved samples, then drain
 * with a flush to get the tail. The helpers build an impulse, feed it in blocks and find where it
 * comes out, so the tests can check length, alignment, reset, tone and channel order. Lengths are
 * counted in frames and multiplied by the channel count wherever a sample vector is sized or
 * indexed.
 */
#include <tembro_audio/resampler.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tembro_audio::decoder {
namespace {

std::vector<float> impulse_at(std::size_t frames, std::size_t at, std::size_t channels) {
  std::vector<float> samples(frames * channels, 0.0f);
  for (std::size_t c = 0; c < channels; ++c)
    samples[at * channels + c] = 1.0f;
  return samples;
}

// Looks at the first channel only. The strict comparison keeps the earliest frame on a tie, and an
// empty or silent signal gives 0.
std::size_t peak_frame(const std::vector<float>& samples, std::size_t channels) {
  std::size_t best = 0;
  for (std::size_t f = 0; f < samples.size() / channels; ++f) {
    if (std::abs(samples[f * channels]) > std::abs(samples[best * channels])) best = f;
  }
  return best;
}

// Feeds `input` in blocks of `block` frames, then flushes; returns everything produced.
std::vector<float> run(Resampler& r, const std::vector<float>& input, std::size_t block) {
  std::vector<float> out;
  // A step is a whole number of frames, so no push splits one. The block must not be zero, or the
  // loop would never advance.
  const std::size_t step = block * r.source_channels();
  for (std::size_t i = 0; i < input.size(); i += step) {
    const std::size_t n = std::min(step, input.size() - i);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(r.push(std::span<const float>(input).subspan(i, n), out));
  }
  EXPECT_TRUE(r.drain(out, Flush::Yes));
  return out;
}

TEST(Resampler, EqualRatesOnlyRemix) {
  auto r = Resampler::create(1, 48000, 48000, 2);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_converter());
  std::vector<float> out;
  ASSERT_TRUE(r->push(std::vector<float>{0.25f, -0.5f}, out));
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));
  // With no converter there is no tail to flush, so the four samples already in out stay the only
  // ones.
  ASSERT_TRUE(r->drain(out, Flush::Yes));
  EXPECT_EQ(out.size(), 4u);
}

struct LengthCase {
  std::uint32_t from;
  std::uint32_t to;
  std::size_t frames;
  std::size_t block;
  std::size_t expected;
};

// The expected count follows from frames x to / from: 500 x 48000 / 44100 is 544.2, giving 544,
// and a single frame from 22050 to 48000 gives 2.
TEST(Resampler, FlushGivesExactlyTheExpectedLength) {
  const LengthCase cases[] = {
      {44100, 48000, 44100, 1152, 48000},
      {44100, 48000, 500, 1152, 544}, // less than one chunk: the flush emits the tail
      {48000, 44100, 48000, 4096, 44100},
      {22050, 48000, 1, 1, 2},
      {96000, 44100, 9601, 333, 4410},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.frames << " frames");
    auto r = Resampler::create(2, c.from, c.to, 2);
    ASSERT_TRUE(r);
    std::vector<float> input(c.frames * 2, 0.1f);
    const std::vector<float> out = run(*r, input, c.block);
    EXPECT_EQ(out.size(), c.expected * 2);
  }
}

TEST(Resampler, OutputIsAlignedWithTheFirstInputFrame) {
  auto r = Resampler::create(2, 44100, 48000, 2);
  ASSERT_TRUE(r);
  const std::vector<float> out = run(*r, impulse_at(4410, 1000, 2), 1152);
  EXPECT_EQ(peak_frame(out, 2), 1088u); // 1000 x 48000 / 44100
}

TEST(Resampler, ResetStartsAlignedAgain) {
  auto r = Resampler::create(2, 44100, 48000, 2);
  ASSERT_TRUE(r);
  std::vector<float> ignored;
  // Pushed without a drain, so the resampler is in mid-stream when it is reset. Anything surviving
  // the reset would change the length or move the peak checked below.
  ASSERT_TRUE(r->push(std::vector<float>(2 * 3000, 0.3f), ignored));
  r->reset();
  EXPECT_EQ(r->frames_in(), 0u);
  EXPECT_EQ(r->frames_out(), 0u);
  const std::vector<float> out = run(*r, impulse_at(4410, 1000, 2), 1024);
  EXPECT_EQ(out.size(), 4800u * 2);
  EXPECT_EQ(peak_frame(out, 2), 1088u);
}

TEST(Resampler, ConvertsTheToneAndRemixesFirst) {
  auto r = Resampler::create(1, 44100, 48000, 2);
  ASSERT_TRUE(r);
  std::vector<float> mono(44100);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100.0));
  }
  const std::vector<float> out = run(*r, mono, 1152);
  ASSERT_EQ(out.size(), 48000u * 2);
  // One cycle of 1 kHz at 48 kHz is 48 frames; both channels carry it.
  const float expected =
      static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * 24000 / 48000.0));
  // Frame 24000 is 500 whole cycles in, where the sine crosses zero; 12 frames later is a quarter
  // cycle, its crest of 0.5.
  EXPECT_NEAR(out[2 * 24000 + 12 * 2], 0.5f, 0.01f);
  EXPECT_NEAR(out[2 * 24000], expected, 0.01f);
  EXPECT_EQ(out[2 * 24000 + 12 * 2], out[2 * 24000 + 12 * 2 + 1]);
}

TEST(Resampler, EveryChannelKeepsItsOwnSignal) {
  // The converter works on one buffer per channel: each channel's level must come out
  // in its own place, for the stereo case and for any other count.
  for (const std::size_t channels : {std::size_t{2}, std::size_t{3}, std::size_t{6}}) {
    SCOPED_TRACE(channels);
    auto r = Resampler::create(channels, 48000, 44100, static_cast<std::uint16_t>(channels));
    ASSERT_TRUE(r);
    // Each channel holds a constant level, 0.1 for the first, 0.2 for the second and so on, so a
    // swapped channel shows up as a wrong level.
    std::vector<float> input(9600 * channels);
    for (std::size_t i = 0; i < input.size(); ++i)
      input[i] = 0.1f * static_cast<float>(i % channels + 1);
    const std::vector<float> out = run(*r, input, 777);
    ASSERT_EQ(out.size(), 8820u * channels);
    // Frame 4410 is the middle of the 8820 produced, well away from the ends, where the filter
    // meets the signal's abrupt start and stop.
    for (std::size_t c = 0; c < channels; ++c)
      EXPECT_NEAR(out[4410 * channels + c], 0.1f * static_cast<float>(c + 1), 1e-4f);
  }
}

TEST(Resampler, ZeroRateIsUnsupported) {
  auto r = Resampler::create(2, 0, 48000, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AudioError::UnsupportedFormat);
}

} // namespace
} // namespace tembro_audio::decoder
