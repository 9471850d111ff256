// Encoding the decoded clip: two channels at the encoder's rate, 16-bit samples, handed
// to the encoder one encoder frame at a time.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/encode.hpp>
#include <tembro_audio/export/pcm.hpp>
#include <tembro_audio/resampler.hpp>

#include "export/encode_common.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <optional>

namespace tembro_audio::export_::encoding {

namespace {

// Decodes a clip block by block and writes it as stereo AAC or MP3. The encode function pulls
// float blocks from the clip reader, passes them through a resampler when rate or channel count
// differ, and pushes them into the writer. The writer turns them into 16-bit samples, collects
// them until a whole encoder frame is there, and hands the encoder's packets to the muxer. Opening
// writes the file header, so it comes before any push; finishing comes last, because it flushes
// the encoder. The first error ends the run and is returned.
constexpr std::size_t kChannels = 2;
// Frames per encoder call for an encoder that takes any count.
constexpr int kDefaultChunkFrames = 4800;
// Progress of decoding and encoding; the job makes the last step at success.
constexpr double kEncodeShare = 0.98;

// Any container other than Mp3 counts as AAC, so a value added to the enum gets the AAC settings
// unless this test changes.
bool is_aac(Container container) {
  return container != Container::Mp3;
}

// Feeds the encoder and the muxer of one encoding: converts interleaved float stereo to
// 16-bit samples, cuts them into encoder frames and writes the packets that come out.
class SampleWriter {
 public:
  [[nodiscard]] static ExportResult<SampleWriter> open(const std::filesystem::path& path,
                                                       Container container, std::uint32_t rate);

  [[nodiscard]] ExportResult<void> push(std::span<const float> samples);
  // Writes what is pending, flushes the encoder and completes the file. Nothing
  // written at all gives ClipEmpty, and the file is then left incomplete.
  [[nodiscard]] ExportResult<void> finish(const std::filesystem::path& path);

 private:
  SampleWriter() = default;
  [[nodiscard]] ExportResult<void> write_chunk(std::size_t frames);
  [[nodiscard]] ExportResult<void> write_packets();

  OutputContext output_;
  decoder::ffmpeg::CodecContext codec_;
  decoder::ffmpeg::Frame frame_;
  decoder::ffmpeg::Packet packet_;
  AVStream* stream_ = nullptr;
  // Interleaved stereo, left first; between calls to push it holds less than one chunk.
  std::vector<std::int16_t> pending_;
  std::size_t pending_start_ = 0; // samples of pending_ already handed over
  // Counted in frames, not samples; open replaces it when the encoder demands a fixed size.
  std::size_t chunk_frames_ = kDefaultChunkFrames;
  // Serves as the next frame's timestamp and, in finish, as the test for an empty clip.
  std::uint64_t frames_written_ = 0;
  std::uint32_t rate_ = 0;
};

// NaN becomes 0 and values beyond full scale are clamped: 0.5 gives 16384, while 1.0 would give
// 32768 and is held at 32767.
std::int16_t to_16_bits(float sample) {
  return static_cast<std::int16_t>(pcm::quantise(sample, pcm::SampleWidth::Bits16));
}

// Steps depend on each other: the container decides the codec flags, the opened codec fills the
// stream's parameters, and the header needs both the stream and the open file. On failure the
// half-built writer releases what it owns.
ExportResult<SampleWriter> SampleWriter::open(const std::filesystem::path& path,
                                              Container container, std::uint32_t rate) {
  SampleWriter w;
  w.rate_ = rate;
  auto output = create_output(path, container);
  if (!output) return tl::unexpected(output.error());
  w.output_ = std::move(*output);

  const AVCodec* encoder = avcodec_find_encoder_by_name(is_aac(container) ? "aac" : "libmp3lame");
  if (encoder == nullptr) return tl::unexpected(fail("avcodec_find_encoder_by_name", 0));
  w.codec_.reset(avcodec_alloc_context3(encoder));
  if (!w.codec_) return tl::unexpected(fail("avcodec_alloc_context3", 0));
  AVCodecContext& c = *w.codec_;
  c.sample_fmt = is_aac(container) ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
  c.bit_rate = is_aac(container) ? 192000 : 320000;
  c.sample_rate = static_cast<int>(rate);
  // One tick per audio frame, so a plain frame count can serve as pts.
  c.time_base = AVRational{1, static_cast<int>(rate)};
  av_channel_layout_default(&c.ch_layout, kChannels);
  // Such containers keep the codec's setup data in their header instead of in the packets. The
  // encoder must know before it is opened.
  if ((w.output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = avcodec_open2(&c, encoder, nullptr); r < 0) {
    return tl::unexpected(fail("avcodec_open2", r));
  }
  // A fixed-size encoder accepts a shorter frame only as the last one. With a frame size of 1024,
  // push hands over 2048 samples at a time.
  if (c.frame_size > 0 && (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0) {
    w.chunk_frames_ = static_cast<std::size_t>(c.frame_size);
  }

  w.stream_ = avformat_new_stream(w.output_.get(), nullptr);
  if (w.stream_ == nullptr) return tl::unexpected(fail("avformat_new_stream", 0));
  if (const int r = avcodec_parameters_from_context(w.stream_->codecpar, &c); r < 0) {
    return tl::unexpected(fail("avcodec_parameters_from_context", r));
  }
  // Only a wish: writing the header may change it, which is why packets are rescaled later.
  w.stream_->time_base = c.time_base;
  if (auto opened = open_output_file(*w.output_, path); !opened) {
    return tl::unexpected(opened.error());
  }
  AVDictionary* options = nullptr;
  // The mp3 muxer writes an ID3v2 tag unless told not to; an export carries no tags.
  if (!is_aac(container)) av_dict_set(&options, "id3v2_version", "0", 0);
  const int r = avformat_write_header(w.output_.get(), &options);
  // The muxer leaves options it did not use in the dictionary, so it is freed before the result is
  // looked at, on failure too.
  av_dict_free(&options);
  if (r < 0) return tl::unexpected(fail("avformat_write_header", r));

  w.frame_.reset(av_frame_alloc());
  w.packet_.reset(av_packet_alloc());
  if (!w.frame_ || !w.packet_) return tl::unexpected(fail("av_frame_alloc", 0));
  return w;
}

// Takes interleaved stereo of any length. With 1024-frame chunks and nothing pending, 3000 samples
// make one chunk of 2048 and leave 952 for the next call.
ExportResult<void> SampleWriter::push(std::span<const float> samples) {
  pending_.reserve(pending_.size() + samples.size());
  for (const float sample : samples)
    pending_.push_back(to_16_bits(sample));
  const std::size_t chunk = chunk_frames_ * kChannels;
  while (pending_.size() - pending_start_ >= chunk) {
    if (auto written = write_chunk(chunk_frames_); !written) return written;
  }
  // Keep the rest at the front, so the buffer does not grow with the clip.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_));
  pending_start_ = 0;
  return {};
}

// The caller guarantees that this many frames are pending. Zero is a success that sends nothing,
// which finish relies on when no remainder is left.
ExportResult<void> SampleWriter::write_chunk(std::size_t frames) {
  if (frames == 0) return {};
  AVFrame& f = *frame_;
  // The encoder may still hold the previous buffer, so each chunk gets a new one. Format, sample
  // count and layout must be set before the buffer is allocated.
  av_frame_unref(&f);
  f.format = codec_->sample_fmt;
  f.sample_rate = codec_->sample_rate;
  f.nb_samples = static_cast<int>(frames);
  if (const int r = av_channel_layout_copy(&f.ch_layout, &codec_->ch_layout); r < 0) {
    return tl::unexpected(fail("av_channel_layout_copy", r));
  }
  if (const int r = av_frame_get_buffer(&f, 0); r < 0) {
    return tl::unexpected(fail("av_frame_get_buffer", r));
  }
  const std::int16_t* in = pending_.data() + pending_start_;
  // Dividing by the same power of two that quantising multiplied by brings 16384 back to exactly
  // 0.5; AAC thus also receives 16-bit precision.
  if (codec_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
    auto* left = reinterpret_cast<float*>(f.data[0]);
    auto* right = reinterpret_cast<float*>(f.data[1]);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(in[2 * i]) / 32768.0f;
      right[i] = static_cast<float>(in[2 * i + 1]) / 32768.0f;
    }
  } else {
    auto* left = reinterpret_cast<std::int16_t*>(f.data[0]);
    auto* right = reinterpret_cast<std::int16_t*>(f.data[1]);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = in[2 * i];
      right[i] = in[2 * i + 1];
    }
  }
  pending_start_ += frames * kChannels;
  // With 1024-frame chunks the timestamps run 0, 1024, 2048.
  f.pts = static_cast<std::int64_t>(frames_written_);
  if (const int r = avcodec_send_frame(codec_.get(), &f); r < 0) {
    return tl::unexpected(fail("avcodec_send_frame", r));
  }
  frames_written_ += frames;
  // Emptying the encoder after every frame keeps it ready to accept the next one.
  return write_packets();
}

ExportResult<void> SampleWriter::write_packets() {
  for (;;) {
    const int r = avcodec_receive_packet(codec_.get(), packet_.get());
    // EAGAIN means the encoder wants more input, EOF that its flush is complete; both are normal
    // ends.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r < 0) return tl::unexpected(fail("avcodec_receive_packet", r));
    packet_->stream_index = stream_->index;
    av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
    // The muxer takes over the packet's data and leaves the packet blank, so it can be reused
    // without an unref.
    if (const int w = av_interleaved_write_frame(output_.get(), packet_.get()); w < 0) {
      return tl::unexpected(fail("av_interleaved_write_frame", w));
    }
  }
}

// Call once, after the last push: a flushed encoder takes no more frames.
ExportResult<void> SampleWriter::finish(const std::filesystem::path& path) {
  if (auto written = write_chunk((pending_.size() - pending_start_) / kChannels); !written) {
    return written;
  }
  if (frames_written_ == 0) return tl::unexpected(ExportError::clip_empty());
  // A null frame starts the flush, releasing packets the encoder held back for lookahead.
  if (const int r = avcodec_send_frame(codec_.get(), nullptr); r < 0) {
    return tl::unexpected(fail("avcodec_send_frame", r));
  }
  if (auto written = write_packets(); !written) return written;
  return finish_output(*output_, path);
}

} // namespace

// The reader is opened before the writer, so a source that cannot be read or an empty clip fails
// before the output is created.
ExportResult<WriteReport> encode(const std::filesystem::path& source,
                                 const std::filesystem::path& temporary, double start, double end,
                                 Container container, ExportProgress& progress) {
  auto reader = pcm::ClipReader::open(source, start, end);
  if (!reader) return tl::unexpected(reader.error());
  const std::uint32_t rate = target_rate(reader->sample_rate(), container);
  std::optional<decoder::Resampler> resampler;
  // Also needed at an equal rate when only the channels differ, as for a mono source.
  if (rate != reader->sample_rate() || reader->channels() != kChannels) {
    auto made = decoder::Resampler::create(reader->channels(), reader->sample_rate(), rate,
                                           static_cast<std::uint16_t>(kChannels));
    if (!made) return tl::unexpected(ExportError::cannot_read_source(made.error()));
    resampler.emplace(std::move(*made));
  }

  auto writer = SampleWriter::open(temporary, container, rate);
  if (!writer) return tl::unexpected(writer.error());
  std::vector<float> block;
  std::vector<float> converted;
  for (;;) {
    auto step = reader->next_block(block);
    if (!step) return tl::unexpected(step.error());
    if (*step == pcm::ClipReader::Step::End) break;
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    if (resampler) {
      if (auto pushed = resampler->push(block, converted); !pushed) {
        return tl::unexpected(ExportError::cannot_read_source(pushed.error()));
      }
      if (auto written = writer->push(converted); !written) return tl::unexpected(written.error());
      // Gives the next push, or the final drain, an empty vector, so samples already written are
      // not written twice.
      converted.clear();
    } else if (auto written = writer->push(block); !written) {
      return tl::unexpected(written.error());
    }
    // Half the clip read reports 0.49, and the whole clip 0.98.
    progress.raise(static_cast<float>(kEncodeShare * reader->fraction_done()));
  }
  // The resampler's held-back tail must reach the writer before finish, or the clip would lose its
  // end.
  if (resampler && resampler->has_converter()) {
    if (auto drained = resampler->drain(converted, decoder::Flush::Yes); !drained) {
      return tl::unexpected(ExportError::cannot_read_source(drained.error()));
    }
    if (auto written = writer->push(converted); !written) return tl::unexpected(written.error());
  }
  if (auto finished = writer->finish(temporary); !finished) {
    return tl::unexpected(finished.error());
  }
  // Taken after the loop, when the frames handed out and an early end of the source are known.
  return WriteReport::of(reader->extent());
}

} // namespace tembro_audio::export_::encoding
