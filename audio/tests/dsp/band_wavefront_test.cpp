#include "dsp/band_wavefront.hpp"

#include <tembro_audio/equalizer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tembro_audio::dsp {
namespace {

using wavefront::Lanes;

// The two widths the equalizer picks from. The wide one, with fused multiply-adds, only
// runs where the processor has AVX2 and FMA.
__attribute__((target("avx2"))) double run_wide(std::size_t bands, const float* in, float* out,
                                                std::size_t frames, Lanes& lanes) {
  return wavefront::run_bands<wavefront::V4, true>(bands, in, 2, out, 2, frames, lanes);
}

double run_narrow(std::size_t bands, const float* in, float* out, std::size_t frames,
                  Lanes& lanes) {
  return wavefront::run_bands<wavefront::V2, false>(bands, in, 2, out, 2, frames, lanes);
}

using Run = double (*)(std::size_t, const float*, float*, std::size_t, Lanes&);

struct Width {
  const char* name;
  Run run;
  bool fused;
};

std::vector<Width> widths() {
  std::vector<Width> all = {{"two doubles", run_narrow, false}};
  if (wavefront::fused()) all.push_back({"four doubles, fused", run_wide, true});
  return all;
}

struct Result {
  std::vector<float> out;
  Lanes lanes;
  double smallest;              // of every output
  double smallest_at_chunk_end; // of the outputs a chunk's end leaves in the history
};

// Whether frame f's output stays in a band's history at the end of a 32-frame chunk of
// a block of `frames` frames: the last two frames of a chunk, and of the block.
bool left_at_chunk_end(std::size_t f, std::size_t frames) {
  return f % 32 >= 30 || f + 2 >= frames;
}

// Band after band, sample by sample, on each of the two channels; each band's terms in
// order, or in the fused form.
Result by_sample(std::size_t bands, const std::vector<float>& in, Lanes lanes, bool fused = false) {
  const std::size_t frames = in.size() / 2;
  Result r{std::vector<float>(in.size()), lanes, std::numeric_limits<double>::max(),
           std::numeric_limits<double>::max()};
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t f = 0; f < frames; ++f) {
      double x = in[2 * f + c];
      for (std::size_t b = 0; b < bands; ++b) {
        const std::size_t l = 2 * b + c;
        Lanes& s = r.lanes;
        double y;
        if (fused) {
          wavefront::band_output<true>(y, s.b0[l], s.b1[l], s.b2[l], s.a1[l], s.a2[l], x, s.x1[l],
                                       s.x2[l], s.y1[l], s.y2[l]);
        } else {
          y = (s.b0[l] * x + s.b1[l] * s.x1[l] + s.b2[l] * s.x2[l] - s.a2[l] * s.y2[l]) -
              s.a1[l] * s.y1[l];
        }
        s.x2[l] = s.x1[l];
        s.x1[l] = x;
        s.y2[l] = s.y1[l];
        s.y1[l] = y;
        r.smallest = std::min(r.smallest, std::abs(y));
        if (left_at_chunk_end(f, frames))
          r.smallest_at_chunk_end = std::min(r.smallest_at_chunk_end, std::abs(y));
        x = y;
      }
      r.out[2 * f + c] = static_cast<float>(x);
    }
  }
  // What the block leaves in the history, outputs from before it included when it is
  // shorter than two frames.
  for (std::size_t l = 0; l < 2 * bands; ++l) {
    for (const double y : {r.lanes.y1[l], r.lanes.y2[l]}) {
      r.smallest = std::min(r.smallest, std::abs(y));
      r.smallest_at_chunk_end = std::min(r.smallest_at_chunk_end, std::abs(y));
    }
  }
  return r;
}

TEST(BandWavefront, EveryBandCountAndLengthMatchesTheBandsSampleBySample) {
  // Lengths shorter than the ramp in and out of the wavefront included (one frame, two,
  // fewer than twice the bands), from a history that is not zero, both vector widths.
  const std::size_t lengths[] = {1, 2, 3, 7, 19, 64, 301};
  for (std::size_t bands = 1; bands <= wavefront::kMaxBands; ++bands) {
    for (const std::size_t frames : lengths) {
      SCOPED_TRACE(testing::Message() << bands << " bands, " << frames << " frames");
      Lanes lanes{};
      for (std::size_t b = 0; b < wavefront::kMaxBands; ++b) {
        const Biquad q = Biquad::for_band(b, -7.0 + 1.5 * static_cast<double>(b), 44100);
        for (std::size_t c = 0; c < 2; ++c) {
          const std::size_t l = 2 * b + c;
          lanes.b0[l] = q.b0;
          lanes.b1[l] = q.b1;
          lanes.b2[l] = q.b2;
          lanes.a1[l] = q.a1;
          lanes.a2[l] = q.a2;
          lanes.x1[l] = 0.01 * static_cast<double>(l + 1);
          lanes.x2[l] = -0.02 * static_cast<double>(l);
          lanes.y1[l] = 0.03 * static_cast<double>(l % 3);
          lanes.y2[l] = -0.01 * static_cast<double>(l % 4);
        }
      }
      std::vector<float> in(2 * frames);
      for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.4 * std::sin(0.37 * static_cast<double>(i)) + 0.1);
      const Result plain = by_sample(bands, in, lanes);

      for (const Width& width : widths()) {
        SCOPED_TRACE(width.name);
        const Result expected = by_sample(bands, in, lanes, width.fused);
        Lanes got = lanes;
        std::vector<float> out(in.size());
        const double smallest = width.run(bands, in.data(), out.data(), frames, got);
        EXPECT_EQ(out, expected.out);
        // It looks at every output a chunk's end leaves in the history, and maybe others.
        EXPECT_GE(smallest, expected.smallest);
        EXPECT_LE(smallest, expected.smallest_at_chunk_end);
        for (std::size_t l = 0; l < 2 * bands; ++l) {
          SCOPED_TRACE(l);
          EXPECT_EQ(got.x1[l], expected.lanes.x1[l]);
          EXPECT_EQ(got.x2[l], expected.lanes.x2[l]);
          EXPECT_EQ(got.y1[l], expected.lanes.y1[l]);
          EXPECT_EQ(got.y2[l], expected.lanes.y2[l]);
          // The fused form is the same filter, rounded once a step where the plain one
          // rounds twice: far below what the output's floats can tell apart.
          EXPECT_NEAR(got.y1[l], plain.lanes.y1[l], 1e-10);
          EXPECT_NEAR(got.y2[l], plain.lanes.y2[l], 1e-10);
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
          SCOPED_TRACE(i);
          // At most a unit in the last place of the output apart.
          EXPECT_TRUE(out[i] == plain.out[i] ||
                      std::nextafter(out[i], plain.out[i]) == plain.out[i]);
        }
      }
    }
  }
}

TEST(BandWavefront, AZeroOutputLeftInTheHistoryAtAChunksEndIsSeen) {
  // One band's output is 0 at one frame and no other output of the block is small: the
  // bands before it pass the input on, it takes the difference of its last two inputs
  // (two equal samples in a row), the bands after it add half their last output. Where
  // that frame ends a chunk or the block, the smallest magnitude the run reports is 0,
  // whichever band it is and wherever the block's steps stand.
  constexpr std::size_t kFrames = 150;
  for (std::size_t bands = 1; bands <= wavefront::kMaxBands; ++bands) {
    for (std::size_t zero_band = 0; zero_band < bands; ++zero_band) {
      Lanes lanes{};
      for (std::size_t b = 0; b < wavefront::kMaxBands; ++b) {
        for (std::size_t c = 0; c < 2; ++c) {
          const std::size_t l = 2 * b + c;
          lanes.b0[l] = 1.0;
          if (b == zero_band) lanes.b1[l] = -1.0;
          if (b > zero_band) lanes.a1[l] = -0.5;
          lanes.x1[l] = 0.3;
          lanes.y1[l] = 0.1;
        }
      }
      for (std::size_t frame = 1; frame < kFrames; ++frame) {
        SCOPED_TRACE(testing::Message() << bands << " bands, the zero from band " << zero_band
                                        << " at frame " << frame);
        std::vector<float> in(2 * kFrames);
        for (std::size_t f = 0; f < kFrames; ++f) {
          for (std::size_t c = 0; c < 2; ++c)
            in[2 * f + c] =
                static_cast<float>(0.5 + 0.2 * std::sin(0.7 * static_cast<double>(f + c)));
        }
        in[2 * frame] = in[2 * (frame - 1)];
        in[2 * frame + 1] = in[2 * (frame - 1) + 1];
        for (const Width& width : widths()) {
          SCOPED_TRACE(width.name);
          const Result expected = by_sample(bands, in, lanes, width.fused);
          ASSERT_EQ(expected.smallest, 0.0);
          Lanes got = lanes;
          std::vector<float> out(in.size());
          const double smallest = width.run(bands, in.data(), out.data(), kFrames, got);
          EXPECT_EQ(out, expected.out);
          if (left_at_chunk_end(frame, kFrames)) {
            EXPECT_EQ(smallest, 0.0);
          }
        }
      }
    }
  }
}

} // namespace
} // namespace tembro_audio::dsp
