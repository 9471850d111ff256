/*
 * Turns queued interleaved samples into device output: fill pulls frames from the ring and applies
 * a fade ramp and a smoothed volume, then write_output converts them to the device format one
 * scratch chunk at a time. fill reads the controls and the flush mark once at its start, so a
 * change takes effect with the next fill. Comparing consumed_ with the mark decides the flush:
 * samples still play while the ramp falls to zero, and what remains before the mark is dropped.
 */
#include <tembro_audio/output.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tembro_audio::output {
namespace {

constexpr float kFadeSeconds = 0.005f;
constexpr float kVolumeSeconds = 0.01f;
constexpr std::size_t kScratchSamples = 8192;

float rate_or_one(std::uint32_t sample_rate) {
  return sample_rate == 0 ? 1.0f : static_cast<float>(sample_rate);
}

} // namespace

OutputSource::OutputSource(RingConsumer ring, std::shared_ptr<OutputCounters> counters,
                           std::shared_ptr<engine::SharedControl> control,
                           std::uint32_t sample_rate, std::size_t channels)
    : ring_(std::move(ring)), counters_(std::move(counters)), control_(std::move(control)),
      channels_(std::max<std::size_t>(channels, 1)) {
  const float rate = rate_or_one(sample_rate);
  // The ramp crosses its range in kFadeSeconds: at 48000 Hz that is 240 frames, so the step is
  // 1/240. The max keeps the step from passing 1 at very low rates.
  ramp_step_ = 1.0f / std::max(kFadeSeconds * rate, 1.0f);
  // One-pole smoothing: gain_ covers about 63 percent of the way to a new target in
  // kVolumeSeconds. At 48000 Hz the factor is 1 - exp(-1/480), about 0.0021 per frame.
  smoothing_ = 1.0f - std::exp(-1.0f / (kVolumeSeconds * rate));
  // Starting at the current target keeps the volume from gliding in on the first fill.
  gain_ = control_->muted.load(std::memory_order_relaxed)
              ? 0.0f
              : control_->volume.load(std::memory_order_relaxed);
}

void OutputSource::fill(std::span<float> dest) {
  const float target = control_->muted.load(std::memory_order_relaxed)
                           ? 0.0f
                           : control_->volume.load(std::memory_order_relaxed);
  const bool silence = control_->silence.load(std::memory_order_relaxed);
  const std::uint64_t flush_mark = counters_->flush_until.load(std::memory_order_relaxed);
  const std::size_t c = channels_;
  const std::size_t frames = dest.size() / c;
  // A trailing partial frame is zeroed and takes nothing from the ring: 7 samples at 2 channels
  // make 3 frames and one zero.
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(frames * c), dest.end(), 0.0f);

  for (std::size_t f = 0; f < frames; ++f) {
    // Playing at full level with the volume settled: the frame-by-frame steps below would
    // leave the ramp and the gain as they are, so every frame the ring holds is taken at
    // once and scaled alike.
    if (!silence && consumed_ >= flush_mark && ramp_ >= 1.0f &&
        gain_ + (target - gain_) * smoothing_ == gain_) {
      const std::size_t run = std::min(frames - f, ring_.available() / c);
      if (run > 0) {
        const std::span<float> block = dest.subspan(f * c, run * c);
        ring_.pop(block);
        consumed_ += block.size();
        for (float& sample : block)
          sample = std::clamp(sample * ramp_ * gain_, -1.0f, 1.0f);
        // The loop's own ++f adds the last frame of the run.
        f += run - 1;
        continue;
      }
    }
    const std::span<float> frame = dest.subspan(f * c, c);
    bool fading = silence || consumed_ < flush_mark;
    if (fading && ramp_ <= 0.0f) {
      if (consumed_ < flush_mark) {
        // Faded out: drop what was queued before the flush mark.
        const std::uint64_t dropped =
            std::min<std::uint64_t>(ring_.available(), flush_mark - consumed_);
        // skip checks nothing itself, so the count is capped at what the ring holds; the rest up
        // to the mark is dropped in later frames.
        ring_.skip(static_cast<std::size_t>(dropped));
        consumed_ += dropped;
        if (silence || consumed_ < flush_mark) {
          std::fill(frame.begin(), frame.end(), 0.0f);
          continue;
        }
        // The mark is reached within this frame: with consumed_ at 1000, the mark at 1500 and 800
        // queued, 500 are dropped and the fade-in starts on the other 300.
        fading = false;
      } else {
        std::fill(frame.begin(), frame.end(), 0.0f);
        continue;
      }
    }
    if (ring_.available() < c) {
      // Underrun: silence now, and a fresh fade-in when audio returns.
      std::fill(frame.begin(), frame.end(), 0.0f);
      ramp_ = 0.0f;
      underrun_ += c;
      continue;
    }
    ring_.pop(frame);
    consumed_ += c;
    ramp_ = fading ? std::max(ramp_ - ramp_step_, 0.0f) : std::min(ramp_ + ramp_step_, 1.0f);
    gain_ += (target - gain_) * smoothing_;
    for (float& sample : frame)
      sample = std::clamp(sample * ramp_ * gain_, -1.0f, 1.0f);
  }
  // The totals are stored before fills is raised with release order, so a thread that acquires the
  // new count also sees them.
  counters_->consumed.store(consumed_, std::memory_order_release);
  counters_->underrun.store(underrun_, std::memory_order_relaxed);
  counters_->fills.fetch_add(1, std::memory_order_release);
  counters_->fills.notify_all();
}

// True when a further fill would only write zeros: the fade-out is complete, silence is still
// asked for, and nothing before the flush mark is left to drop.
bool OutputSource::resting() const {
  return ramp_ <= 0.0f && control_->silence.load(std::memory_order_relaxed) &&
         consumed_ >= counters_->flush_until.load(std::memory_order_relaxed);
}

namespace platform {
namespace {

// NaN never reaches here in practice (the equalizer clears it), but it must not become
// an undefined integer conversion either.
float sane(float x) {
  return std::isnan(x) ? 0.0f : x;
}

std::int16_t to_i16(float x) {
  return static_cast<std::int16_t>(std::clamp(sane(x) * 32768.0f, -32768.0f, 32767.0f));
}

// A float cannot hold 2147483647, so clamping to it would round up to 2147483648 and overflow the
// cast. Both ends are tested before the cast instead.
std::int32_t to_i32(float x) {
  const float v = sane(x) * 2147483648.0f;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::uint8_t to_u8(float x) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(sane(x) * 128.0f, -128.0f, 127.0f)) +
                                   128);
}

template <class T, class Convert>
void convert(const float* src, std::size_t count, void* dest, std::size_t offset, Convert conv) {
  T* out = static_cast<T*>(dest) + offset;
  for (std::size_t i = 0; i < count; ++i)
    out[i] = conv(src[i]);
}

} // namespace

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
  case SampleFormat::F32:
    return 4;
  case SampleFormat::F64:
    return 8;
  case SampleFormat::I16:
  case SampleFormat::U16:
    return 2;
  case SampleFormat::I32:
    return 4;
  case SampleFormat::U8:
    return 1;
  }
  return 4;
}

// The scratch size is a multiple of the channel count, so a full chunk does not end inside a
// frame: 6 channels give 8190 samples.
CallbackState::CallbackState(OutputSource source)
    : source_(std::move(source)),
      scratch_(kScratchSamples - kScratchSamples % source_.channels(), 0.0f) {}

void write_output(CallbackState& state, SampleFormat format, void* buffer, std::size_t samples) {
  float* scratch = state.scratch_.data();
  const std::size_t chunk = state.scratch_.size();
  for (std::size_t offset = 0; offset < samples; offset += chunk) {
    const std::size_t k = std::min(chunk, samples - offset);
    state.source_.fill(std::span<float>(scratch, k));
    switch (format) {
    case SampleFormat::F32:
      std::memcpy(static_cast<float*>(buffer) + offset, scratch, k * sizeof(float));
      break;
    case SampleFormat::F64:
      convert<double>(scratch, k, buffer, offset, [](float x) { return double{x}; });
      break;
    case SampleFormat::I16:
      convert<std::int16_t>(scratch, k, buffer, offset, to_i16);
      break;
    case SampleFormat::U16:
      convert<std::uint16_t>(scratch, k, buffer, offset,
                             [](float x) { return static_cast<std::uint16_t>(to_i16(x) + 32768); });
      break;
    case SampleFormat::I32:
      convert<std::int32_t>(scratch, k, buffer, offset, to_i32);
      break;
    case SampleFormat::U8:
      convert<std::uint8_t>(scratch, k, buffer, offset, to_u8);
      break;
    }
  }
}

} // namespace platform

} // namespace tembro_audio::output
