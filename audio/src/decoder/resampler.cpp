/*
 * Converts interleaved float audio to a target rate and channel count. For each block, push
 * remixes if the channel counts differ, splits the samples into one queue per channel and runs
 * whole chunks through soxr. A drain with Flush::Yes sends the remainder, releases the converter's
 * tail and fits the total to the length the input implies. When the rates match there is no
 * converter, and push only remixes straight into the output. After a flush, reset has to come
 * before further audio.
 */
#include <tembro_audio/resampler.hpp>

#include <tembro_audio/remix.hpp>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tembro_audio::decoder {
namespace {

// Input frames handed to the converter per call.
constexpr std::size_t kChunkFrames = 1024;

soxr_t as_soxr(void* converter) {
  return static_cast<soxr_t>(converter);
}

} // namespace

void Resampler::ConverterDeleter::operator()(void* converter) const {
  soxr_delete(as_soxr(converter));
}

AudioResult<Resampler> Resampler::create(std::uint64_t source_channels, std::uint32_t source_rate,
                                         std::uint32_t target_rate, std::uint16_t target_channels) {
  const unsigned channels = std::max<unsigned>(target_channels, 1);
  // Equal rates need no converter; the null handle is what push and drain test to pass audio
  // through.
  if (source_rate == target_rate) {
    return Resampler(nullptr, source_channels, source_rate, target_rate, target_channels);
  }
  // The source rate is a divisor in the constructor and in expected_frames, so zero must not get
  // past here.
  if (source_rate == 0 || target_rate == 0) return tl::unexpected(AudioError::UnsupportedFormat);
  // The _S formats are split, one plane per channel, which is why queue_ and scratch_ are vectors
  // of planes.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // Debian's libsoxr is built with OpenMP; one thread keeps the work on the caller's.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t converter =
      soxr_create(source_rate, target_rate, channels, &error, &io, &quality, &runtime);
  if (error != nullptr || converter == nullptr) {
    if (converter != nullptr) soxr_delete(converter);
    return tl::unexpected(AudioError::UnsupportedFormat);
  }
  return Resampler(Converter(converter), source_channels, source_rate, target_rate,
                   target_channels);
}

Resampler::Resampler(Converter converter, std::uint64_t source_channels, std::uint32_t source_rate,
                     std::uint32_t target_rate, std::uint16_t target_channels)
    : converter_(std::move(converter)), source_channels_(source_channels),
      source_rate_(source_rate), target_rate_(target_rate), target_channels_(target_channels) {
  if (converter_) {
    // The largest output of one call: a chunk at the ratio, with room for what the
    // converter may hold back from an earlier call and release at once.
    const double ratio = static_cast<double>(target_rate_) / source_rate_;
    // From 44100 to 48000 a chunk makes about 1114.6 frames, rounded up to 1115; the extra 1024
    // brings the buffer to 2139.
    scratch_frames_ = static_cast<std::size_t>(std::ceil(kChunkFrames * ratio)) + kChunkFrames;
    queue_.resize(channels());
    scratch_.assign(channels(), std::vector<float>(scratch_frames_, 0.0f));
  }
}

Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

std::size_t Resampler::channels() const {
  return std::max<std::size_t>(target_channels_, 1);
}

// Adding half the divisor before the division does the rounding, and both sides are doubled to
// keep that half an integer. From 44100 to 48000, 1000 frames in give 96044100 / 88200, so 1088.
// The 128-bit product has room for a 64-bit count times a 32-bit rate, and a result beyond 64 bits
// is capped.
std::uint64_t Resampler::expected_frames() const {
  // Nearest integer, halves away from zero, without overflow.
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(frames_in_) * target_rate_ * 2 + source_rate_;
  const unsigned __int128 rounded = scaled / (static_cast<unsigned __int128>(source_rate_) * 2);
  if (rounded > std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(rounded);
}

// Appends to the planes, which are kept at one length, so queue_[0] speaks for all of them. Needs
// a converter, since the constructor sizes queue_ only when there is one. Trailing samples that do
// not fill a frame are dropped.
void Resampler::enqueue(std::span<const float> interleaved) {
  const std::size_t ch = channels();
  const std::size_t frames = interleaved.size() / ch;
  const std::size_t start = queue_[0].size();
  for (std::vector<float>& plane : queue_)
    plane.resize(start + frames);
  const float* src = interleaved.data();
  if (ch == 2) {
    float* left = queue_[0].data() + start;
    float* right = queue_[1].data() + start;
    for (std::size_t f = 0; f < frames; ++f) {
      left[f] = src[2 * f];
      right[f] = src[2 * f + 1];
    }
    return;
  }
  for (std::size_t c = 0; c < ch; ++c) {
    float* plane = queue_[c].data() + start;
    for (std::size_t f = 0; f < frames; ++f)
      plane[f] = src[f * ch + c];
  }
}

AudioResult<void> Resampler::push(std::span<const float> block, std::vector<float>& out) {
  if (!converter_) {
    remix_channels(block, source_channels_, channels(), out);
    return {};
  }
  if (std::max<std::uint64_t>(source_channels_, 1) == channels()) {
    enqueue(block);
  } else {
    // remix_channels appends, so the previous block has to be cleared out first.
    remixed_.clear();
    remix_channels(block, source_channels_, channels(), remixed_);
    enqueue(remixed_);
  }
  // Counts frames at the source rate; expected_frames derives the exact output length from this
  // total.
  frames_in_ += block.size() / std::max<std::uint64_t>(source_channels_, 1);
  return drain(out, Flush::No);
}

// Without a flush, a rest shorter than a chunk waits for the next push: of 2500 queued frames, two
// chunks are converted and 452 stay. With a flush the rest goes through too, and a second flush
// does nothing until reset.
AudioResult<void> Resampler::drain(std::vector<float>& out, Flush flush) {
  if (!converter_ || flushed_) return {};
  const std::size_t ch = channels();
  const auto queued = [&] { return queue_[0].size() - queue_offset_; };
  while (queued() >= kChunkFrames) {
    auto converted = convert(kChunkFrames, out, flush);
    if (!converted) return converted;
  }
  if (flush == Flush::Yes) {
    if (const std::size_t rest = queued(); rest > 0) {
      auto converted = convert(rest, out, flush);
      if (!converted) return converted;
    }
    for (std::vector<float>& plane : queue_)
      plane.clear();
    queue_offset_ = 0;
    // End of input: the converter releases the tail it still holds.
    std::vector<float*> planes(ch);
    // A null input tells soxr that the stream has ended. One call may not empty it, so the loop
    // runs until a call produces nothing.
    for (;;) {
      for (std::size_t c = 0; c < ch; ++c)
        planes[c] = scratch_[c].data();
      std::size_t produced = 0;
      if (soxr_process(as_soxr(converter_.get()), nullptr, 0, nullptr, planes.data(),
                       scratch_frames_, &produced) != nullptr) {
        return tl::unexpected(AudioError::CorruptFile);
      }
      if (produced == 0) break;
      emit(produced, out, flush);
    }
    // The converter may come up a frame short of the exact length; silence makes it up.
    const std::uint64_t expected = expected_frames();
    if (frames_out_ < expected) {
      out.insert(out.end(), (expected - frames_out_) * ch, 0.0f);
      frames_out_ = expected;
    }
    flushed_ = true;
    return {};
  }
  // Move the unread input to the front once per call, not once per chunk.
  for (std::vector<float>& plane : queue_)
    plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(queue_offset_));
  queue_offset_ = 0;
  return {};
}

// Expects at least `frames` unread frames in the queue. Output is emitted after each call because
// the next one overwrites scratch_, and queue_offset_ moves only once the whole request has
// succeeded.
AudioResult<void> Resampler::convert(std::size_t frames, std::vector<float>& out, Flush flush) {
  const std::size_t ch = channels();
  // The converter takes one pointer per channel; a few live on the stack.
  constexpr std::size_t kInline = 8;
  const float* inline_in[kInline];
  float* inline_out[kInline];
  std::vector<const float*> heap_in;
  std::vector<float*> heap_out;
  const float** in = inline_in;
  float** outs = inline_out;
  if (ch > kInline) {
    heap_in.resize(ch);
    heap_out.resize(ch);
    in = heap_in.data();
    outs = heap_out.data();
  }
  for (std::size_t c = 0; c < ch; ++c)
    outs[c] = scratch_[c].data();
  std::size_t taken = 0;
  for (;;) {
    for (std::size_t c = 0; c < ch; ++c)
      in[c] = queue_[c].data() + queue_offset_ + taken;
    std::size_t used = 0;
    std::size_t produced = 0;
    // When all input is taken but output still waits, the length is 0 while the pointer is not
    // null, so soxr sees an empty block rather than the end of input.
    if (soxr_process(as_soxr(converter_.get()), in, frames - taken, &used, outs, scratch_frames_,
                     &produced) != nullptr) {
      return tl::unexpected(AudioError::CorruptFile);
    }
    if (used > frames - taken) return tl::unexpected(AudioError::CorruptFile);
    taken += used;
    emit(produced, out, flush);
    // A full scratch buffer may mean more output waits; otherwise stop once all input
    // is taken.
    if (taken == frames && produced < scratch_frames_) {
      queue_offset_ += frames;
      return {};
    }
    // With neither input taken nor output made, another round would change nothing and the loop
    // could spin forever.
    if (used == 0 && produced == 0) return tl::unexpected(AudioError::CorruptFile);
  }
}

// Interleaves scratch_ onto the end of `out`. During a flush it trims to expected_frames: with
// 1088 expected and 1080 already out, a batch of 20 keeps 8. Otherwise nothing is trimmed, as
// later input can still raise the total. frames_out_ counts only what was kept.
void Resampler::emit(std::size_t frames, std::vector<float>& out, Flush flush) {
  std::uint64_t kept = frames;
  if (flush == Flush::Yes) {
    const std::uint64_t expected = expected_frames();
    kept = frames_out_ >= expected ? 0 : std::min<std::uint64_t>(kept, expected - frames_out_);
  }
  frames_out_ += kept;
  const std::size_t ch = channels();
  const auto n = static_cast<std::size_t>(kept);
  const std::size_t start = out.size();
  out.resize(start + n * ch);
  float* dest = out.data() + start;
  if (ch == 2) {
    const float* left = scratch_[0].data();
    const float* right = scratch_[1].data();
    for (std::size_t f = 0; f < n; ++f) {
      dest[2 * f] = left[f];
      dest[2 * f + 1] = right[f];
    }
    return;
  }
  for (std::size_t c = 0; c < ch; ++c) {
    const float* plane = scratch_[c].data();
    for (std::size_t f = 0; f < n; ++f)
      dest[f * ch + c] = plane[f];
  }
}

// Readies the same rates and channels for a new stream. The counters must go back together with
// the queue and the converter's history, or the next flush would trim or pad against the old
// stream's length.
void Resampler::reset() {
  for (std::vector<float>& plane : queue_)
    plane.clear();
  queue_offset_ = 0;
  frames_in_ = 0;
  frames_out_ = 0;
  flushed_ = false;
  if (converter_) soxr_clear(as_soxr(converter_.get()));
}

} // namespace tembro_audio::decoder
