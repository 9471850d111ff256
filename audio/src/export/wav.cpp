// The WAV writer: a plain 44-byte header, written with placeholder sizes first and
// rewritten with the real ones once the data is in.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export/file_io.hpp"

#include <tembro_core/logging/log.hpp>

#include <array>

namespace tembro_audio::export_::pcm {

namespace {

// Exports a range of an audio source as a PCM WAV at a temporary path. write_wav opens the reader
// and picks one of two loops: one copies integer samples, the other quantises floats. Both pull a
// block, check for cancellation, pack the samples into bytes, append them to a WavFile and raise
// the progress. The WavFile counts the data bytes as they go out, and its calls must run create,
// then append for each block, then finish once. An error or a cancel returns before finish, so the
// header then still holds its placeholder sizes.
constexpr const char* kLogTarget = "tembro_audio::export::pcm";
constexpr std::size_t kWriteBuffer = 8192;
// The RIFF size leaves out its own 8-byte id and size field: 44 - 8 = 36.
constexpr std::uint64_t kHeaderTail = 36; // RIFF size of the header without the data

void put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
// Low half first: 0x12345678 is stored as 78 56 34 12. put16 drops the bits above 16, so the first
// call needs no mask.
void put32(std::uint8_t* at, std::uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

// The 16 is the length of the fmt chunk and the 1 marks integer PCM. For 24-bit stereo at 44100
// Hz, block_align is 2 * 3 = 6, the byte rate 264600 and the bit depth 24.
std::array<std::uint8_t, 44> wav_header(std::uint32_t channels, std::uint32_t rate,
                                        std::uint32_t bytes_per_sample, WavSizes sizes) {
  std::array<std::uint8_t, 44> h{};
  const std::uint32_t block_align = channels * bytes_per_sample;
  std::copy_n("RIFF", 4, h.begin());
  put32(&h[4], sizes.riff);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  put32(&h[16], 16);
  put16(&h[20], 1);
  put16(&h[22], channels);
  put32(&h[24], rate);
  put32(&h[28], rate * block_align);
  put16(&h[32], block_align);
  put16(&h[34], bytes_per_sample * 8);
  std::copy_n("data", 4, h.begin() + 36);
  put32(&h[40], sizes.data);
  return h;
}

ExportError write_failed(const std::error_code& error) {
  TEMBRO_LOG_WARN(kLogTarget, "export: write failed: {}", error.message());
  return ExportError::cannot_write_destination();
}

// The file with its header written first with placeholder sizes; finish() writes the
// real ones.
class WavFile {
 public:
  [[nodiscard]] static ExportResult<WavFile> create(const std::filesystem::path& temporary,
                                                    std::uint32_t channels, std::uint32_t rate,
                                                    std::uint32_t bytes_per_sample) {
    auto file = OutputFile::create(temporary, kWriteBuffer);
    if (!file) return tl::unexpected(write_failed(file.error()));
    WavFile wav(std::move(*file), channels, rate, bytes_per_sample);
    // These sizes describe a file without samples. Writing all 44 bytes now puts the samples at
    // their final offset, so finish() can replace the header without moving them.
    const auto placeholder = wav_header(channels, rate, bytes_per_sample, WavSizes{36, 0});
    if (auto written = wav.file_.write(placeholder); !written) {
      return tl::unexpected(write_failed(written.error()));
    }
    return wav;
  }

  [[nodiscard]] ExportResult<void> append(std::span<const std::uint8_t> bytes) {
    if (auto written = file_.write(bytes); !written) {
      return tl::unexpected(write_failed(written.error()));
    }
    // Counted only after a successful write. The 64-bit total can pass the 32-bit limit of the
    // format without wrapping, which lets wav_sizes() detect it.
    data_bytes_ += bytes.size();
    return {};
  }

  [[nodiscard]] ExportResult<void> finish();

 private:
  WavFile(OutputFile file, std::uint32_t channels, std::uint32_t rate,
          std::uint32_t bytes_per_sample)
      : file_(std::move(file)), channels_(channels), rate_(rate),
        bytes_per_sample_(bytes_per_sample) {}

  OutputFile file_;
  std::uint32_t channels_;
  std::uint32_t rate_;
  std::uint32_t bytes_per_sample_;
  std::uint64_t data_bytes_ = 0;
};

// Little-endian samples of 2 or 3 bytes, as the integers of the width.
void put_samples(std::uint32_t value, std::uint32_t bytes_per_sample, std::uint8_t*& out) {
  // The cast to unsigned keeps the two's complement bits, so negative samples need no special
  // case: -2 arrives as 0xFFFFFFFE and its low two bytes, FE FF, are -2 in 16 bits.
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  if (bytes_per_sample == 3) out[2] = static_cast<std::uint8_t>(value >> 16);
  // Advances the caller's own pointer, so the loops need no index. There is no bounds check: the
  // buffer must hold bytes_per_sample for each sample.
  out += bytes_per_sample;
}

} // namespace

// The RIFF size includes the pad byte, the data size does not: 3 data bytes give riff = 36 + 3 + 1
// = 40 and data = 3.
std::optional<WavSizes> wav_sizes(std::uint64_t data_bytes) {
  const std::uint64_t pad = data_bytes & 1;
  const std::uint64_t riff = kHeaderTail + data_bytes + pad;
  // data_bytes is smaller than riff, so this one check covers both narrowing casts below.
  if (riff > 0xFFFFFFFFu) return std::nullopt;
  return WavSizes{static_cast<std::uint32_t>(riff), static_cast<std::uint32_t>(data_bytes)};
}

// The order matters: the pad byte has to follow the last sample, so it is appended before the
// header at the start is rewritten. The sizes are worked out first, so data too long for the
// format fails before either write.
ExportResult<void> WavFile::finish() {
  const std::optional<WavSizes> sizes = wav_sizes(data_bytes_);
  if (!sizes) return tl::unexpected(ExportError::cannot_write_destination());
  // RIFF chunks are padded to an even length; players that walk the chunks rely on it.
  if (data_bytes_ % 2 != 0) {
    static constexpr std::uint8_t kPad[1] = {0};
    if (auto written = file_.write(kPad); !written) {
      return tl::unexpected(write_failed(written.error()));
    }
  }
  const auto header = wav_header(channels_, rate_, bytes_per_sample_, *sizes);
  if (auto rewritten = file_.rewrite_start(header); !rewritten) {
    return tl::unexpected(write_failed(rewritten.error()));
  }
  // Comes after the rewrite so that the sync covers the final header too. Close is checked as
  // well, and its failure fails the export.
  if (auto synced = file_.sync(); !synced) return tl::unexpected(write_failed(synced.error()));
  if (auto closed = file_.close(); !closed) return tl::unexpected(write_failed(closed.error()));
  return {};
}

namespace {

// A source of 16- or 24-bit integers, written as the integers it holds.
ExportResult<WriteReport> write_integers(ClipReader& reader, SampleWidth width,
                                         const std::filesystem::path& temporary,
                                         ExportProgress& progress) {
  const std::uint32_t bytes_per_sample = width == SampleWidth::Bits24 ? 3 : 2;
  const auto channels = static_cast<std::uint32_t>(reader.channels());
  auto wav = WavFile::create(temporary, channels, reader.sample_rate(), bytes_per_sample);
  if (!wav) return tl::unexpected(wav.error());
  std::vector<std::int32_t> block;
  std::vector<std::uint8_t> bytes;
  for (;;) {
    auto step = reader.next_integer_block(block);
    if (!step) return tl::unexpected(step.error());
    // End is tested before cancellation, so a cancel that arrives after the last block no longer
    // stops the file from being finished.
    if (*step == ClipReader::Step::End) break;
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    // Sized exactly for what put_samples writes below: 1000 samples of 3 bytes need 3000. A
    // shorter last block shrinks it, so no stale bytes are appended.
    bytes.resize(block.size() * bytes_per_sample);
    std::uint8_t* out = bytes.data();
    for (const std::int32_t sample : block)
      put_samples(static_cast<std::uint32_t>(sample), bytes_per_sample, out);
    if (auto appended = wav->append(bytes); !appended) return tl::unexpected(appended.error());
    progress.raise(reader.fraction_done());
  }
  if (auto finished = wav->finish(); !finished) return tl::unexpected(finished.error());
  return WriteReport::of(reader.extent());
}

// The floats the general decoder gives, quantised to the source's width.
ExportResult<WriteReport> write_floats(ClipReader& reader, const std::filesystem::path& temporary,
                                       ExportProgress& progress) {
  // The header and the quantiser must agree on the width, so both take it from this one value.
  const SampleWidth width = output_width(reader.bits_per_sample());
  const std::uint32_t bytes_per_sample = width == SampleWidth::Bits24 ? 3 : 2;
  const auto channels = static_cast<std::uint32_t>(reader.channels());
  auto wav = WavFile::create(temporary, channels, reader.sample_rate(), bytes_per_sample);
  if (!wav) return tl::unexpected(wav.error());
  std::vector<float> block;
  std::vector<std::uint8_t> bytes;
  for (;;) {
    auto step = reader.next_block(block);
    if (!step) return tl::unexpected(step.error());
    if (*step == ClipReader::Step::End) break;
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    bytes.resize(block.size() * bytes_per_sample);
    std::uint8_t* out = bytes.data();
    for (const float sample : block)
      put_samples(static_cast<std::uint32_t>(quantise(sample, width)), bytes_per_sample, out);
    if (auto appended = wav->append(bytes); !appended) return tl::unexpected(appended.error());
    progress.raise(reader.fraction_done());
  }
  if (auto finished = wav->finish(); !finished) return tl::unexpected(finished.error());
  return WriteReport::of(reader.extent());
}

} // namespace

ExportResult<WriteReport> write_wav(const std::filesystem::path& source,
                                    const std::filesystem::path& temporary, double start,
                                    double end, ExportProgress& progress) {
  // Opened before the temporary file is created, so a source that fails to open returns without
  // touching that path. Integers are only a request: when integer_width() is empty, the float path
  // below takes over with the same reader.
  auto reader = ClipReader::open(source, start, end, ClipReader::Samples::Integers);
  if (!reader) return tl::unexpected(reader.error());
  if (const std::optional<SampleWidth> width = reader->integer_width()) {
    return write_integers(*reader, *width, temporary, progress);
  }
  return write_floats(*reader, temporary, progress);
}

} // namespace tembro_audio::export_::pcm
