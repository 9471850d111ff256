#include "decoder/sample_convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tembro_audio::decoder {
namespace {

// A frame of `frames` samples per channel in `format`, channel c's sample f being
// value(c, f) in that format's own type.
template <class T>
ffmpeg::Frame make_frame(AVSampleFormat format, int channels, int frames, T (*value)(int, int)) {
  ffmpeg::Frame frame(av_frame_alloc());
  frame->format = format;
  frame->nb_samples = frames;
  frame->sample_rate = 44100;
  av_channel_layout_default(&frame->ch_layout, channels);
  if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  for (int c = 0; c < channels; ++c) {
    for (int f = 0; f < frames; ++f) {
      const T v = value(c, f);
      if (planar) {
        std::memcpy(frame->extended_data[c] + f * sizeof(T), &v, sizeof v);
      } else {
        std::memcpy(frame->extended_data[0] + (f * channels + c) * sizeof(T), &v, sizeof v);
      }
    }
  }
  return frame;
}

TEST(SampleConvert, InterleavesEveryLayoutFromTheFirstFrameAsked) {
  // Planar and packed frames, stereo and other counts, from the start and from inside
  // the frame (after a seek): every sample lands at its frame and channel, scaled.
  struct Case {
    const char* name;
    AVSampleFormat format;
    int channels;
  };
  const Case cases[] = {
      {"planar float, stereo", AV_SAMPLE_FMT_FLTP, 2},
      {"planar float, three channels", AV_SAMPLE_FMT_FLTP, 3},
      {"planar 16-bit, stereo", AV_SAMPLE_FMT_S16P, 2},
      {"planar 32-bit, stereo", AV_SAMPLE_FMT_S32P, 2},
      {"packed float, stereo", AV_SAMPLE_FMT_FLT, 2},
      {"packed 16-bit, stereo", AV_SAMPLE_FMT_S16, 2},
  };
  constexpr int kFrames = 37;
  for (const Case& c : cases) {
    for (const std::size_t first : {std::size_t{0}, std::size_t{5}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", from frame " << first);
      // Distinct values per channel and frame: 100 c + f, at each format's scale.
      ffmpeg::Frame frame;
      float scale = 1.0f;
      switch (av_get_packed_sample_fmt(c.format)) {
      case AV_SAMPLE_FMT_FLT:
        frame = make_frame<float>(c.format, c.channels, kFrames, [](int ch, int f) {
          return static_cast<float>(100 * ch + f) / 1024.0f;
        });
        scale = 1.0f / 1024.0f;
        break;
      case AV_SAMPLE_FMT_S16:
        frame = make_frame<std::int16_t>(c.format, c.channels, kFrames, [](int ch, int f) {
          return static_cast<std::int16_t>((100 * ch + f) * 64);
        });
        scale = 64.0f / 32768.0f;
        break;
      default:
        frame = make_frame<std::int32_t>(c.format, c.channels, kFrames, [](int ch, int f) {
          return static_cast<std::int32_t>((100 * ch + f) * 65536);
        });
        scale = 65536.0f / 2147483648.0f;
        break;
      }
      ASSERT_TRUE(frame);
      std::vector<float> out;
      ASSERT_TRUE(convert_frame(*frame, static_cast<std::size_t>(c.channels), first, out));
      ASSERT_EQ(out.size(), (kFrames - first) * c.channels);
      for (std::size_t f = first; f < kFrames; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) {
          EXPECT_EQ(out[(f - first) * c.channels + ch],
                    static_cast<float>(100 * ch + static_cast<int>(f)) * scale)
              << "frame " << f << ", channel " << ch;
        }
      }
    }
  }
}

} // namespace
} // namespace tembro_audio::decoder
