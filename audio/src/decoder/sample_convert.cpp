/*
 * Turns one decoded FFmpeg frame into contiguous interleaved samples, either as floats or as
 * integers that keep the stream's own values. Both entry points split the frame's format into a
 * packed sample type and a planar flag, size the output, then pass a per-sample conversion to one
 * template that handles the memory layout. Nothing is kept between calls, and a refused format
 * leaves the output vector as it was.
 */
#include "decoder/sample_convert.hpp"

#include <cstdint>

namespace tembro_audio::decoder {
namespace {

// T must be the frame's real sample type, since the planes are reinterpreted as it. The caller
// sizes `out` to (frames - first) * channels values beforehand.
template <class T, class Convert, class Out>
void interleave(const AVFrame& frame, std::size_t channels, std::size_t first, bool planar,
                Convert convert, Out* out) {
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  if (planar && channels == 2) {
    // Both planes in one pass, a frame at a time, which the compiler turns into vector
    // code; a pass per plane would write every other sample.
    const T* left = reinterpret_cast<const T*>(frame.extended_data[0]);
    const T* right = reinterpret_cast<const T*>(frame.extended_data[1]);
    for (std::size_t f = first; f < frames; ++f) {
      out[2 * (f - first)] = convert(left[f]);
      out[2 * (f - first) + 1] = convert(right[f]);
    }
    return;
  }
  // Plane c fills slots c, c + channels and so on: with 6 channels, plane 2 goes to 2, 8, 14.
  if (planar) {
    for (std::size_t c = 0; c < channels; ++c) {
      const T* plane = reinterpret_cast<const T*>(frame.extended_data[c]);
      Out* dest = out + c;
      for (std::size_t f = first; f < frames; ++f, dest += channels)
        *dest = convert(plane[f]);
    }
    return;
  }
  // Packed samples are already in output order, so skipping frames is one offset: first = 100 in
  // stereo starts at value 200.
  const T* src = reinterpret_cast<const T*>(frame.extended_data[0]) + first * channels;
  const std::size_t count = (frames - first) * channels;
  for (std::size_t i = 0; i < count; ++i)
    out[i] = convert(src[i]);
}

} // namespace

bool convert_frame(const AVFrame& frame, std::size_t channels, std::size_t first,
                   std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  switch (packed) {
  case AV_SAMPLE_FMT_U8:
  case AV_SAMPLE_FMT_S16:
  case AV_SAMPLE_FMT_S32:
  case AV_SAMPLE_FMT_S64:
  case AV_SAMPLE_FMT_FLT:
  case AV_SAMPLE_FMT_DBL:
    break;
  default:
    return false;
  }
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  // The subtraction is unsigned, so `first` must not exceed the frame's sample count; when equal,
  // the result is empty.
  out.resize((frames - first) * channels);
  float* dest = out.data();
  switch (packed) {
  case AV_SAMPLE_FMT_U8:
    interleave<std::uint8_t>(
        frame, channels, first, planar,
        [](std::uint8_t v) { return (static_cast<float>(v) - 128.0f) / 128.0f; }, dest);
    return true;
  // -32768 becomes exactly -1.0, while 32767 stays just under 1.0.
  case AV_SAMPLE_FMT_S16:
    interleave<std::int16_t>(
        frame, channels, first, planar,
        [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; }, dest);
    return true;
  // A double holds every 32-bit value exactly, so only the final cast rounds; it takes 2147483647
  // to 1.0.
  case AV_SAMPLE_FMT_S32:
    interleave<std::int32_t>(
        frame, channels, first, planar,
        [](std::int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); },
        dest);
    return true;
  case AV_SAMPLE_FMT_S64:
    interleave<std::int64_t>(
        frame, channels, first, planar,
        [](std::int64_t v) {
          return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
        },
        dest);
    return true;
  // Float samples pass unclamped, so values beyond full scale survive.
  case AV_SAMPLE_FMT_FLT:
    interleave<float>(
        frame, channels, first, planar, [](float v) { return v; }, dest);
    return true;
  case AV_SAMPLE_FMT_DBL:
    interleave<double>(
        frame, channels, first, planar, [](double v) { return static_cast<float>(v); }, dest);
    return true;
  default:
    return false;
  }
}

bool convert_frame_integers(const AVFrame& frame, std::size_t channels, std::size_t first,
                            std::uint32_t width, std::vector<std::int32_t>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  if (packed == AV_SAMPLE_FMT_S16 && width == 16) {
    out.resize((frames - first) * channels);
    interleave<std::int16_t>(
        frame, channels, first, planar, [](std::int16_t v) { return std::int32_t{v}; }, out.data());
    return true;
  }
  // The shift keeps the sign: -256 becomes -1, and 0x12345600 becomes 0x123456.
  if (packed == AV_SAMPLE_FMT_S32 && width == 24) {
    out.resize((frames - first) * channels);
    // The low byte is zero for a 24-bit stream, so the shift is exact.
    interleave<std::int32_t>(
        frame, channels, first, planar, [](std::int32_t v) { return v >> 8; }, out.data());
    return true;
  }
  return false;
}

} // namespace tembro_audio::decoder
