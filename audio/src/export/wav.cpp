// The WAV writer: a plain 44-byte header, written with placeholder sizes first and
// rewritten with the real ones once the data is in.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export/file_io.hpp"

#include <tembro_core/logging/log.hpp>

#include <array>

namespace tembro_audio::export_::pcm {

namespace {

constexpr const char* kLogTarget = "tembro_audio::export::pcm";
constexpr std::size_t kWriteBuffer = 8192;
constexpr std::uint64_t kHeaderTail = 36; // RIFF size of the header without the data

void put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t* at, std::uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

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

} // namespace

std::optional<WavSizes> wav_sizes(std::uint64_t data_bytes) {
  const std::uint64_t pad = data_bytes & 1;
  const std::uint64_t riff = kHeaderTail + data_bytes + pad;
  if (riff > 0xFFFFFFFFu) return std::nullopt;
  return WavSizes{static_cast<std::uint32_t>(riff), static_cast<std::uint32_t>(data_bytes)};
}

ExportResult<WriteReport> write_wav(const std::filesystem::path& source,
                             const std::filesystem::path& temporary, double start, double end,
                             ExportProgress& progress) {
  auto reader = ClipReader::open(source, start, end);
  if (!reader) return tl::unexpected(reader.error());
  const SampleWidth width = output_width(reader->bits_per_sample());
  const std::uint32_t bytes_per_sample = width == SampleWidth::Bits24 ? 3 : 2;
  const auto channels = static_cast<std::uint32_t>(reader->channels());
  const std::uint32_t rate = reader->sample_rate();

  auto file = OutputFile::create(temporary, kWriteBuffer);
  if (!file) return tl::unexpected(write_failed(file.error()));
  const auto placeholder = wav_header(channels, rate, bytes_per_sample, WavSizes{36, 0});
  if (auto written = file->write(placeholder); !written) {
    return tl::unexpected(write_failed(written.error()));
  }

  std::vector<float> block;
  std::vector<std::uint8_t> bytes;
  std::uint64_t data_bytes = 0;
  for (;;) {
    auto step = reader->next_block(block);
    if (!step) return tl::unexpected(step.error());
    if (*step == ClipReader::Step::End) break;
    if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());
    bytes.resize(block.size() * bytes_per_sample);
    std::uint8_t* out = bytes.data();
    for (const float sample : block) {
      const auto value = static_cast<std::uint32_t>(quantise(sample, width));
      out[0] = static_cast<std::uint8_t>(value);
      out[1] = static_cast<std::uint8_t>(value >> 8);
      if (bytes_per_sample == 3) out[2] = static_cast<std::uint8_t>(value >> 16);
      out += bytes_per_sample;
    }
    if (auto written = file->write(bytes); !written) {
      return tl::unexpected(write_failed(written.error()));
    }
    data_bytes += bytes.size();
    progress.raise(reader->fraction_done());
  }

  const std::optional<WavSizes> sizes = wav_sizes(data_bytes);
  if (!sizes) return tl::unexpected(ExportError::cannot_write_destination());
  // RIFF chunks are padded to an even length; players that walk the chunks rely on it.
  if (data_bytes % 2 != 0) {
    static constexpr std::uint8_t kPad[1] = {0};
    if (auto written = file->write(kPad); !written) {
      return tl::unexpected(write_failed(written.error()));
    }
  }
  const auto header = wav_header(channels, rate, bytes_per_sample, *sizes);
  if (auto rewritten = file->rewrite_start(header); !rewritten) {
    return tl::unexpected(write_failed(rewritten.error()));
  }
  if (auto synced = file->sync(); !synced) return tl::unexpected(write_failed(synced.error()));
  if (auto closed = file->close(); !closed) return tl::unexpected(write_failed(closed.error()));
  return WriteReport{reader->damage()};
}

} // namespace tembro_audio::export_::pcm
