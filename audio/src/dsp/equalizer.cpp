#include <tembro_audio/equalizer.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tembro_audio::dsp {
namespace {

constexpr std::size_t kChunkFrames = 32;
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
    : states_(channels), channels_(channels), sample_rate_(sample_rate) {}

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
}

void Equalizer::process(std::span<float> samples) {
  if (channels_ == 0) return;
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

void Equalizer::filter_frames(float* samples, std::size_t frames, std::size_t filtered_channels) {
  // Direct form I in f64, the band's output feeding the next band. Each channel's chain
  // is independent, so the loop over channels sits inside the loop over frames and the
  // processor can overlap them.
  for (std::size_t f = 0; f < frames; ++f) {
    float* frame = samples + f * channels_;
    for (std::size_t c = 0; c < filtered_channels; ++c) {
      ChannelState& state = states_[c];
      double x = finite_or_zero(frame[c]);
      for (std::size_t b = 0; b < kBandCount; ++b) {
        const Biquad& q = filters_[b];
        BandState& s = state[b];
        const double y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
      }
      frame[c] = static_cast<float>(x);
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
