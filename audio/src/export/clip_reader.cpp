// The clip reader and the integer sample widths shared by the WAV and FLAC writers.
#include <tembro_audio/export/pcm.hpp>

#include <tembro_core/logging/log.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tembro_audio::export_::pcm {

namespace {
constexpr const char* kLogTarget = "tembro_audio::export::pcm";
}

SampleWidth output_width(std::optional<std::uint32_t> source_bits) {
  return source_bits && *source_bits >= 17 ? SampleWidth::Bits24 : SampleWidth::Bits16;
}

namespace {

// Full scale is a power of two, the same one the decoders divide by, so that a lossless
// source comes back sample for sample: the product is exact in float and the rounding only
// meets true halves. The positive end is one code short of full scale and is clamped.
struct Scale {
  float factor;
  double lowest;
  double highest;
};

Scale scale_of(SampleWidth width) {
  return width == SampleWidth::Bits24 ? Scale{8388608.0f, -8388608.0, 8388607.0}
                                      : Scale{32768.0f, -32768.0, 32767.0};
}

template <class Sample>
void quantise_run(std::size_t count, Sample sample, SampleWidth width, std::int32_t* out) {
  const Scale scale = scale_of(width);
  for (std::size_t i = 0; i < count; ++i) {
    float x = sample(i);
    x = x != x ? 0.0f : x; // NaN
    x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
    // Half away from zero, as std::round: exact in double for every float product.
    double scaled = static_cast<double>(x * scale.factor);
    scaled = std::trunc(scaled + std::copysign(0.5, scaled));
    scaled = scaled < scale.lowest ? scale.lowest : scaled > scale.highest ? scale.highest : scaled;
    out[i] = static_cast<std::int32_t>(scaled);
  }
}

} // namespace

std::int32_t quantise(float sample, SampleWidth width) {
  std::int32_t out = 0;
  quantise_run(
      1, [&](std::size_t) { return sample; }, width, &out);
  return out;
}

void quantise_all(std::span<const float> samples, SampleWidth width, std::int32_t* out) {
  quantise_run(
      samples.size(), [&](std::size_t i) { return samples[i]; }, width, out);
}

void quantise_channel(std::span<const float> interleaved, std::size_t channels, std::size_t channel,
                      SampleWidth width, std::int32_t* out) {
  quantise_run(
      interleaved.size() / channels,
      [&](std::size_t i) { return interleaved[i * channels + channel]; }, width, out);
}

std::uint64_t clip_frames(std::uint32_t sample_rate, double seconds) {
  const double frames = std::round(static_cast<double>(sample_rate) * seconds);
  if (std::isnan(frames) || frames <= 0.0) return 0;
  if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

namespace {

AudioResult<std::optional<decoder::Block>> read_block(decoder::Decoder& decoder,
                                                      std::vector<float>& buffer) {
  return decoder.next_block(buffer);
}
AudioResult<std::optional<decoder::Block>> read_block(decoder::Decoder& decoder,
                                                      std::vector<std::int32_t>& buffer) {
  return decoder.next_integer_block(buffer);
}

} // namespace

ExportResult<ClipReader> ClipReader::open(const std::filesystem::path& source, double start,
                                          double end, Samples samples) {
  auto decoder = decoder::Decoder::open(source);
  if (!decoder) return tl::unexpected(ExportError::cannot_read_source(decoder.error()));
  if (auto sought = decoder->seek(start); !sought) {
    return tl::unexpected(ExportError::cannot_read_source(sought.error()));
  }
  std::optional<SampleWidth> integer_width;
  if (samples == Samples::Integers && decoder->integer_width()) {
    integer_width = *decoder->integer_width() == 24 ? SampleWidth::Bits24 : SampleWidth::Bits16;
  }
  std::vector<float> first;
  std::vector<std::int32_t> first_integers;
  auto block =
      integer_width ? decoder->next_integer_block(first_integers) : decoder->next_block(first);
  if (!block) return tl::unexpected(ExportError::cannot_read_source(block.error()));
  if (!*block) return tl::unexpected(ExportError::clip_empty());
  const std::uint64_t total = clip_frames((*block)->sample_rate, end - start);
  ClipReader reader(std::move(*decoder), (*block)->channels, (*block)->sample_rate, total, start);
  reader.integer_width_ = integer_width;
  if (integer_width) {
    reader.pending_integers_ = std::move(first_integers);
  } else {
    reader.pending_ = std::move(first);
  }
  return reader;
}

ClipReader::ClipReader(decoder::Decoder decoder, std::uint64_t channels, std::uint32_t sample_rate,
                       std::uint64_t total_frames, double start)
    : decoder_(std::move(decoder)), channels_(channels), sample_rate_(sample_rate),
      total_frames_(total_frames), remaining_frames_(total_frames), start_(start) {}

ExportResult<ClipReader::Step> ClipReader::next_block(std::vector<float>& buffer) {
  return next(buffer, pending_);
}

ExportResult<ClipReader::Step> ClipReader::next_integer_block(std::vector<std::int32_t>& buffer) {
  return next(buffer, pending_integers_);
}

template <class Sample>
ExportResult<ClipReader::Step> ClipReader::next(std::vector<Sample>& buffer,
                                                std::optional<std::vector<Sample>>& pending) {
  if (remaining_frames_ == 0) return Step::End;
  if (pending) {
    buffer = std::move(*pending);
    pending.reset();
  } else {
    auto block = read_block(decoder_, buffer);
    if (!block) return tl::unexpected(ExportError::cannot_read_source(block.error()));
    if (!*block) {
      ended_early_ = true;
      remaining_frames_ = 0;
      return Step::End;
    }
    if ((*block)->channels != channels_) {
      TEMBRO_LOG_WARN(kLogTarget, "export: channel count changed mid-stream");
      return tl::unexpected(ExportError::cannot_read_source(AudioError::UnsupportedFormat));
    }
  }
  const std::uint64_t frames =
      std::min<std::uint64_t>(remaining_frames_, buffer.size() / channels_);
  buffer.resize(static_cast<std::size_t>(frames * channels_));
  remaining_frames_ -= frames;
  handed_out_ += frames;
  // The decoder never gives an empty block, but a cut to zero frames would read as the end.
  if (frames == 0) return next(buffer, pending);
  return Step::Block;
}

SourceDamage ClipReader::extent() const {
  const double rate = static_cast<double>(sample_rate_);
  const double held = static_cast<double>(handed_out_) / rate;
  double clip = static_cast<double>(total_frames_) / rate;
  if (ended_early_ && !decoder_.duration_is_stated() && decoder_.damage_count() == 0) {
    // The source ended before the clip did, and only a guessed length says it should
    // not have (a VBR MP3 without a frame count is guessed wrong either way): what was
    // read is all the clip can be said to hold. Not so for a source that met damage: a
    // broken head is why its length is unknown, and an early end there is audio lost.
    clip = held;
  }
  // Otherwise the clip is what was asked for. A length the decoder takes from the file
  // is no measure of it: an Ogg file cut short states the length of what is left.
  return SourceDamage{held, clip, decoder_.damage_count()};
}

float ClipReader::fraction_done() const {
  if (total_frames_ == 0) return 1.0f;
  const double done =
      1.0 - static_cast<double>(remaining_frames_) / static_cast<double>(total_frames_);
  return std::clamp(static_cast<float>(done), 0.0f, 1.0f);
}

} // namespace tembro_audio::export_::pcm
