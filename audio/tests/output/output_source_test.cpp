/*
 * Tests the path from the sample ring to the device buffer: the producer half queues samples,
 * OutputSource takes them out with fades, gain and clamping applied, and write_output converts
 * them to the device's sample type. The tests call fill directly, so nothing depends on a device
 * or a second thread. Test and source share the counters and the control block; a test sets
 * silence, mute or a flush mark there and reads back what was consumed. Those counts are in
 * samples, not frames. A fade lasts 240 frames at 48 kHz, and many expected values rest on that.
 */
#include <tembro_audio/output.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tembro_audio::output {
namespace {

using engine::SharedControl;

// A source over a fresh ring, with the producer half kept for the test.
struct Rig {
  // The counters and the control have default initialisers, so they exist before this body hands
  // them to the source. Silence is cleared first, so that the source is built ready to play.
  explicit Rig(std::uint32_t rate = 48000, std::size_t channels = 2, std::size_t capacity = 1 << 16)
      : channels(channels) {
    auto [p, c] = make_ring(capacity);
    producer = std::move(p);
    control->silence = false;
    // The source needs the consumer half, which exists only after make_ring has run, hence the
    // optional that is filled here.
    source.emplace(std::move(c), counters, control, rate, channels);
  }
  // Takes frames and gives every channel the same value. The running total is in samples, the unit
  // of flush_until, so a test can use it directly as a flush mark. Writing through the producer
  // instead leaves the total behind.
  void push(std::size_t frames, float value) {
    std::vector<float> samples(frames * channels, value);
    producer.write(samples);
    pushed += samples.size();
  }
  std::vector<float> fill(std::size_t frames) {
    // -9 lies outside full scale, so a sample that fill leaves untouched stands out.
    std::vector<float> out(frames * channels, -9.0f);
    source->fill(out);
    return out;
  }

  std::size_t channels;
  std::uint64_t pushed = 0;
  RingProducer producer;
  std::shared_ptr<OutputCounters> counters = std::make_shared<OutputCounters>();
  std::shared_ptr<SharedControl> control = std::make_shared<SharedControl>();
  std::optional<OutputSource> source;
};

TEST(SampleRing, WrapsAroundAndCountsFreeSpace) {
  auto [producer, consumer] = make_ring(10);
  const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8};
  producer.write(a);
  EXPECT_EQ(producer.free_space(), 2u);
  std::vector<float> out(6);
  consumer.pop(out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // Two samples are still queued and five more make seven. The write runs past the capacity of 10,
  // since 8 + 5 = 13, and so has to continue at the front.
  producer.write(std::vector<float>{9, 10, 11, 12, 13});
  EXPECT_EQ(consumer.available(), 7u);
  // Skipping drops the 7 and the 8, the oldest samples, just as popping them would.
  consumer.skip(2);
  std::vector<float> rest(5);
  consumer.pop(rest);
  EXPECT_EQ(rest, (std::vector<float>{9, 10, 11, 12, 13}));
  EXPECT_EQ(producer.queued(), 0u);
}

TEST(OutputSource, NewStreamFadesInOverFiveMilliseconds) {
  Rig rig(48000);
  rig.push(480, 0.5f);
  const std::vector<float> out = rig.fill(480);
  const float step = 1.0f / 240.0f;
  EXPECT_FLOAT_EQ(out[0], 0.5f * step);
  // The second sample has the same level as the first because the ramp moves once per frame, not
  // once per sample.
  EXPECT_FLOAT_EQ(out[1], 0.5f * step);
  // Frame 238 plays at 239/240 of 0.5, about 0.498.
  EXPECT_LT(out[2 * 238], 0.499f);
  EXPECT_NEAR(out[2 * 239], 0.5f, 1e-5f); // full level after 240 frames
  EXPECT_FLOAT_EQ(out[2 * 479], 0.5f);
  EXPECT_EQ(rig.counters->consumed, 960u);
}

TEST(OutputSource, UnderrunPlaysSilenceAndFadesInAgain) {
  Rig rig(48000);
  rig.push(300, 0.5f);
  // 300 frames are queued and 400 asked for, so the last 100 are silence.
  std::vector<float> out = rig.fill(400);
  EXPECT_EQ(out[2 * 299], 0.5f);
  EXPECT_EQ(out[2 * 300], 0.0f);
  EXPECT_EQ(out[2 * 399 + 1], 0.0f);
  rig.push(10, 0.5f);
  out = rig.fill(10);
  // The underrun sets the ramp back to 0, so the new audio begins at its first step, 1/240.
  EXPECT_FLOAT_EQ(out[0], 0.5f / 240.0f);
  EXPECT_EQ(rig.counters->consumed, 620u);
  // The 100 frames the ring could not give are counted; so is every fill.
  EXPECT_EQ(rig.counters->underrun, 200u);
  EXPECT_EQ(rig.counters->fills, 2u);
}

TEST(OutputSource, SilenceAskedForIsNoUnderrun) {
  Rig rig(48000);
  rig.control->silence = true;
  rig.fill(100);
  EXPECT_EQ(rig.counters->underrun, 0u);
}

TEST(OutputSource, TrailingPartialFrameIsSilence) {
  Rig rig(48000, 2);
  rig.push(8, 0.5f);
  // Five samples are two stereo frames and a half. Only the four that make whole frames leave the
  // ring; taking a fifth would swap left and right from then on.
  std::vector<float> out(5, -9.0f);
  rig.source->fill(out);
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_EQ(rig.counters->consumed, 4u);
}

TEST(OutputSource, PauseKeepsQueuedAudioAndResumeFadesIn) {
  Rig rig(48000);
  for (std::size_t i = 0; i < 1000; ++i) {
    // Each frame carries its own index as its value, so the output tells which frame was played.
    const float v = static_cast<float>(i) / 1000.0f;
    rig.producer.write(std::vector<float>{v, v});
  }
  rig.fill(500);
  rig.control->silence = true;
  const std::vector<float> fading = rig.fill(300);
  // The fade-out still plays queued audio for 240 frames, then silence takes nothing.
  EXPECT_GT(fading[2 * 100], 0.0f);
  EXPECT_EQ(fading[2 * 250], 0.0f);
  // The ramp is summed in floats, so it may take a frame more than 240 to reach 0.
  const std::uint64_t consumed = rig.counters->consumed;
  EXPECT_GE(consumed, 2u * (500 + 240));
  EXPECT_LE(consumed, 2u * (500 + 241));
  // Once the fade-out is over, even a long fill takes nothing from the ring.
  rig.fill(10000);
  EXPECT_EQ(rig.counters->consumed, consumed);
  rig.control->silence = false;
  const std::vector<float> resumed = rig.fill(1);
  // If 740 frames were consumed, the next one holds 0.74 and plays at the first ramp step,
  // 0.74/240. Any other value means that audio was lost or repeated during the pause.
  const float next = static_cast<float>(consumed / 2) / 1000.0f;
  EXPECT_FLOAT_EQ(resumed[0], next / 240.0f);
}

// Resting means a fill would change nothing: the stream may then hold its callback back.
TEST(OutputSource, RestsOnlyOnceSilentFadedOutAndFlushed) {
  Rig rig(48000);
  rig.push(2000, 0.5f);
  rig.fill(500);
  EXPECT_FALSE(rig.source->resting()) << "playing";
  rig.control->silence = true;
  EXPECT_FALSE(rig.source->resting()) << "the fade-out has not played yet";
  rig.fill(100);
  EXPECT_FALSE(rig.source->resting()) << "halfway through the fade-out";
  // 100 + 200 frames go past the 240 of the fade-out.
  rig.fill(200);
  EXPECT_TRUE(rig.source->resting());
  rig.counters->flush_until = rig.pushed;
  EXPECT_FALSE(rig.source->resting()) << "queued audio waits to be dropped";
  // One frame is enough: at zero level the whole queue up to the mark is dropped at once, not
  // played out.
  rig.fill(1);
  EXPECT_TRUE(rig.source->resting());
  rig.control->silence = false;
  EXPECT_FALSE(rig.source->resting()) << "resumed";
}

TEST(OutputSource, FlushWhilePausedDropsQueuedAudioSilently) {
  Rig rig(48000);
  rig.push(2000, 0.5f);
  rig.control->silence = true; // already faded: the ramp starts at 0
  // The mark is a position in the stream, counted in samples since its start like consumed, not a
  // number of samples to drop.
  rig.counters->flush_until = rig.pushed;
  const std::vector<float> out = rig.fill(16);
  for (float s : out)
    EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(rig.counters->consumed, rig.pushed);
  EXPECT_EQ(rig.producer.queued(), 0u);
}

TEST(OutputSource, FlushWhilePlayingFadesOutThenPlaysTheNewAudio) {
  Rig rig(48000);
  rig.push(1000, 0.5f);
  rig.fill(300);
  rig.counters->flush_until = rig.pushed;
  // The new audio is negative, so its sign shows where the old audio ends.
  rig.push(500, -0.25f);
  const std::vector<float> out = rig.fill(600);
  EXPECT_GT(out[0], 0.0f); // the old audio fades out over about 240 frames
  std::size_t first_new = 0;
  while (first_new < 600 && out[2 * first_new] >= 0.0f)
    ++first_new;
  EXPECT_GE(first_new, 240u);
  EXPECT_LE(first_new, 242u);
  EXPECT_FLOAT_EQ(out[2 * first_new], -0.25f / 240.0f); // then the new audio fades in
  // If the new audio begins at frame 240, 360 of its 500 frames fit in this buffer, enough to
  // finish the fade-in. The other 140 frames, 280 samples, stay queued.
  EXPECT_FLOAT_EQ(out[2 * 599], -0.25f);
  // Everything before the mark went, played or dropped; the new audio plays from its start.
  EXPECT_EQ(rig.counters->consumed, rig.pushed - 2 * (500 - (600 - first_new)));
}

TEST(OutputSource, MuteGlidesToSilenceInsteadOfCutting) {
  Rig rig(48000);
  rig.push(48000, 0.5f);
  // This gets past the fade-in, so that the values below show the mute alone.
  rig.fill(1000);
  rig.control->muted = true;
  const std::vector<float> out = rig.fill(4800);
  // A 10 ms time constant: about 37 % after 480 frames, nearly nothing after 100 ms.
  EXPECT_GT(out[0], 0.49f);
  EXPECT_NEAR(out[2 * 479], 0.5f * std::exp(-1.0f), 0.005f);
  // 4800 frames are ten time constants: 0.5 x e^-10 is about 0.00002.
  EXPECT_LT(out[2 * 4799], 1e-4f);
}

TEST(OutputSource, GainStartsAtTheVolumeOfTheMomentItOpens) {
  auto [producer, consumer] = make_ring(4096);
  auto control = std::make_shared<SharedControl>();
  // The volume has to be set before the source is built, which is why Rig is not used here. A gain
  // gliding down from 1 with the 10 ms constant would still be near 0.34 at the last frame.
  control->volume = 0.25f;
  control->silence = false;
  auto counters = std::make_shared<OutputCounters>();
  OutputSource source(std::move(consumer), counters, control, 48000, 2);
  producer.write(std::vector<float>(2 * 1000, 1.0f));
  std::vector<float> out(2 * 1000);
  source.fill(out);
  EXPECT_FLOAT_EQ(out[2 * 999], 0.25f);
}

TEST(OutputSource, SamplesAreClampedToFullScale) {
  Rig rig(48000);
  rig.push(300, 3.0f);
  const std::vector<float> out = rig.fill(300);
  EXPECT_EQ(out[2 * 299], 1.0f);
}

// Playing at a settled volume takes whole runs of frames at a time: across the ring's
// wrap, up to an underrun in the middle of a buffer, and back to a fade-in after it.
TEST(OutputSource, SettledPlaybackKeepsEverySampleInOrderAcrossTheWrap) {
  Rig rig(48000, 2, 1000);
  rig.push(400, 0.25f); // through the fade-in
  rig.fill(400);
  for (int round = 0; round < 20; ++round) {
    rig.push(200, 0.25f);
    rig.fill(200);
  }
  std::vector<float> ramp(2 * 300);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<float>(i) / 300.0f - 0.5f;
  // A lone sample over full scale among values within it, so clamping must work inside a run. The
  // end of the ramp, up to about 1.5, is clamped as well.
  ramp[7] = 4.0f;
  // 8800 samples leave the position at 800 of 1000, so 200 samples fit before the wrap and 400
  // come after it.
  rig.producer.write(ramp); // wraps: 8800 samples went in before, in a ring of 1000
  rig.pushed += ramp.size();
  // 350 frames against 300 queued: the run has to stop at the last real frame, and 50 frames, 100
  // samples, count as underrun.
  const std::vector<float> out = rig.fill(350);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ASSERT_EQ(out[i], std::clamp(ramp[i], -1.0f, 1.0f)) << i;
  EXPECT_EQ(out[ramp.size()], 0.0f) << "the ring ran dry: silence";
  EXPECT_EQ(rig.counters->consumed, rig.pushed);
  EXPECT_EQ(rig.counters->underrun, 2u * 50);
  rig.push(10, 0.5f);
  EXPECT_FLOAT_EQ(rig.fill(1)[0], 0.5f / 240.0f) << "a fresh fade-in after the underrun";
}

TEST(WriteOutput, FillsLargeBuffersInScratchSizedChunks) {
  Rig stereo(48000, 2);
  // The source moves into the callback state, but the rig still holds the producer and the shared
  // counters, so it can go on feeding and watching it.
  platform::CallbackState state(std::move(*stereo.source));
  EXPECT_EQ(state.scratch_size(), 8192u);
  stereo.push(5000, 0.5f);
  std::vector<float> buffer(10000, -9.0f);
  // 10000 samples go over the scratch size, so they need two passes, 8192 and then 1808. The two
  // samples checked below come from one pass each.
  platform::write_output(state, platform::SampleFormat::F32, buffer.data(), buffer.size());
  EXPECT_EQ(stereo.counters->consumed, 10000u);
  EXPECT_EQ(buffer[8190], 0.5f);
  EXPECT_EQ(buffer[9999], 0.5f);

  Rig six(48000, 6);
  platform::CallbackState six_state(std::move(*six.source));
  // 8190 is 1365 x 6, the largest multiple of six within 8192, so a chunk never splits a frame.
  EXPECT_EQ(six_state.scratch_size(), 8190u);
}

TEST(WriteOutput, ConvertsToEverySampleType) {
  struct Case {
    const char* name;
    platform::SampleFormat format;
    float input;
    std::int64_t expected;
  };
  using F = platform::SampleFormat;
  // Signed types stop at their largest value for +1, and unsigned ones are shifted so that silence
  // sits in the middle. -0.99999 x 32768 is about -32767.7 and must become -32767: the fraction is
  // cut off, not rounded.
  const Case cases[] = {
      {"i16 +1", F::I16, 1.0f, 32767},
      {"i16 -1", F::I16, -1.0f, -32768},
      {"i16 0.5", F::I16, 0.5f, 16384},
      {"i16 toward zero", F::I16, -0.99999f, -32767},
      {"u16 0", F::U16, 0.0f, 32768},
      {"u16 -1", F::U16, -1.0f, 0},
      {"u8 -1", F::U8, -1.0f, 0},
      {"u8 0", F::U8, 0.0f, 128},
      {"u8 +1", F::U8, 1.0f, 255},
      {"i32 +1", F::I32, 1.0f, 2147483647},
      {"i32 -1", F::I32, -1.0f, -2147483648LL},
      {"i32 0.5", F::I32, 0.5f, 1073741824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(48000, 1);
    rig.control->silence = false;
    // A full ramp first, so that the checked sample plays at full level.
    rig.push(240, 0.0f);
    rig.fill(240);
    rig.push(1, c.input);
    platform::CallbackState state(std::move(*rig.source));
    unsigned char buffer[8] = {};
    platform::write_output(state, c.format, buffer, 1);
    std::int64_t value = 0;
    switch (c.format) {
    case F::I16:
      value = *reinterpret_cast<std::int16_t*>(buffer);
      break;
    case F::U16:
      value = *reinterpret_cast<std::uint16_t*>(buffer);
      break;
    case F::I32:
      value = *reinterpret_cast<std::int32_t*>(buffer);
      break;
    case F::U8:
      value = buffer[0];
      break;
    default:
      break;
    }
    EXPECT_EQ(value, c.expected);
  }
}

TEST(WriteOutput, WidensToDoubleExactly) {
  Rig rig(48000, 1);
  rig.push(240, 0.0f);
  rig.fill(240);
  rig.push(1, 0.3f);
  platform::CallbackState state(std::move(*rig.source));
  double out = 0;
  platform::write_output(state, platform::SampleFormat::F64, &out, 1);
  // The expected value is the float 0.3f widened, not the double 0.3, which differs from it.
  // Equality also requires a gain of exactly 1 after the ramp.
  EXPECT_EQ(out, static_cast<double>(0.3f));
}

} // namespace
} // namespace tembro_audio::output
