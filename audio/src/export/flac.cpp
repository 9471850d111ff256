// The FLAC writer: the clip is quantised and encoded with libFLAC, which writes the file as
// it goes, with STREAMINFO as its only metadata block.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export/file_io.hpp"

#include <tembro_core/logging/log.hpp>

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace tembro_audio::export_::pcm {

namespace {

constexpr const char* kLogTarget = "tembro_audio::export::pcm";
constexpr std::uint32_t kBlockFrames = 4096;
constexpr std::size_t kBlocksPerFeed = 64;
// The write buffer in front of the file: libFLAC hands out one frame (a few KiB) a call.
constexpr std::size_t kWriteBuffer = 1 << 16;
// Progress of reading and encoding; the job makes the last step at success.
constexpr double kEncodeShare = 0.95;

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// The encoded stream, written to the file as libFLAC hands it out, with STREAMINFO as
// the only metadata block: libFLAC always adds a VORBIS_COMMENT block (its vendor
// string), and nothing of the source's tags or of the encoder is to reach the file. The
// metadata blocks are held back until the last one has come; every byte after them goes
// straight to the file, so memory stays flat however long the song. libFLAC's positions
// count the dropped blocks; the file's lie that many bytes lower past STREAMINFO. At the
// end libFLAC seeks back into STREAMINFO to complete it.
class FileStream {
 public:
  explicit FileStream(OutputFile& file) : file_(file) {}

  const std::optional<std::error_code>& failure() const { return failure_; }
  bool malformed() const { return malformed_; }

  bool write(const std::uint8_t* bytes, std::size_t count) {
    if (failure_ || malformed_) return false;
    if (position_ != written_end_) return rewrite(bytes, count);
    position_ += count;
    written_end_ = position_;
    if (!header_done_) {
      header_.insert(header_.end(), bytes, bytes + count);
      return take_header();
    }
    return check(file_.write(std::span<const std::uint8_t>(bytes, count)));
  }
  bool seek(std::uint64_t offset) {
    if (offset > written_end_) return false;
    position_ = offset;
    return true;
  }
  std::uint64_t tell() const { return position_; }

 private:
  static constexpr std::size_t kStreaminfoEnd = 4 + 4 + 34;

  bool check(const IoResult& result) {
    if (!result) failure_ = result.error();
    return !failure_;
  }

  // Ends the metadata once its last block is whole: STREAMINFO marked last goes out, then
  // whatever followed the blocks.
  bool take_header() {
    if (header_.size() >= kStreaminfoEnd &&
        (std::memcmp(header_.data(), "fLaC", 4) != 0 || (header_[4] & 0x7F) != 0)) {
      malformed_ = true;
      return false;
    }
    std::size_t at = 4;
    for (;;) {
      if (at + 4 > header_.size()) return true;
      const bool last = (header_[at] & 0x80) != 0;
      const std::size_t length = (std::size_t{header_[at + 1]} << 16) |
                                 (std::size_t{header_[at + 2]} << 8) | header_[at + 3];
      at += 4 + length;
      if (at > header_.size()) return true;
      if (last) break;
    }
    header_done_ = true;
    dropped_ = at - kStreaminfoEnd;
    header_[4] |= 0x80;
    if (!check(file_.write(std::span<const std::uint8_t>(header_).first(kStreaminfoEnd))))
      return false;
    const bool ok = check(file_.write(std::span<const std::uint8_t>(header_).subspan(at)));
    header_.clear();
    header_.shrink_to_fit();
    return ok;
  }

  // A write at a position libFLAC sought back to: only STREAMINFO's own fields are ever
  // rewritten, so the bytes land at the same place in the file.
  bool rewrite(const std::uint8_t* bytes, std::size_t count) {
    if (!header_done_ || position_ < 8 || position_ + count > kStreaminfoEnd) {
      malformed_ = true;
      return false;
    }
    const std::uint64_t at = position_;
    position_ += count;
    if (!check(file_.rewrite_at(at, std::span<const std::uint8_t>(bytes, count)))) return false;
    // The buffered writes that may follow go to the end again.
    return check(file_.rewrite_at(written_end_ - dropped_, {}));
  }

  OutputFile& file_;
  std::vector<std::uint8_t> header_;
  bool header_done_ = false;
  std::size_t dropped_ = 0;
  std::uint64_t position_ = 0;    // libFLAC's
  std::uint64_t written_end_ = 0; // libFLAC's
  std::optional<std::error_code> failure_;
  bool malformed_ = false;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t count, uint32_t, uint32_t, void* data) {
  return static_cast<FileStream*>(data)->write(buffer, count)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_bytes(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                         void* data) {
  return static_cast<FileStream*>(data)->seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                      : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_bytes(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                         void* data) {
  *offset = static_cast<const FileStream*>(data)->tell();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool configure(FLAC__StreamEncoder* e, std::uint32_t channels, std::uint32_t rate,
               SampleWidth width) {
  return FLAC__stream_encoder_set_channels(e, channels) &&
         FLAC__stream_encoder_set_bits_per_sample(e, static_cast<std::uint32_t>(width)) &&
         FLAC__stream_encoder_set_sample_rate(e, rate) &&
         FLAC__stream_encoder_set_blocksize(e, kBlockFrames) &&
         FLAC__stream_encoder_set_do_mid_side_stereo(e, true) &&
         FLAC__stream_encoder_set_loose_mid_side_stereo(e, false) &&
         FLAC__stream_encoder_set_apodization(e, "tukey(0.4)") &&
         FLAC__stream_encoder_set_max_lpc_order(e, 10) &&
         FLAC__stream_encoder_set_qlp_coeff_precision(e, 15) &&
         FLAC__stream_encoder_set_do_qlp_coeff_prec_search(e, false) &&
         FLAC__stream_encoder_set_do_escape_coding(e, false) &&
         FLAC__stream_encoder_set_do_exhaustive_model_search(e, false) &&
         FLAC__stream_encoder_set_verify(e, false);
}

ExportError encode_failed(const FLAC__StreamEncoder* encoder) {
  TEMBRO_LOG_WARN(kLogTarget, "export: flac encode failed: {}",
                  FLAC__stream_encoder_get_resolved_state_string(encoder));
  return ExportError::encoder_failed();
}

// A FLAC source read with libFLAC itself, which decodes FLAC about twice as fast as
// FFmpeg. It hands out the floats the general decoder gives for 16- and 24-bit streams
// (k / 2^15, k / 2^23), so the export is the same to the bit. Anything it does not take
// on (other widths, a clip outside the stream, a decoding error) is left to ClipReader.
class FlacFileReader {
 public:
  static std::unique_ptr<FlacFileReader> open(const std::filesystem::path& source, double start,
                                              double end) {
    std::unique_ptr<FlacFileReader> reader(new FlacFileReader);
    FLAC__StreamDecoder* d = reader->decoder_.get();
    if (d == nullptr) return nullptr;
    if (FLAC__stream_decoder_init_file(d, source.c_str(), &on_write, &on_metadata, &on_error,
                                       reader.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return nullptr;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || reader->failed_) return nullptr;
    if ((reader->bits_ != 16 && reader->bits_ != 24) || reader->channels_ == 0 ||
        reader->rate_ == 0 || reader->stream_frames_ == 0) {
      return nullptr;
    }
    const double first = std::round(start * reader->rate_);
    if (!(first >= 0.0) || first >= static_cast<double>(reader->stream_frames_)) return nullptr;
    const auto first_frame = static_cast<std::uint64_t>(first);
    reader->total_ =
        std::min(clip_frames(reader->rate_, end - start), reader->stream_frames_ - first_frame);
    reader->remaining_ = reader->total_;
    if (first_frame > 0 && !FLAC__stream_decoder_seek_absolute(d, first_frame)) return nullptr;
    if (reader->failed_) return nullptr;
    return reader;
  }

  // As ClipReader::next_block; a failure here means the general reader should try.
  ExportResult<ClipReader::Step> next_block(std::vector<float>& buffer) {
    if (remaining_ == 0) return ClipReader::Step::End;
    while (pending_.empty()) {
      if (FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        remaining_at_end_ = remaining_;
        remaining_ = 0;
        return ClipReader::Step::End;
      }
      if (!FLAC__stream_decoder_process_single(decoder_.get()) || failed_) {
        return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
      }
    }
    buffer.swap(pending_);
    pending_.clear();
    const std::uint64_t frames = std::min<std::uint64_t>(remaining_, buffer.size() / channels_);
    buffer.resize(static_cast<std::size_t>(frames * channels_));
    remaining_ -= frames;
    return ClipReader::Step::Block;
  }

  std::uint64_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return rate_; }
  std::optional<std::uint32_t> bits_per_sample() const { return bits_; }
  // Any decoding error sends the source to the general reader, so the only damage seen
  // here is a stream that ends before the sample count its STREAMINFO states.
  std::optional<SourceDamage> damage() const {
    const double rate = static_cast<double>(rate_);
    return damage_of({static_cast<double>(total_ - remaining_at_end_) / rate,
                      static_cast<double>(total_) / rate, 0});
  }
  float fraction_done() const {
    if (total_ == 0) return 1.0f;
    return std::clamp(
        static_cast<float>(1.0 - static_cast<double>(remaining_) / static_cast<double>(total_)),
        0.0f, 1.0f);
  }

 private:
  struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
  };

  FlacFileReader() : decoder_(FLAC__stream_decoder_new()) {}

  static void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                          void* data) {
    auto* self = static_cast<FlacFileReader*>(data);
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    self->rate_ = block->data.stream_info.sample_rate;
    self->channels_ = block->data.stream_info.channels;
    self->bits_ = block->data.stream_info.bits_per_sample;
    self->stream_frames_ = block->data.stream_info.total_samples;
  }

  static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*,
                                                 const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data) {
    auto* self = static_cast<FlacFileReader*>(data);
    if (frame->header.channels != self->channels_ || frame->header.bits_per_sample != self->bits_) {
      self->failed_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const float scale = self->bits_ == 24 ? 8388608.0f : 32768.0f;
    const std::size_t frames = frame->header.blocksize;
    const std::size_t channels = self->channels_;
    const std::size_t at = self->pending_.size();
    self->pending_.resize(at + frames * channels);
    float* out = self->pending_.data() + at;
    for (std::size_t c = 0; c < channels; ++c) {
      const FLAC__int32* in = buffer[c];
      for (std::size_t f = 0; f < frames; ++f)
        out[f * channels + c] = static_cast<float>(in[f]) / scale;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<FlacFileReader*>(data)->failed_ = true;
  }

  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
  std::vector<float> pending_;
  bool failed_ = false;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t bits_ = 0;
  std::uint64_t stream_frames_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t remaining_at_end_ = 0; // frames of the clip the stream did not have
};

// Quantises and encodes what `reader` hands out (a ClipReader or a FlacFileReader) and
// writes the file.
template <class Reader>
ExportResult<WriteReport> encode_clip(Reader* reader, const std::filesystem::path& temporary,
                               ExportProgress& progress) {
  const SampleWidth width = output_width(reader->bits_per_sample());
  const auto channels =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(reader->channels(), 0xFFFFFFFFu));

  Encoder encoder(FLAC__stream_encoder_new());
  if (!encoder || !configure(encoder.get(), channels, reader->sample_rate(), width)) {
    return tl::unexpected(ExportError::encoder_failed());
  }
  auto fail_write = [](const std::error_code& error) -> ExportResult<WriteReport> {
    TEMBRO_LOG_WARN(kLogTarget, "export: write failed: {}", error.message());
    return tl::unexpected(ExportError::cannot_write_destination());
  };
  auto file = OutputFile::create(temporary, kWriteBuffer);
  if (!file) return fail_write(file.error());
  // The file grows as libFLAC goes: a writer that fails leaves none behind.
  struct RemoveUnlessDone {
    const std::filesystem::path& path;
    bool done = false;
    ~RemoveUnlessDone() {
      std::error_code ignored;
      if (!done) std::filesystem::remove(path, ignored);
    }
  } remove_unless_done{temporary};
  FileStream stream(*file);
  // A failed write makes libFLAC fail; the stream knows the cause.
  auto encoder_failure = [&]() -> ExportResult<WriteReport> {
    if (stream.failure()) return fail_write(*stream.failure());
    if (stream.malformed()) return tl::unexpected(ExportError::encoder_failed());
    return tl::unexpected(encode_failed(encoder.get()));
  };
  const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
      encoder.get(), &write_bytes, &seek_bytes, &tell_bytes, nullptr, &stream);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) return encoder_failure();
    TEMBRO_LOG_WARN(kLogTarget, "export: flac encode failed: {}",
                    FLAC__StreamEncoderInitStatusString[init]);
    return tl::unexpected(ExportError::encoder_failed());
  }

  // libFLAC is fed many blocks per call: its per-call overhead and our conversion loop
  // then run over long runs of samples.
  const std::size_t feed_samples = std::size_t{kBlockFrames} * kBlocksPerFeed * channels;
  std::vector<float> pending;
  pending.reserve(feed_samples + 2 * std::size_t{kBlockFrames} * channels);
  std::vector<float> block;
  std::vector<std::vector<FLAC__int32>> planes(channels);
  std::vector<const FLAC__int32*> plane_starts(channels);
  bool ended = false;
  for (;;) {
    while (pending.size() < feed_samples && !ended) {
      if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
      auto step = reader->next_block(block);
      if (!step) return tl::unexpected(step.error());
      if (*step == ClipReader::Step::End) {
        ended = true;
      } else {
        pending.insert(pending.end(), block.begin(), block.end());
      }
      progress.raise(static_cast<float>(kEncodeShare * reader->fraction_done()));
    }
    std::size_t count = std::min(feed_samples, pending.size());
    count -= count % channels;
    if (count == 0) break;
    // One plane per channel, as libFLAC works on them, so that it need not split them.
    const std::size_t frames = count / channels;
    for (std::size_t c = 0; c < channels; ++c) {
      planes[c].resize(frames);
      quantise_channel(std::span<const float>(pending).first(count), channels, c, width,
                       planes[c].data());
      plane_starts[c] = planes[c].data();
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    if (!FLAC__stream_encoder_process(encoder.get(), plane_starts.data(),
                                      static_cast<std::uint32_t>(frames))) {
      return encoder_failure();
    }
  }
  if (!FLAC__stream_encoder_finish(encoder.get())) return encoder_failure();
  // Every metadata block must have come, or the file holds nothing.
  if (stream.tell() == 0 || stream.malformed())
    return tl::unexpected(ExportError::encoder_failed());
  if (auto synced = file->sync(); !synced) return fail_write(synced.error());
  if (auto closed = file->close(); !closed) return fail_write(closed.error());
  remove_unless_done.done = true;
  return WriteReport{reader->damage()};
}

} // namespace

ExportResult<WriteReport> write_flac(const std::filesystem::path& source,
                                     const std::filesystem::path& temporary, double start,
                                     double end, ExportProgress& progress) {
  bool stopped_at_damage = false;
  if (auto native = FlacFileReader::open(source, start, end)) {
    auto written = encode_clip(native.get(), temporary, progress);
    // A stream libFLAC cannot read to the end goes to the general decoder, which has its
    // own way with damaged files.
    if (written || written.error().kind() != ExportErrorKind::CannotReadSource) return written;
    TEMBRO_LOG_INFO(kLogTarget, "export: flac source read again through the general decoder");
    stopped_at_damage = true;
  }
  auto reader = ClipReader::open(source, start, end);
  if (!reader) return tl::unexpected(reader.error());
  auto written = encode_clip(&*reader, temporary, progress);
  // libFLAC checks every frame's CRC, FFmpeg's decoder does not: a frame libFLAC refused
  // may decode here without a complaint and still be noise.
  if (written && stopped_at_damage && !written->damage) {
    SourceDamage read = reader->extent();
    read.damaged_stretches = std::max<std::uint64_t>(read.damaged_stretches, 1);
    written->damage = read;
  }
  return written;
}

} // namespace tembro_audio::export_::pcm
