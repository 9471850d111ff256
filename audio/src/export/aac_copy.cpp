// The AAC copy: compressed packets of the clip moved into a new file as they are.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/encode.hpp>

#include "export/encode_common.hpp"

#include <tembro_core/logging/log.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

namespace tembro_audio::export_::encoding {

namespace {

enum class Copy { Done, Refused };

struct CopyResult {
  Copy copy = Copy::Done;
  SourceDamage read; // what was copied, against the clip
};

// Decodes the copied packets on the side, only to tell broken ones: the file gets the
// packets as they are, and a packet the decoder refuses is a damaged stretch in it.
class PacketCheck {
 public:
  explicit PacketCheck(const AVCodecParameters& parameters) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) return;
    codec_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    if (!codec_ || !frame_ || avcodec_parameters_to_context(codec_.get(), &parameters) < 0) {
      codec_.reset();
      return;
    }
    codec_->thread_count = 1;
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) codec_.reset();
  }

  // A decoder that could not be made checks nothing: the copy goes on unchecked.
  void check(const AVPacket& packet) {
    if (!codec_) return;
    bool refused = avcodec_send_packet(codec_.get(), &packet) < 0;
    for (;;) {
      const int r = avcodec_receive_frame(codec_.get(), frame_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) {
        refused = true;
        break;
      }
      av_frame_unref(frame_.get());
    }
    if (refused) ++damaged_;
  }

  std::uint64_t damaged() const { return damaged_; }

 private:
  decoder::ffmpeg::CodecContext codec_;
  decoder::ffmpeg::Frame frame_;
  std::uint64_t damaged_ = 0;
};

// Seconds in a stream's time base, saturated (NaN gives 0).
std::int64_t to_stream_time(double seconds, AVRational time_base) {
  const double units = seconds * time_base.den / time_base.num;
  if (std::isnan(units)) return 0;
  if (units >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (units <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(units));
}

// The source could not be opened or parsed: say so, as the decoder would.
ExportError source_failed(int code) {
  if (code == AVERROR(ENOENT)) return ExportError::cannot_read_source(AudioError::FileNotFound);
  if (code == AVERROR_INVALIDDATA) {
    return ExportError::cannot_read_source(AudioError::UnsupportedFormat);
  }
  if (code < 0 && code > -4096) return ExportError::cannot_read_source(AudioError::CannotReadFile);
  return ExportError::cannot_read_source(AudioError::UnsupportedFormat);
}

ExportResult<CopyResult> try_copy(const std::filesystem::path& source,
                                  const std::filesystem::path& temporary, double start, double end,
                                  Container container, ExportProgress& progress) {
  decoder::ffmpeg::install_log_bridge();
  AVFormatContext* raw = nullptr;
  if (const int r = avformat_open_input(&raw, source.c_str(), nullptr, nullptr); r < 0) {
    return tl::unexpected(source_failed(r));
  }
  InputContext input(raw);
  if (const int r = avformat_find_stream_info(input.get(), nullptr); r < 0) {
    return tl::unexpected(source_failed(r));
  }
  int index = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      index = static_cast<int>(i);
      break;
    }
  }
  // Not AAC (ALAC in an "m4a", say): re-encode, without a word in the log.
  if (index < 0 || input->streams[index]->codecpar->codec_id != AV_CODEC_ID_AAC) {
    return CopyResult{Copy::Refused};
  }
  AVStream* in_stream = input->streams[index];
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
  }

  auto created = create_output(temporary, container);
  if (!created) return tl::unexpected(created.error());
  OutputContext output = std::move(*created);
  if (auto opened = open_output_file(*output, temporary); !opened) {
    return tl::unexpected(opened.error());
  }
  AVStream* out_stream = avformat_new_stream(output.get(), nullptr);
  if (out_stream == nullptr) {
    refused("avformat_new_stream", 0);
    return CopyResult{Copy::Refused};
  }
  if (const int r = avcodec_parameters_copy(out_stream->codecpar, in_stream->codecpar); r < 0) {
    refused("avcodec_parameters_copy", r);
    return CopyResult{Copy::Refused};
  }
  // Let the muxer pick its own tag for AAC; the source's may belong to another container.
  out_stream->codecpar->codec_tag = 0;
  out_stream->time_base = in_stream->time_base;
  if (const int r = avformat_write_header(output.get(), nullptr); r < 0) {
    refused("avformat_write_header", r);
    return CopyResult{Copy::Refused};
  }

  const AVRational time_base = in_stream->time_base;
  const std::int64_t start_ts = to_stream_time(start, time_base);
  const std::int64_t end_ts = to_stream_time(end, time_base);
  // A demuxer that cannot seek leaves the reading at the start; the packets before the
  // clip are dropped below all the same.
  if (avformat_seek_file(input.get(), index, std::numeric_limits<std::int64_t>::min(), start_ts,
                         start_ts, 0) < 0) {
    TEMBRO_LOG_DEBUG(kLogTarget, "export: aac copy reads from the start: the source cannot seek");
  }
  const double span = std::max(static_cast<double>(end_ts) - static_cast<double>(start_ts), 1.0);

  decoder::ffmpeg::Packet packet(av_packet_alloc());
  if (!packet) return tl::unexpected(fail("av_packet_alloc", 0));
  PacketCheck check(*in_stream->codecpar);
  std::optional<std::int64_t> base;
  std::int64_t next_ts = 0; // where a packet without a timestamp begins
  bool clip_done = false;   // stopped at the clip's end, not at the end of the packets
  for (;;) {
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    const int r = av_read_frame(input.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      if (avio_feof(input->pb)) break;
      return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
    }
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE   ? packet->pts
                            : packet->dts != AV_NOPTS_VALUE ? packet->dts
                                                            : next_ts;
    const std::int64_t duration = std::max<std::int64_t>(packet->duration, 0);
    next_ts = ts + duration;
    if (ts >= end_ts) {
      av_packet_unref(packet.get());
      clip_done = true;
      break;
    }
    if (ts + duration <= start_ts) {
      av_packet_unref(packet.get());
      continue;
    }
    if (!base) base = ts;
    check.check(*packet);
    const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : ts;
    packet->pts = ts - *base;
    packet->dts = dts - *base;
    packet->stream_index = out_stream->index;
    packet->pos = -1;
    av_packet_rescale_ts(packet.get(), time_base, out_stream->time_base);
    if (const int w = av_interleaved_write_frame(output.get(), packet.get()); w < 0) {
      return tl::unexpected(fail("av_interleaved_write_frame", w));
    }
    const double done = (static_cast<double>(ts + duration) - static_cast<double>(start_ts)) / span;
    progress.raise(std::clamp(static_cast<float>(done), 0.0f, 1.0f));
  }
  if (!base) return tl::unexpected(ExportError::clip_empty());
  if (auto finished = finish_output(*output, temporary); !finished) {
    return tl::unexpected(finished.error());
  }
  // The packets that ended before the clip did fall short of it only where the source
  // states a longer length (its sample tables, for MPEG-4).
  const double seconds_per_unit = av_q2d(time_base);
  const double held_end = clip_done ? static_cast<double>(end_ts) : static_cast<double>(next_ts);
  double clip_end = static_cast<double>(end_ts);
  const bool stated = input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  if (!clip_done && stated && in_stream->duration != AV_NOPTS_VALUE && in_stream->duration > 0) {
    const std::int64_t first = in_stream->start_time != AV_NOPTS_VALUE ? in_stream->start_time : 0;
    clip_end = std::min(clip_end, static_cast<double>(first + in_stream->duration));
  } else if (!clip_done) {
    clip_end = held_end;
  }
  const double from = static_cast<double>(std::max(*base, start_ts));
  return CopyResult{Copy::Done, SourceDamage{std::max(held_end - from, 0.0) * seconds_per_unit,
                                             std::max(clip_end - from, 0.0) * seconds_per_unit,
                                             check.damaged()}};
}

} // namespace

ExportResult<WriteReport> copy_aac(const std::filesystem::path& source,
                                   const std::filesystem::path& temporary, double start, double end,
                                   Container container, ExportProgress& progress) {
  auto copied = try_copy(source, temporary, start, end, container, progress);
  if (!copied) return tl::unexpected(copied.error());
  if (copied->copy == Copy::Done) return WriteReport::of(copied->read);
  // The attempt has closed everything it opened; start the encoding on a clean file.
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return encode(source, temporary, start, end, container, progress);
}

} // namespace tembro_audio::export_::encoding
