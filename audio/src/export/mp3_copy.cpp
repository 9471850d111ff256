// The MP3 frame copy: leading ID3v2 tags, then the Layer III frames of the clip, all
// byte for byte.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/mp3_copy.hpp>

#include "export/file_io.hpp"

#include <tembro_core/logging/log.hpp>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tembro_audio::export_::mp3_copy {

namespace {

constexpr const char* kLogTarget = "tembro_audio::export::mp3_copy";
constexpr std::size_t kBufferSize = 262144;
// Bytes without an acceptable frame header after which the rest is not audio.
constexpr std::size_t kResyncLimit = 1048576;
// Cancellation is polled every this many written frames (about 1.7 s of MPEG-1 audio).
constexpr std::uint64_t kCancelInterval = 64;

enum class Version { Mpeg1, Mpeg2, Mpeg25 };

struct Header {
  Version version;
  std::uint32_t sample_rate;
  bool mono;
  std::uint32_t length; // bytes, header included
  std::uint32_t samples;
};

// Layer III bit rates in kbit/s by index 1..14: MPEG-1, then MPEG-2 and 2.5.
constexpr std::uint32_t kBitRates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr std::uint32_t kSampleRates[3] = {44100, 48000, 32000};

std::optional<Header> parse_header(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] < 0xE0) return std::nullopt;
  const unsigned version_bits = (b[1] >> 3) & 3;
  if (version_bits == 1) return std::nullopt;
  if (((b[1] >> 1) & 3) != 1) return std::nullopt; // Layer III only
  const unsigned rate_index = b[2] >> 4;
  if (rate_index == 0 || rate_index == 15) return std::nullopt;
  const unsigned frequency_index = (b[2] >> 2) & 3;
  if (frequency_index == 3) return std::nullopt;
  Header h{};
  h.version = version_bits == 3   ? Version::Mpeg1
              : version_bits == 2 ? Version::Mpeg2
                                  : Version::Mpeg25;
  const bool mpeg1 = h.version == Version::Mpeg1;
  h.sample_rate = kSampleRates[frequency_index] >> (mpeg1                         ? 0
                                                    : h.version == Version::Mpeg2 ? 1
                                                                                  : 2);
  h.mono = (b[3] >> 6) == 3;
  h.samples = mpeg1 ? 1152 : 576;
  const std::uint32_t kbits = kBitRates[mpeg1 ? 0 : 1][rate_index];
  h.length = (h.samples / 8) * kbits * 1000 / h.sample_rate + ((b[2] >> 1) & 1);
  return h;
}

bool same_stream(const Header& a, const Header& b) {
  return a.version == b.version && a.sample_rate == b.sample_rate;
}

bool is_vbr_information(std::span<const std::uint8_t> frame, const Header& h) {
  const std::size_t offset = h.version == Version::Mpeg1 ? (h.mono ? 21 : 36) : (h.mono ? 13 : 21);
  auto marker_at = [&](std::size_t at, const char* marker) {
    return frame.size() >= at + 4 && std::memcmp(frame.data() + at, marker, 4) == 0;
  };
  return marker_at(offset, "Xing") || marker_at(offset, "Info") || marker_at(36, "VBRI");
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// A trailing tag marks the end of the audio: ID3v1, APE or Lyrics3.
bool trailing_tag(std::span<const std::uint8_t> next) {
  return starts_with(next, "TAG") || starts_with(next, "APETAGEX") || starts_with(next, "LYRICS");
}

ExportError read_failed(const std::error_code& error) {
  TEMBRO_LOG_WARN(kLogTarget, "export: mp3 read failed: {}", error.message());
  return ExportError::cannot_read_source(AudioError::CannotReadFile);
}

ExportError write_failed(const std::error_code& error) {
  TEMBRO_LOG_WARN(kLogTarget, "export: mp3 write failed: {}", error.message());
  return ExportError::cannot_write_destination();
}

// A header found by scanning is taken for the first frame only when the next frame's
// header follows it (or the audio ends right there), so that one false sync in leading
// junk cannot fix the stream's version and rate.
bool confirmed_first(std::span<const std::uint8_t> ahead, const Header& h) {
  if (ahead.size() <= h.length) return ahead.size() == h.length;
  const std::span<const std::uint8_t> next = ahead.subspan(h.length);
  if (next.size() < 4 || trailing_tag(next)) return true;
  const std::optional<Header> following = parse_header(next);
  return following && same_stream(*following, h);
}

} // namespace

ExportResult<void> copy_frames(const std::filesystem::path& source,
                               const std::filesystem::path& temporary, double start, double end,
                               ExportProgress& progress) {
  auto input = InputFile::open(source, kBufferSize);
  if (!input) {
    if (input.error().value() == ENOENT) {
      return tl::unexpected(ExportError::cannot_read_source(AudioError::FileNotFound));
    }
    return tl::unexpected(read_failed(input.error()));
  }
  auto output = OutputFile::create(temporary, kBufferSize);
  if (!output) return tl::unexpected(write_failed(output.error()));

  // Leading ID3v2 tags, as stored.
  for (;;) {
    auto head = input->peek(10);
    if (!head) return tl::unexpected(read_failed(head.error()));
    if (head->size() < 10 || !starts_with(*head, "ID3")) break;
    const std::span<const std::uint8_t> h = *head;
    std::uint64_t size = 10 + ((std::uint64_t{h[6]} & 0x7F) << 21) +
                         ((std::uint64_t{h[7]} & 0x7F) << 14) +
                         ((std::uint64_t{h[8]} & 0x7F) << 7) + (std::uint64_t{h[9]} & 0x7F);
    if ((h[5] & 0x10) != 0) size += 10; // footer
    while (size > 0) {
      auto chunk =
          input->peek(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize)));
      if (!chunk) return tl::unexpected(write_failed(chunk.error()));
      if (chunk->empty()) break; // the source ends inside the tag
      if (auto written = output->write(*chunk); !written) {
        return tl::unexpected(write_failed(written.error()));
      }
      size -= chunk->size();
      input->consume(chunk->size());
    }
  }

  // The frame scan.
  std::optional<Header> reference;
  double time = 0.0;
  std::uint64_t frames_copied = 0;
  std::size_t skipped = 0;
  const double span = end - start;
  for (;;) {
    auto ahead = input->peek(8);
    if (!ahead) return tl::unexpected(read_failed(ahead.error()));
    if (ahead->size() < 4 || trailing_tag(*ahead)) break;

    std::optional<Header> header = parse_header(*ahead);
    if (header && reference && !same_stream(*header, *reference)) header.reset();
    std::span<const std::uint8_t> frame;
    if (header) {
      // The frame, and for a first frame the next header too.
      auto whole = input->peek(header->length + (reference ? 0 : 8));
      if (!whole) return tl::unexpected(read_failed(whole.error()));
      if (!reference && !confirmed_first(*whole, *header)) header.reset();
      if (header) {
        if (whole->size() < header->length) break; // the last frame is cut short
        frame = whole->first(header->length);
      }
    }
    if (!header) {
      if (skipped == kResyncLimit) {
        // Junk after the wanted frames ends the copy; with none written the file is no MP3.
        if (frames_copied > 0) break;
        return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
      }
      input->consume(1);
      ++skipped;
      continue;
    }

    if (!reference) {
      reference = header;
      if (is_vbr_information(frame, *header)) {
        input->consume(frame.size());
        skipped = 0;
        continue;
      }
    }
    const double t = time;
    const double d = static_cast<double>(header->samples) / header->sample_rate;
    if (t < end && t + d > start) {
      if (auto written = output->write(frame); !written) {
        return tl::unexpected(write_failed(written.error()));
      }
      ++frames_copied;
      progress.raise(std::clamp(static_cast<float>((t + d - start) / span), 0.0f, 1.0f));
    }
    input->consume(frame.size());
    if (t + d >= end) break;
    time = t + d;
    skipped = 0;
    if (frames_copied % kCancelInterval == 0 && progress.cancelled()) {
      return tl::unexpected(ExportError::cancelled());
    }
  }

  if (frames_copied == 0) {
    if (!reference) return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
    return tl::unexpected(ExportError::clip_empty());
  }
  if (auto synced = output->sync(); !synced) return tl::unexpected(write_failed(synced.error()));
  if (auto closed = output->close(); !closed) return tl::unexpected(write_failed(closed.error()));
  return {};
}

} // namespace tembro_audio::export_::mp3_copy
