#include <tembro_audio/equalizer.hpp>

#include "dsp/band_wavefront.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace tembro_audio::dsp {
namespace {

std::array<float, kBandCount> one_band(std::size_t band, float gain) {
  std::array<float, kBandCount> gains{};
  gains[band] = gain;
  return gains;
}

std::vector<float> stereo_sine(double frequency, std::uint32_t rate, std::size_t frames,
                               double amplitude = 0.25) {
  std::vector<float> samples(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto v =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * f / rate));
    samples[2 * f] = v;
    samples[2 * f + 1] = v;
  }
  return samples;
}

double channel_rms(const std::vector<float>& samples, std::size_t first_frame) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = first_frame * 2; i < samples.size(); i += 2, ++n)
    sum += samples[i] * samples[i];
  return std::sqrt(sum / n);
}

// |H(e^jw)| of a biquad at angular frequency w (radians per sample).
double magnitude(const Biquad& q, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2));
}

TEST(Biquad, BandsHaveTheirGainAtTheirFrequencyAndNoneFarAway) {
  // A peaking band lifts its own frequency by exactly its gain and leaves DC and the
  // top of the band alone; the shelves lift everything beyond their corner.
  constexpr double kRate = 48000;
  constexpr double kPi = std::numbers::pi;
  for (const double gain : {6.0, -8.0, 10.0}) {
    SCOPED_TRACE(gain);
    const double linear = std::pow(10.0, gain / 20.0);
    for (std::size_t band = 1; band + 1 < kBandCount; ++band) {
      SCOPED_TRACE(band);
      const Biquad q = Biquad::for_band(band, gain, static_cast<std::uint32_t>(kRate));
      const double w = 2 * kPi * kBandFrequencies[band] / kRate;
      EXPECT_NEAR(magnitude(q, w), linear, 1e-9);
      EXPECT_NEAR(magnitude(q, 0.0), 1.0, 1e-9);
      EXPECT_NEAR(magnitude(q, kPi), 1.0, 1e-9);
    }
    const Biquad low = Biquad::for_band(0, gain, static_cast<std::uint32_t>(kRate));
    EXPECT_NEAR(magnitude(low, 0.0), linear, 1e-9);
    EXPECT_NEAR(magnitude(low, kPi), 1.0, 1e-9);
    const Biquad high = Biquad::for_band(kBandCount - 1, gain, static_cast<std::uint32_t>(kRate));
    EXPECT_NEAR(magnitude(high, kPi), linear, 1e-9);
    EXPECT_NEAR(magnitude(high, 0.0), 1.0, 1e-9);
  }
}

TEST(Biquad, IdentityCases) {
  struct Case {
    const char* name;
    std::size_t band;
    double gain;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"zero gain", 3, 0.0, 48000},
      {"16 kHz band at exactly half of 32 kHz", 9, 10.0, 32000},
      {"16 kHz band above half of 22.05 kHz", 9, -10.0, 22050},
      {"no sample rate", 4, 5.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Biquad q = Biquad::for_band(c.band, c.gain, c.rate);
    EXPECT_EQ(q.b0, 1.0);
    EXPECT_EQ(q.b1, 0.0);
    EXPECT_EQ(q.b2, 0.0);
    EXPECT_EQ(q.a1, 0.0);
    EXPECT_EQ(q.a2, 0.0);
  }
}

TEST(Equalizer, SetClampsAndZeroesNonFiniteTargets) {
  Equalizer eq(2, 48000);
  eq.set({15.0f, -12.0f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), 3.0f, 0, 0, 0, 0, 0});
  EXPECT_EQ(eq.target_gains()[0], 10.0);
  EXPECT_EQ(eq.target_gains()[1], -10.0);
  EXPECT_EQ(eq.target_gains()[2], 0.0);
  EXPECT_EQ(eq.target_gains()[3], 0.0);
  EXPECT_EQ(eq.target_gains()[4], 3.0);
  EXPECT_FALSE(eq.flat());
  // The gains in effect only move while processing.
  EXPECT_EQ(eq.current_gains()[4], 0.0);
}

TEST(Equalizer, GainGlidesToItsTargetAndSnapsOnceClose) {
  // The rule: per 32-frame chunk the gain moves the fraction h = 1 - exp(-32 / (10 ms *
  // rate)) of the way to its target, and snaps to it once less than 0.005 dB away. From
  // 0 to 6 dB the distance after n chunks is 6 (1 - h)^n.
  constexpr double kTarget = 6.0;
  constexpr double kSnap = 0.005;
  const double h = 1.0 - std::exp(-32.0 / (0.01 * 48000));
  const int expected_chunks =
      static_cast<int>(std::ceil(std::log(kSnap / kTarget) / std::log(1.0 - h)));

  Equalizer eq(2, 48000);
  eq.set(one_band(5, static_cast<float>(kTarget)));
  std::vector<float> chunk(32 * 2, 0.1f);
  eq.process(chunk);
  EXPECT_NEAR(eq.current_gains()[5], kTarget * h, 1e-12);
  int chunks = 1;
  while (eq.current_gains()[5] != kTarget && chunks < 1000) {
    EXPECT_GE(kTarget - eq.current_gains()[5], kSnap);
    eq.process(chunk);
    ++chunks;
  }
  EXPECT_EQ(chunks, expected_chunks);
  EXPECT_EQ(eq.current_gains()[5], kTarget);
}

TEST(Equalizer, BoostedBandRaisesItsFrequencyAndLeavesOthers) {
  Equalizer eq(2, 48000);
  eq.set(one_band(5, 6.0f));
  eq.reset();
  std::vector<float> at_band = stereo_sine(1000, 48000, 48000);
  std::vector<float> far_away = stereo_sine(16000, 48000, 48000);
  const double before_band = channel_rms(at_band, 4800);
  const double before_far = channel_rms(far_away, 4800);
  eq.process(at_band);
  eq.reset();
  eq.process(far_away);
  EXPECT_NEAR(channel_rms(at_band, 4800) / before_band, std::pow(10.0, 6.0 / 20.0), 0.01);
  EXPECT_NEAR(channel_rms(far_away, 4800) / before_far, 1.0, 0.01);
}

enum class Form { Plain, AsTheEqualizer };

// The chain sample by sample in direct form I, each band's output feeding the next, with
// each band's terms in order (plain), or in the form the equalizer takes on this
// processor: what it must give to the bit however it orders the work across bands and
// channels.
std::vector<float> chain_by_sample(const std::vector<float>& input, std::size_t channels,
                                   std::uint32_t rate, const std::array<float, kBandCount>& gains,
                                   Form form) {
  const bool fused = form == Form::AsTheEqualizer && wavefront::fused();
  struct History {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::vector<std::array<History, kBandCount>> history(channels);
  std::vector<float> output(input.size());
  const std::size_t frames = input.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      double x = input[f * channels + c];
      for (std::size_t b = 0; b < kBandCount; ++b) {
        const Biquad q = Biquad::for_band(b, gains[b], rate);
        History& h = history[c][b];
        double y;
        if (fused) {
          wavefront::band_output<true>(y, q.b0, q.b1, q.b2, q.a1, q.a2, x, h.x1, h.x2, h.y1, h.y2);
        } else {
          y = (q.b0 * x + q.b1 * h.x1 + q.b2 * h.x2 - q.a2 * h.y2) - q.a1 * h.y1;
        }
        h = History{x, h.x1, y, h.y1};
        x = y;
      }
      output[f * channels + c] = static_cast<float>(x);
    }
  }
  return output;
}

TEST(Equalizer, SettledChainMatchesTheBandsAppliedSampleBySample) {
  struct Case {
    const char* name;
    std::size_t channels;
    std::array<float, kBandCount> gains;
  };
  // Even and odd counts of filtering bands, bands at 0 dB between them, and channel counts
  // that leave a channel without a partner.
  const Case cases[] = {
      {"eight bands, stereo", 2, {4, 3, 2, 0, -1, 0, 1, 2, 3, 4}},
      {"seven bands, stereo", 2, {4, 3, 2, 0, -1, 0, 1, 2, 3, 0}},
      {"one band, stereo", 2, {0, 0, 0, 0, 0, 6, 0, 0, 0, 0}},
      {"all ten bands, three channels", 3, {-5, 4, -3, 2, -1, 1, -2, 3, -4, 5}},
      {"three bands, mono", 1, {0, 8, 0, 0, -6, 0, 0, 0, 2, 0}},
  };
  constexpr std::uint32_t kRate = 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tones across the bands, different on each channel, over a length that ends inside a
    // chunk.
    const std::size_t frames = 4 * 4410 + 13;
    std::vector<float> input(frames * c.channels);
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t ch = 0; ch < c.channels; ++ch) {
        const double t = static_cast<double>(f) / kRate;
        input[f * c.channels + ch] = static_cast<float>(
            0.2 * std::sin(2 * std::numbers::pi * (40 + 30 * ch) * t) +
            0.1 * std::sin(2 * std::numbers::pi * (900 + 100 * ch) * t) +
            0.05 * std::sin(2 * std::numbers::pi * 7000 * t));
      }
    }
    Equalizer eq(c.channels, kRate);
    eq.set(c.gains);
    eq.reset();
    std::vector<float> processed = input;
    eq.process(processed);
    const std::vector<float> expected =
        chain_by_sample(input, c.channels, kRate, c.gains, Form::AsTheEqualizer);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
      differing += processed[i] != expected[i];
    EXPECT_EQ(differing, 0u);
    // The fused form rounds differently: never by more than a unit in the last place of
    // the output, and seldom by that.
    const std::vector<float> plain =
        chain_by_sample(input, c.channels, kRate, c.gains, Form::Plain);
    std::size_t apart = 0;
    std::size_t far_apart = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      apart += processed[i] != plain[i];
      far_apart += processed[i] != plain[i] && std::nextafter(processed[i], plain[i]) != plain[i];
    }
    EXPECT_EQ(far_apart, 0u);
    EXPECT_LT(apart, plain.size() / 100);
  }
}

enum class Calls { PerSlice, PerChunk };

// Processes `samples` in slices of the given frame counts, taken in turn until it ends:
// one call per slice, or one per 32-frame chunk of each slice (the chunks a call takes
// its slice in, from the slice's start).
std::vector<float> in_slices(Equalizer& eq, std::vector<float> samples,
                             const std::vector<std::size_t>& slices,
                             Calls calls = Calls::PerSlice) {
  const std::size_t channels = eq.channels();
  std::size_t at = 0;
  for (std::size_t i = 0; at < samples.size(); ++i) {
    const std::size_t n = std::min(slices[i % slices.size()] * channels, samples.size() - at);
    const std::size_t piece = calls == Calls::PerSlice ? n : 32 * channels;
    for (std::size_t done = 0; done < n; done += piece)
      eq.process(std::span<float>(samples).subspan(at + done, std::min(piece, n - done)));
    at += n;
  }
  return samples;
}

TEST(Equalizer, SliceLengthsDoNotChangeTheOutput) {
  // Long slices go through the bands side by side over the whole slice; short ones chunk
  // by chunk. Both must give what the slice's chunks give one call at a time, to the bit,
  // also where history falls below the floor that is flushed to 0 after each chunk (a
  // fade into silence), where the input itself is that small, and across samples that
  // are not finite.
  struct Signal {
    const char* name;
    double (*at)(std::size_t frame, std::size_t channel);
  };
  const Signal signals[] = {
      {"tones",
       [](std::size_t f, std::size_t c) {
         return 0.3 * std::sin(0.013 * static_cast<double>(f) + static_cast<double>(c)) +
                0.1 * std::sin(0.9 * static_cast<double>(f));
       }},
      {"fade into silence",
       [](std::size_t f, std::size_t c) {
         return f < 6000 ? 0.5 * std::sin(0.05 * static_cast<double>(f + c)) *
                               std::exp(-0.002 * static_cast<double>(f))
                         : 0.0;
       }},
      {"input below the floor",
       [](std::size_t f, std::size_t c) {
         return f % 3000 < 1000 ? 1e-33 * static_cast<double>(1 + (f + c) % 5)
                                : 0.2 * std::sin(0.02 * static_cast<double>(f));
       }},
      {"not finite now and then",
       [](std::size_t f, std::size_t c) {
         if (f % 1999 == 7) return std::numeric_limits<double>::quiet_NaN();
         if (f % 2503 == 11 + c) return std::numeric_limits<double>::infinity();
         return 0.25 * std::cos(0.031 * static_cast<double>(f));
       }},
  };
  const std::vector<std::vector<std::size_t>> slicings = {
      {4800}, {100, 4096, 1, 777, 5000, 129}, {20000}};
  const std::array<float, kBandCount> gains = {4, 3, 2, 0, -1, 0, 1, 2, 3, 4};
  for (const std::size_t channels : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    for (const Signal& signal : signals) {
      SCOPED_TRACE(testing::Message() << signal.name << ", " << channels << " channels");
      std::vector<float> input(40000 * channels);
      for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(signal.at(i / channels, i % channels));
      for (const std::vector<std::size_t>& slices : slicings) {
        SCOPED_TRACE(slices.front());
        Equalizer reference(channels, 48000);
        reference.set(gains);
        reference.reset();
        const std::vector<float> expected = in_slices(reference, input, slices, Calls::PerChunk);
        Equalizer eq(channels, 48000);
        eq.set(gains);
        eq.reset();
        const std::vector<float> got = in_slices(eq, input, slices);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
          differing += std::memcmp(&got[i], &expected[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u);
      }
    }
  }
}

TEST(Equalizer, ChangeOfGainsBetweenLongSlicesMatchesShortSlices) {
  // A glide runs chunk by chunk; once it has arrived the long slices go side by side
  // again, from the history the glide left, bands that went to 0 dB included.
  const std::vector<std::array<float, kBandCount>> steps = {
      {4, 3, 2, 0, -1, 0, 1, 2, 3, 4},
      {0, 3, 0, 5, -1, 0, 0, 2, 0, 4},
      {6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {},
      {-3, 2, -1, 0, 4, 1, 0, 0, -6, 2},
  };
  std::vector<float> tone = stereo_sine(440, 48000, 9000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] += static_cast<float>(0.1 * std::sin(0.7 * static_cast<double>(i)));
  Equalizer short_slices(2, 48000);
  Equalizer long_slices(2, 48000);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    short_slices.set(steps[i]);
    long_slices.set(steps[i]);
    const std::vector<float> expected = in_slices(short_slices, tone, {4800}, Calls::PerChunk);
    const std::vector<float> got = in_slices(long_slices, tone, {4800});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(long_slices.flat(), short_slices.flat());
  }
}

TEST(Equalizer, ResetAppliesTargetsAtOnceAndFlatWhenAllZero) {
  Equalizer eq(2, 48000);
  eq.set(one_band(2, -4.0f));
  eq.reset();
  EXPECT_EQ(eq.current_gains()[2], -4.0);
  EXPECT_FALSE(eq.flat());
  eq.set({});
  eq.reset();
  EXPECT_TRUE(eq.flat());
}

TEST(Equalizer, ReturnToZeroGlidesAndGoesFlatOnlyOnceSettled) {
  Equalizer eq(2, 48000);
  eq.set(one_band(1, 8.0f));
  eq.reset();
  std::vector<float> tone = stereo_sine(63, 48000, 4800);
  eq.process(tone);
  eq.set({});
  std::vector<float> next = stereo_sine(63, 48000, 32);
  const std::vector<float> input = next;
  eq.process(next);
  // Still filtering: the first chunk after the change is not the dry signal.
  EXPECT_FALSE(eq.flat());
  EXPECT_NE(next, input);
  std::vector<float> silence(2 * 48000, 0.0f);
  eq.process(silence);
  EXPECT_TRUE(eq.flat());
}

TEST(Equalizer, NonFiniteSamplesBecomeZero) {
  for (bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "filtering");
    Equalizer eq(2, 48000);
    if (!flat) {
      eq.set(one_band(4, 3.0f));
      eq.reset();
    }
    std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(), 0.0f,
                                  std::numeric_limits<float>::infinity(), 0.0f};
    eq.process(samples);
    for (float s : samples)
      EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(samples[0], 0.0f);
  }
}

TEST(Equalizer, TrailingPartialFrameIsLeftUnfiltered) {
  Equalizer eq(2, 48000);
  eq.set(one_band(5, 10.0f));
  eq.reset();
  std::vector<float> samples = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  eq.process(samples);
  EXPECT_EQ(samples[4], 0.5f);
  EXPECT_NE(samples[0], 0.5f);
}

TEST(Equalizer, ConfigureKeepsGainsAndResizesHistory) {
  Equalizer eq(2, 48000);
  eq.set(one_band(9, 6.0f));
  eq.configure(1, 22050);
  eq.reset();
  EXPECT_EQ(eq.channels(), 1u);
  EXPECT_EQ(eq.current_gains()[9], 6.0);
  // At 22.05 kHz the 16 kHz shelf lies above half the rate.
  EXPECT_EQ(eq.filters()[9].b0, 1.0);
  std::vector<float> mono = {0.25f, 0.25f, 0.25f};
  eq.process(mono);
  EXPECT_FLOAT_EQ(mono[2], 0.25f);
}

} // namespace
} // namespace tembro_audio::dsp
