#include <tembro_audio/equalizer.hpp>

#include "dsp/band_wavefront.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

namespace tembro_audio::dsp {
namespace {

// The wavefront lines its look for values below the floor up with these chunks.
constexpr std::size_t kChunkFrames = wavefront::kChunkFrames;
constexpr double kGlideSeconds = 0.01;
constexpr double kSnapDb = 0.005;
constexpr double kSettledDifference = 1e-7;
constexpr double kDenormalFloor = 1e-30;

double clamp_gain(float gain) {
  if (!std::isfinite(gain)) return 0.0;
  return std::clamp(static_cast<double>(gain), -10.0, 10.0);
}

double finite_or_zero(float sample) {
  return std::isfinite(sample) ? static_cast<double>(sample) : 0.0;
}

// Whether no sample is a NaN or an infinity; on the bit patterns, so that the compiler
// turns it into vector code.
bool all_finite(std::span<const float> samples) {
  constexpr std::uint32_t kInfinity = 0x7f800000;
  std::uint32_t odd = 0;
  for (const float sample : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    odd |= static_cast<std::uint32_t>((bits & 0x7fffffff) >= kInfinity);
  }
  return odd == 0;
}

} // namespace

Biquad Biquad::for_band(std::size_t band, double gain_db, std::uint32_t sample_rate) {
  const double omega = 2.0 * std::numbers::pi * kBandFrequencies[band] / sample_rate;
  if (!std::isfinite(omega) || omega >= std::numbers::pi || gain_db == 0.0) return Biquad{};
  const double a = std::pow(10.0, gain_db / 40.0);
  const double sin_w = std::sin(omega);
  const double cos_w = std::cos(omega);
  Biquad q;
  if (band == 0 || band == kBandCount - 1) {
    const double s = 2.0 * std::sqrt(a) * (sin_w / std::numbers::sqrt2);
    if (band == 0) {
      const double a0 = (a + 1) + (a - 1) * cos_w + s;
      q.b0 = a * ((a + 1) - (a - 1) * cos_w + s) / a0;
      q.b1 = 2 * a * ((a - 1) - (a + 1) * cos_w) / a0;
      q.b2 = a * ((a + 1) - (a - 1) * cos_w - s) / a0;
      q.a1 = -2 * ((a - 1) + (a + 1) * cos_w) / a0;
      q.a2 = ((a + 1) + (a - 1) * cos_w - s) / a0;
    } else {
      const double a0 = (a + 1) - (a - 1) * cos_w + s;
      q.b0 = a * ((a + 1) + (a - 1) * cos_w + s) / a0;
      q.b1 = -2 * a * ((a - 1) + (a + 1) * cos_w) / a0;
      q.b2 = a * ((a + 1) + (a - 1) * cos_w - s) / a0;
      q.a1 = 2 * ((a - 1) - (a + 1) * cos_w) / a0;
      q.a2 = ((a + 1) - (a - 1) * cos_w - s) / a0;
    }
    return q;
  }
  // A fixed 2.828, as the band width was tuned with it.
  const double alpha = sin_w / 2.828;
  const double a0 = 1 + alpha / a;
  q.b0 = (1 + alpha * a) / a0;
  q.b1 = -2 * cos_w / a0;
  q.b2 = (1 - alpha * a) / a0;
  q.a1 = q.b1;
  q.a2 = (1 - alpha / a) / a0;
  return q;
}

Equalizer::Equalizer(std::size_t channels, std::uint32_t sample_rate)
    : states_(channels), channels_(channels), sample_rate_(sample_rate) {
  work_.reserve(kChunkFrames * channels_);
}

void Equalizer::set(const std::array<float, kBandCount>& gains_db) {
  bool any_gain = false;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    target_gains_[b] = clamp_gain(gains_db[b]);
    any_gain = any_gain || target_gains_[b] != 0.0;
  }
  if (flat_ && any_gain) {
    clear_history();
    flat_ = false;
  }
}

void Equalizer::reset() {
  clear_history();
  current_gains_ = target_gains_;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    filters_[b] = Biquad::for_band(b, current_gains_[b], sample_rate_);
  }
  flat_ =
      std::all_of(target_gains_.begin(), target_gains_.end(), [](double g) { return g == 0.0; });
}

void Equalizer::configure(std::size_t channels, std::uint32_t sample_rate) {
  states_.resize(channels);
  channels_ = channels;
  sample_rate_ = sample_rate;
  work_.reserve(kChunkFrames * channels_);
}

void Equalizer::process(std::span<float> samples) {
  if (channels_ == 0) return;
  if (flat_) {
    // Every chunk would only clear the samples that are not finite, and stay flat: one
    // scan over the whole block finds whether there are any.
    if (!all_finite(samples)) {
      for (float& sample : samples) {
        if (!std::isfinite(sample)) sample = 0.0f;
      }
    }
    return;
  }
  if (filter_block(samples)) return;
  const std::size_t chunk_samples = kChunkFrames * channels_;
  const std::size_t filtered_channels = std::min(channels_, states_.size());
  for (std::size_t start = 0; start < samples.size(); start += chunk_samples) {
    const std::size_t length = std::min(chunk_samples, samples.size() - start);
    float* chunk = samples.data() + start;
    if (flat_) {
      for (std::size_t i = 0; i < length; ++i) {
        if (!std::isfinite(chunk[i])) chunk[i] = 0.0f;
      }
      continue;
    }
    const std::size_t frames = length / channels_;
    if (frames == 0) continue;
    glide(frames);
    filter_frames(chunk, frames, filtered_channels);
    flush_denormals();
    if (settled()) flat_ = true;
  }
}

void Equalizer::glide(std::size_t frames) {
  // Once every band is at its target, as for nearly every chunk, there is nothing to move.
  if (current_gains_ == target_gains_) return;
  const double h = 1.0 - std::exp(-static_cast<double>(frames) / (kGlideSeconds * sample_rate_));
  for (std::size_t b = 0; b < kBandCount; ++b) {
    double& gain = current_gains_[b];
    const double target = target_gains_[b];
    if (gain == target) continue;
    gain += (target - gain) * h;
    if (std::abs(target - gain) < kSnapDb) gain = target;
    filters_[b] = Biquad::for_band(b, gain, sample_rate_);
  }
}

namespace {

using Pair = double __attribute__((vector_size(16)));

bool identity(const Biquad& q) {
  return q.b0 == 1.0 && q.b1 == 0.0 && q.b2 == 0.0 && q.a1 == 0.0 && q.a2 == 0.0;
}

// One band on two channels side by side, in one vector register each.
struct PairBand {
  PairBand(const Biquad& q, const double (&l)[4], const double (&r)[4])
      : b0{q.b0, q.b0}, b1{q.b1, q.b1}, b2{q.b2, q.b2}, a1{q.a1, q.a1}, a2{q.a2, q.a2},
        x1{l[0], r[0]}, x2{l[1], r[1]}, y1{l[2], r[2]}, y2{l[3], r[3]} {}

  template <bool Fused> void step(double* x) {
    const Pair in = {x[0], x[1]};
    Pair y;
    wavefront::band_output<Fused>(y, b0, b1, b2, a1, a2, in, x1, x2, y1, y2);
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    x[0] = y[0];
    x[1] = y[1];
  }

  Pair b0, b1, b2, a1, a2;
  Pair x1, x2, y1, y2;
};

// The bands filtered side by side in one pass over a chunk: two filled the core best
// (three or four spill the bands' state out of the registers).
constexpr std::size_t kFusedBands = 2;

} // namespace

namespace {

// The wavefront for a pair of channels, in the widest vectors the processor has: four
// doubles (two bands of both channels) with fused multiply-adds where it has AVX2 and
// FMA, else two (one band) with plain ones. Each gives what the chunks give on the same
// processor, to the bit. The compiler is not let fuse anything itself (no "fma" target):
// only the written fused steps are.
__attribute__((target("avx2"))) double pair_wide(std::size_t bands, const float* in,
                                                 std::size_t in_stride, float* out,
                                                 std::size_t out_stride, std::size_t frames,
                                                 wavefront::Lanes& lanes) {
  return wavefront::run_bands<wavefront::V4, true>(bands, in, in_stride, out, out_stride, frames,
                                                   lanes);
}

double pair_narrow(std::size_t bands, const float* in, std::size_t in_stride, float* out,
                   std::size_t out_stride, std::size_t frames, wavefront::Lanes& lanes) {
  return wavefront::run_bands<wavefront::V2, false>(bands, in, in_stride, out, out_stride, frames,
                                                    lanes);
}

// The bit pattern of the smallest float at or above the floor: a float is below the floor
// exactly when its magnitude's pattern is below this one's.
std::uint32_t floor_bits() {
  static const std::uint32_t bits = [] {
    float floor = static_cast<float>(kDenormalFloor);
    if (static_cast<double>(floor) < kDenormalFloor) floor = std::nextafter(floor, 1.0f);
    std::uint32_t pattern;
    std::memcpy(&pattern, &floor, sizeof pattern);
    return pattern;
  }();
  return bits;
}

// Copies the samples (the input kept for a second run) and tells whether every one is
// finite and none is below the floor of the history without being 0: the samples the
// bands can take as they are. One pass for both, on the bit patterns, so that the
// compiler turns it into vector code.
[[gnu::always_inline]] inline bool copy_plain(const float* samples, std::size_t count, float* copy,
                                              std::uint32_t floor) {
  constexpr std::uint32_t kInfinity = 0x7f800000;
  std::uint32_t odd = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    std::memcpy(copy + i, &bits, sizeof bits);
    const std::uint32_t magnitude = bits & 0x7fffffff;
    // Below the floor but not 0 is 1 <= magnitude < floor.
    odd |= static_cast<std::uint32_t>(magnitude - 1 < floor - 1) |
           static_cast<std::uint32_t>(magnitude >= kInfinity);
  }
  return odd == 0;
}

// In the widest vectors the processor has.
__attribute__((target("avx2"))) bool copy_plain_wide(const float* samples, std::size_t count,
                                                     float* copy) {
  return copy_plain(samples, count, copy, floor_bits());
}

bool copy_plain_narrow(const float* samples, std::size_t count, float* copy) {
  return copy_plain(samples, count, copy, floor_bits());
}

// Shorter blocks go chunk by chunk: the wavefront's ramp in and out would cost more than
// it saves.
constexpr std::size_t kBlockMinFrames = 4 * kChunkFrames;

} // namespace

bool Equalizer::filter_block(std::span<float> samples) {
  // Only at rest: every gain at its target (so the filters stay as they are for the whole
  // block) and some target not 0 (so the settling check cannot end the filtering inside
  // it). Then the chunks differ only in the flush of tiny history values, which changes
  // nothing unless some value in the block is below the floor: such a block (the tail
  // of a fade into silence, or silence itself) runs again chunk by chunk.
  if (current_gains_ != target_gains_) return false;
  if (std::all_of(target_gains_.begin(), target_gains_.end(), [](double g) { return g == 0.0; }))
    return false;
  const std::size_t stride = channels_;
  const std::size_t frames = samples.size() / stride;
  const std::size_t filtered_channels = std::min(channels_, states_.size());
  if (frames < kBlockMinFrames || filtered_channels == 0) return false;
  std::array<std::size_t, kBandCount> active{};
  std::size_t active_count = 0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    if (!identity(filters_[b])) active[active_count++] = b;
  }
  if (active_count == 0) return false;

  // A block with a sample that is not finite or is below the floor goes chunk by chunk.
  input_.resize(frames * stride);
  const bool plain = wavefront::fused()
                         ? copy_plain_wide(samples.data(), input_.size(), input_.data())
                         : copy_plain_narrow(samples.data(), input_.size(), input_.data());
  if (!plain) return false;
  saved_states_ = states_;

  double smallest = std::numeric_limits<double>::max();
  std::size_t c = 0;
  for (; c + 1 < filtered_channels; c += 2) {
    wavefront::Lanes lanes;
    const std::size_t padded = active_count + active_count % 2;
    for (std::size_t i = 0; i < padded; ++i) {
      const Biquad q = i < active_count ? filters_[active[i]] : Biquad{};
      for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t lane = 2 * i + side;
        const BandState s = i < active_count ? states_[c + side][active[i]] : BandState{};
        lanes.b0[lane] = q.b0;
        lanes.b1[lane] = q.b1;
        lanes.b2[lane] = q.b2;
        lanes.a1[lane] = q.a1;
        lanes.a2[lane] = q.a2;
        lanes.x1[lane] = s.x1;
        lanes.x2[lane] = s.x2;
        lanes.y1[lane] = s.y1;
        lanes.y2[lane] = s.y2;
      }
    }
    const float* in = input_.data() + c;
    float* out = samples.data() + c;
    const double least = wavefront::fused()
                             ? pair_wide(active_count, in, stride, out, stride, frames, lanes)
                             : pair_narrow(active_count, in, stride, out, stride, frames, lanes);
    smallest = std::min(smallest, least);
    for (std::size_t i = 0; i < active_count; ++i) {
      for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t lane = 2 * i + side;
        states_[c + side][active[i]] =
            BandState{lanes.x1[lane], lanes.x2[lane], lanes.y1[lane], lanes.y2[lane]};
      }
    }
  }
  for (; c < filtered_channels; ++c) {
    // A channel without a partner: band by band over the block, in a copy of its own so
    // that the input stays for a second run.
    lone_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f)
      lone_[f] = input_[f * stride + c];
    const auto bands = [&]<bool Fused>() {
      for (std::size_t i = 0; i < active_count; ++i) {
        const Biquad& q = filters_[active[i]];
        BandState s = states_[c][active[i]];
        for (double& x : lone_) {
          double y;
          wavefront::band_output<Fused>(y, q.b0, q.b1, q.b2, q.a1, q.a2, x, s.x1, s.x2, s.y1, s.y2);
          s = BandState{x, s.x1, y, s.y1};
          x = y;
          smallest = std::min(smallest, std::abs(y));
        }
        states_[c][active[i]] = s;
      }
    };
    if (wavefront::fused()) {
      bands.template operator()<true>();
    } else {
      bands.template operator()<false>();
    }
    for (std::size_t f = 0; f < frames; ++f)
      samples[f * stride + c] = static_cast<float>(lone_[f]);
  }

  if (smallest < kDenormalFloor) {
    // Some history may have been flushed on the way: the chunks must run one by one, on
    // the input as it came.
    states_ = saved_states_;
    std::copy(input_.begin(), input_.end(), samples.begin());
    return false;
  }

  // An identity band saw the signal as the next filtering band saw it, or as the last
  // one left it.
  const std::size_t last_active = active[active_count - 1];
  for (std::size_t b = 0; b < kBandCount; ++b) {
    if (!identity(filters_[b])) continue;
    std::size_t next = b + 1;
    while (next < kBandCount && identity(filters_[next]))
      ++next;
    for (std::size_t ch = 0; ch < filtered_channels; ++ch) {
      const BandState& from = states_[ch][next < kBandCount ? next : last_active];
      const double last = next < kBandCount ? from.x1 : from.y1;
      const double before = next < kBandCount ? from.x2 : from.y2;
      states_[ch][b] = BandState{last, before, last, before};
    }
  }
  return true;
}

void Equalizer::filter_frames(float* samples, std::size_t frames, std::size_t filtered_channels) {
  // Direct form I in f64, each band's output feeding the next. The work runs two bands at a
  // time over the whole chunk, so that their coefficients and history stay in registers,
  // and two channels share a vector register. Every sample still sees exactly the
  // operations of a sample-by-sample pass. An identity band (0 dB, or above half the
  // rate) leaves the signal as it is, so only its history moves.
  const std::size_t stride = channels_;
  work_.resize(frames * stride);
  for (std::size_t i = 0; i < frames * stride; ++i)
    work_[i] = finite_or_zero(samples[i]);
  std::array<std::size_t, kBandCount> active{};
  std::size_t active_count = 0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    if (!identity(filters_[b])) active[active_count++] = b;
  }

  const auto history = [](const BandState& s, double(&out)[4]) {
    out[0] = s.x1;
    out[1] = s.x2;
    out[2] = s.y1;
    out[3] = s.y2;
  };
  const auto store = [](const PairBand& p, BandState& l, BandState& r) {
    l = BandState{p.x1[0], p.x2[0], p.y1[0], p.y2[0]};
    r = BandState{p.x1[1], p.x2[1], p.y1[1], p.y2[1]};
  };

  const auto load = [&](std::size_t c, std::size_t band) {
    double l[4], r[4];
    history(states_[c][band], l);
    history(states_[c + 1][band], r);
    return PairBand(filters_[band], l, r);
  };
  const auto bands = [&]<bool Fused>() {
    std::size_t c = 0;
    for (; c + 1 < filtered_channels; c += 2) {
      double* base = work_.data() + c;
      // Several bands in one pass: each output waits on its own band's last one, so the
      // bands' chains run side by side, where one band alone leaves the core waiting on
      // each. A band still sees the signal as the band before it left it.
      const auto fused = [&]<std::size_t... G>(std::size_t first, std::index_sequence<G...>) {
        PairBand group[] = {load(c, active[first + G])...};
        for (std::size_t f = 0; f < frames; ++f)
          (group[G].template step<Fused>(base + f * stride), ...);
        (store(group[G], states_[c][active[first + G]], states_[c + 1][active[first + G]]), ...);
      };
      std::size_t i = 0;
      for (; i + kFusedBands <= active_count; i += kFusedBands)
        fused(i, std::make_index_sequence<kFusedBands>{});
      for (; i < active_count; ++i)
        fused(i, std::make_index_sequence<1>{});
    }
    for (; c < filtered_channels; ++c) {
      for (std::size_t i = 0; i < active_count; ++i) {
        const Biquad& q = filters_[active[i]];
        BandState s = states_[c][active[i]];
        double* x = work_.data() + c;
        for (std::size_t f = 0; f < frames; ++f, x += stride) {
          double y;
          wavefront::band_output<Fused>(y, q.b0, q.b1, q.b2, q.a1, q.a2, x[0], s.x1, s.x2, s.y1,
                                        s.y2);
          s = BandState{x[0], s.x1, y, s.y1};
          x[0] = y;
        }
        states_[c][active[i]] = s;
      }
    }
  };
  if (wavefront::fused()) {
    bands.template operator()<true>();
  } else {
    bands.template operator()<false>();
  }

  // An identity band saw the signal as the next filtering band saw it, or as it leaves
  // the chain when none follows.
  for (std::size_t b = 0; b < kBandCount; ++b) {
    if (!identity(filters_[b])) continue;
    std::size_t next = b + 1;
    while (next < kBandCount && identity(filters_[next]))
      ++next;
    for (std::size_t ch = 0; ch < filtered_channels; ++ch) {
      BandState& s = states_[ch][b];
      double last;
      double before;
      if (next < kBandCount) {
        last = states_[ch][next].x1;
        before = states_[ch][next].x2;
      } else {
        last = work_[(frames - 1) * stride + ch];
        before = frames >= 2 ? work_[(frames - 2) * stride + ch] : 0.0;
      }
      if (frames < 2) before = s.x1;
      s = BandState{last, before, last, before};
    }
  }

  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t ch = 0; ch < filtered_channels; ++ch) {
      samples[f * stride + ch] = static_cast<float>(work_[f * stride + ch]);
    }
  }
}

void Equalizer::flush_denormals() {
  for (ChannelState& state : states_) {
    for (BandState& s : state) {
      for (double* v : {&s.x1, &s.x2, &s.y1, &s.y2}) {
        if (std::abs(*v) < kDenormalFloor) *v = 0.0;
      }
    }
  }
}

bool Equalizer::settled() const {
  for (std::size_t b = 0; b < kBandCount; ++b) {
    if (current_gains_[b] != target_gains_[b] || target_gains_[b] != 0.0) return false;
  }
  for (const ChannelState& state : states_) {
    for (const BandState& s : state) {
      if (std::abs(s.x1 - s.y1) >= kSettledDifference) return false;
      if (std::abs(s.x2 - s.y2) >= kSettledDifference) return false;
    }
  }
  return true;
}

void Equalizer::clear_history() {
  std::fill(states_.begin(), states_.end(), ChannelState{});
}

} // namespace tembro_audio::dsp
