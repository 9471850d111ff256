// The FLAC writer: the clip's integers (as decoded, or quantised from floats) encoded with
// libFLAC, which writes the file as it goes, with STREAMINFO as its only metadata block.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export/file_io.hpp"
#include "export/flac_reader.hpp"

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

// The encoder and the file it fills, for one clip: takes planes of integers of the clip's
// width and completes the file at the end. A writer that fails or is dropped unfinished
// leaves no file behind.
class FlacWriter {
 public:
  [[nodiscard]] static ExportResult<std::unique_ptr<FlacWriter>>
  create(const std::filesystem::path& temporary, std::uint32_t channels, std::uint32_t rate,
         SampleWidth width) {
    std::unique_ptr<FlacWriter> w(new FlacWriter(temporary));
    w->encoder_.reset(FLAC__stream_encoder_new());
    if (!w->encoder_ || !configure(w->encoder_.get(), channels, rate, width)) {
      return tl::unexpected(ExportError::encoder_failed());
    }
    auto file = OutputFile::create(temporary, kWriteBuffer);
    if (!file) return tl::unexpected(write_failed(file.error()));
    w->file_.emplace(std::move(*file));
    w->stream_.emplace(*w->file_);
    const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
        w->encoder_.get(), &write_bytes, &seek_bytes, &tell_bytes, nullptr, &*w->stream_);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        return tl::unexpected(w->failure());
      TEMBRO_LOG_WARN(kLogTarget, "export: flac encode failed: {}",
                      FLAC__StreamEncoderInitStatusString[init]);
      return tl::unexpected(ExportError::encoder_failed());
    }
    return w;
  }

  ~FlacWriter() {
    std::error_code ignored;
    if (!done_) std::filesystem::remove(temporary_, ignored);
  }

  // `planes` holds one pointer per channel to `frames` samples each.
  [[nodiscard]] ExportResult<void> process(const FLAC__int32* const planes[], std::size_t frames) {
    if (FLAC__stream_encoder_process(encoder_.get(), planes, static_cast<std::uint32_t>(frames))) {
      return {};
    }
    return tl::unexpected(failure());
  }

  // `samples` holds `frames` frames of interleaved channels.
  [[nodiscard]] ExportResult<void> process_interleaved(const FLAC__int32* samples,
                                                       std::size_t frames) {
    if (FLAC__stream_encoder_process_interleaved(encoder_.get(), samples,
                                                 static_cast<std::uint32_t>(frames))) {
      return {};
    }
    return tl::unexpected(failure());
  }

  [[nodiscard]] ExportResult<void> finish() {
    if (!FLAC__stream_encoder_finish(encoder_.get())) return tl::unexpected(failure());
    // Every metadata block must have come, or the file holds nothing.
    if (stream_->tell() == 0 || stream_->malformed()) {
      return tl::unexpected(ExportError::encoder_failed());
    }
    if (auto synced = file_->sync(); !synced) return tl::unexpected(write_failed(synced.error()));
    if (auto closed = file_->close(); !closed) return tl::unexpected(write_failed(closed.error()));
    done_ = true;
    return {};
  }

 private:
  explicit FlacWriter(const std::filesystem::path& temporary) : temporary_(temporary) {}

  static ExportError write_failed(const std::error_code& error) {
    TEMBRO_LOG_WARN(kLogTarget, "export: write failed: {}", error.message());
    return ExportError::cannot_write_destination();
  }

  // A failed write makes libFLAC fail; the stream knows the cause.
  ExportError failure() const {
    if (stream_ && stream_->failure()) return write_failed(*stream_->failure());
    if (stream_ && stream_->malformed()) return ExportError::encoder_failed();
    return encode_failed(encoder_.get());
  }

  std::filesystem::path temporary_;
  // Declared before the encoder, so that the encoder, which writes through the stream
  // into the file, goes first.
  std::optional<OutputFile> file_;
  std::optional<FileStream> stream_;
  Encoder encoder_;
  bool done_ = false;
};

// Quantises and encodes the floats the general decoder hands out and writes the file.
ExportResult<WriteReport> encode_floats(ClipReader* reader, const std::filesystem::path& temporary,
                                        ExportProgress& progress) {
  const SampleWidth width = output_width(reader->bits_per_sample());
  const auto channels =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(reader->channels(), 0xFFFFFFFFu));
  auto writer = FlacWriter::create(temporary, channels, reader->sample_rate(), width);
  if (!writer) return tl::unexpected(writer.error());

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
    if (auto processed = (*writer)->process(plane_starts.data(), frames); !processed) {
      return tl::unexpected(processed.error());
    }
  }
  if (auto finished = (*writer)->finish(); !finished) return tl::unexpected(finished.error());
  return WriteReport::of(reader->extent());
}

// The integers libFLAC decodes go to libFLAC's encoder as they are: no conversion, and
// nothing a rounding could change.
ExportResult<WriteReport> encode_integers(FlacFileReader& reader,
                                          const std::filesystem::path& temporary,
                                          ExportProgress& progress) {
  const auto channels = static_cast<std::uint32_t>(reader.channels());
  auto writer = FlacWriter::create(temporary, channels, reader.sample_rate(), reader.width());
  if (!writer) return tl::unexpected(writer.error());
  std::vector<std::vector<FLAC__int32>> planes;
  std::vector<const FLAC__int32*> plane_starts(channels);
  for (;;) {
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    auto step = reader.next_planes(planes);
    if (!step) return tl::unexpected(step.error());
    if (*step == ClipReader::Step::End) break;
    for (std::size_t c = 0; c < channels; ++c)
      plane_starts[c] = planes[c].data();
    if (auto processed = (*writer)->process(plane_starts.data(), planes[0].size()); !processed) {
      return tl::unexpected(processed.error());
    }
    progress.raise(static_cast<float>(kEncodeShare * reader.fraction_done()));
  }
  if (auto finished = (*writer)->finish(); !finished) return tl::unexpected(finished.error());
  return WriteReport::of(reader.extent());
}

// A source of 16- or 24-bit integers the general decoder reads (WAV, say): its integers
// go to the encoder as they are.
ExportResult<WriteReport> encode_integers(ClipReader& reader, SampleWidth width,
                                          const std::filesystem::path& temporary,
                                          ExportProgress& progress) {
  const auto channels = static_cast<std::uint32_t>(reader.channels());
  auto writer = FlacWriter::create(temporary, channels, reader.sample_rate(), width);
  if (!writer) return tl::unexpected(writer.error());
  std::vector<std::int32_t> block;
  for (;;) {
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    auto step = reader.next_integer_block(block);
    if (!step) return tl::unexpected(step.error());
    if (*step == ClipReader::Step::End) break;
    if (auto processed = (*writer)->process_interleaved(block.data(), block.size() / channels);
        !processed) {
      return tl::unexpected(processed.error());
    }
    progress.raise(static_cast<float>(kEncodeShare * reader.fraction_done()));
  }
  if (auto finished = (*writer)->finish(); !finished) return tl::unexpected(finished.error());
  return WriteReport::of(reader.extent());
}

} // namespace

ExportResult<WriteReport> write_flac(const std::filesystem::path& source,
                                     const std::filesystem::path& temporary, double start,
                                     double end, ExportProgress& progress) {
  bool stopped_at_damage = false;
  if (auto native = FlacFileReader::open(source, start, end)) {
    auto written = encode_integers(*native, temporary, progress);
    // A stream libFLAC cannot read to the end goes to the general decoder, which has its
    // own way with damaged files.
    if (written || written.error().kind() != ExportErrorKind::CannotReadSource) return written;
    TEMBRO_LOG_INFO(kLogTarget, "export: flac source read again through the general decoder");
    stopped_at_damage = true;
  }
  auto reader = ClipReader::open(source, start, end, ClipReader::Samples::Integers);
  if (!reader) return tl::unexpected(reader.error());
  auto written = reader->integer_width()
                     ? encode_integers(*reader, *reader->integer_width(), temporary, progress)
                     : encode_floats(&*reader, temporary, progress);
  // libFLAC checks every frame's CRC, FFmpeg's decoder does not: a frame libFLAC refused
  // may decode here without a complaint and still be noise.
  if (written && stopped_at_damage && !written->damage) {
    SourceDamage read = reader->extent();
    read.damaged_stretches = std::max<std::uint64_t>(read.damaged_stretches, 1);
    written->damage = read;
    written->read = read;
  }
  return written;
}

} // namespace tembro_audio::export_::pcm
