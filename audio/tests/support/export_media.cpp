/*
 * Makes source files with the ffmpeg program and reads results back through libavformat and
 * libavcodec. probe(), decode() and packets() share one path: open_input() opens the file and
 * makes sure it has an audio stream, then the first such stream is used. decode() turns its frames
 * into interleaved samples, which tone_amplitude() can measure.
 */
#include "export_media.hpp"

#include <base/testing/process.hpp>
#include <base/testing/tool_cache.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace export_test {

bool run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return base::testing::run_program(all);
}

bool make_with_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg"};
  all.insert(all.end(), args.begin(), args.end());
  // The program name is part of the command given to the cache; it is dropped here because
  // run_ffmpeg() puts its own in front.
  return base::testing::make_with_cache(all, [](const std::vector<std::string>& changed) {
    return run_ffmpeg({changed.begin() + 1, changed.end()});
  });
}

double tone_frequency(int channel) {
  return 440.0 + 220.0 * channel;
}

// Builds a filter graph with one labelled sine source per channel, then joins them: two channels
// end in "[s0][s1]amerge=inputs=2", while a single one passes through as "[s0]anull". The path
// goes last, where make_with_ffmpeg() expects the output. A failed ASSERT_TRUE leaves only this
// function, so the caller runs on.
void make_tone(const std::filesystem::path& path, const ToneRecipe& recipe) {
  std::string graph;
  for (int c = 0; c < recipe.channels; ++c) {
    graph += fmt::format("sine=frequency={}:sample_rate={}:duration={}[s{}];", tone_frequency(c),
                         recipe.rate, recipe.seconds, c);
  }
  for (int c = 0; c < recipe.channels; ++c)
    graph += fmt::format("[s{}]", c);
  graph += recipe.channels > 1 ? fmt::format("amerge=inputs={}", recipe.channels) : "anull";
  std::vector<std::string> args = {"-filter_complex", graph};
  args.insert(args.end(), recipe.codec.begin(), recipe.codec.end());
  args.push_back(path.string());
  ASSERT_TRUE(make_with_ffmpeg(args)) << "ffmpeg could not make " << path;
}

namespace {

// Closes the demuxer on every way out of a function, also after a failed open, when the pointer is
// null.
struct Input {
  AVFormatContext* format = nullptr;
  ~Input() { avformat_close_input(&format); }
};

int first_audio(AVFormatContext* f) {
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

// The checks run in this order because each needs the one before. Success means first_audio() is
// not -1, so callers index the streams with it unchecked.
bool open_input(Input& in, const std::filesystem::path& path) {
  return avformat_open_input(&in.format, path.c_str(), nullptr, nullptr) == 0 &&
         avformat_find_stream_info(in.format, nullptr) >= 0 && first_audio(in.format) >= 0;
}

void append_frame(const AVFrame& f, Decoded& out) {
  const int channels = f.ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(f.format);
  const bool planar = av_sample_fmt_is_planar(format);
  // Folds planar and interleaved variants into one case each, so the switch deals only with the
  // sample type.
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  for (int i = 0; i < f.nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int plane = planar ? c : 0;
      // Planar frames hold one plane per channel, interleaved ones a single plane. For frame 3,
      // channel 1 of stereo that is plane 1, index 3, or plane 0, index 3 * 2 + 1 = 7.
      const int index = planar ? i : i * channels + c;
      const std::uint8_t* data = f.extended_data[plane];
      float value = 0;
      std::int32_t integer = 0;
      switch (packed) {
      case AV_SAMPLE_FMT_U8:
        // Unsigned bytes have their silence at 128: 192 becomes 64, then 0.5.
        integer = data[index] - 128;
        value = integer / 128.0f;
        break;
      case AV_SAMPLE_FMT_S16:
        integer = reinterpret_cast<const std::int16_t*>(data)[index];
        value = integer / 32768.0f;
        break;
      case AV_SAMPLE_FMT_S32:
        integer = reinterpret_cast<const std::int32_t*>(data)[index];
        // Divided as double and narrowed once at the end, since a float cannot hold every 32-bit
        // integer.
        value = static_cast<float>(integer / 2147483648.0);
        break;
      case AV_SAMPLE_FMT_FLT:
        value = reinterpret_cast<const float*>(data)[index];
        break;
      case AV_SAMPLE_FMT_DBL:
        value = static_cast<float>(reinterpret_cast<const double*>(data)[index]);
        break;
      default:
        ADD_FAILURE() << "sample format not handled by the test decoder";
        return;
      }
      out.samples.push_back(value);
      // Pushed for float formats too, as 0, so both vectors keep the same length and indexing.
      out.integers.push_back(integer);
    }
  }
}

} // namespace

MediaInfo probe(const std::filesystem::path& path) {
  MediaInfo info;
  Input in;
  if (!open_input(in, path)) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return info;
  }
  const AVStream* s = in.format->streams[first_audio(in.format)];
  info.format = in.format->iformat->name;
  info.codec = avcodec_get_name(s->codecpar->codec_id);
  info.rate = s->codecpar->sample_rate;
  info.channels = s->codecpar->ch_layout.nb_channels;
  info.bits = s->codecpar->bits_per_raw_sample > 0 ? s->codecpar->bits_per_raw_sample
                                                   : s->codecpar->bits_per_coded_sample;
  // A container without a known duration leaves the field at 0.
  if (in.format->duration != AV_NOPTS_VALUE) {
    info.duration = static_cast<double>(in.format->duration) / AV_TIME_BASE;
  }
  return info;
}

Decoded decode(const std::filesystem::path& path) {
  Decoded out;
  Input in;
  if (!open_input(in, path)) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return out;
  }
  const int index = first_audio(in.format);
  const AVCodecParameters* par = in.format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, par);
  // Not among the values avcodec_parameters_to_context() copies, so it is set by hand, before the
  // decoder opens.
  ctx->pkt_timebase = in.format->streams[index]->time_base;
  // Also catches a codec id without a decoder: codec is null then, and opening fails.
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    ADD_FAILURE() << "no decoder for " << path;
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes frames until the decoder has none ready, as one packet can give several frames or none.
  // Rate and channels end up as those of the last frame.
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      out.rate = frame->sample_rate;
      out.channels = frame->ch_layout.nb_channels;
      append_frame(*frame, out);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(in.format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(ctx, packet) == 0) receive();
    av_packet_unref(packet);
  }
  // A null packet starts draining: the decoder hands out the frames it still holds back, without
  // which the end of the signal would be missing.
  avcodec_send_packet(ctx, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

std::vector<PacketInfo> packets(const std::filesystem::path& path) {
  std::vector<PacketInfo> out;
  Input in;
  if (!open_input(in, path)) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return out;
  }
  const int index = first_audio(in.format);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in.format, packet) >= 0) {
    if (packet->stream_index == index) out.push_back({packet->size, packet->duration});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return out;
}

// Correlates the channel with a cosine and a sine; hypot() joins both sums, so the tone's phase
// does not matter. A tone of amplitude A sums to about A * count / 2, hence the factor 2 / count.
// With 220500 frames, begin is 55125 and count 110250; amplitude 0.125 sums to about 6890.6, which
// scales back to 0.125.
double tone_amplitude(const Decoded& d, int channel, double frequency) {
  const std::size_t frames = d.frames();
  const std::size_t begin = frames / 4;
  const std::size_t count = frames / 2;
  // Fewer than two frames give a count of 0. An empty Decoded returns here too, before its rate of
  // 0 would be a divisor.
  if (count == 0 || channel >= d.channels) return 0.0;
  const double w = 2.0 * std::numbers::pi * frequency / d.rate;
  double re = 0;
  double im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = d.samples[(begin + i) * d.channels + channel];
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  return base::testing::read_file_bytes(path);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

} // namespace export_test
