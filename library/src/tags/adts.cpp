/*
 * Recognises and measures ADTS streams by hopping from header to header, each frame's length
 * giving the place of the next. The sync pattern also turns up by chance in other data, so a start
 * counts only if a second, matching header follows. The functions share the reader's position, and
 * each seeks before it reads.
 */
#include "tags/adts.hpp"

#include <array>
#include <vector>

namespace tembro_library::tags {
namespace {

constexpr std::uint32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

struct Header {
  std::uint8_t id = 0;
  std::uint8_t rate_index = 0;
  std::uint8_t channels = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t samples = 0;
};

// Needs seven readable bytes at b.
std::optional<Header> parse(const std::uint8_t* b) {
  // The mask skips the id and CRC bits, so F0, F1, F8 and F9 pass as second byte.
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt; // sync, layer 0
  Header h;
  h.id = (b[1] >> 3) & 1;
  const bool has_crc = (b[1] & 1) == 0;
  h.rate_index = (b[2] >> 2) & 0x0F;
  if (h.rate_index >= std::size(kSampleRates)) return std::nullopt;
  h.channels = static_cast<std::uint8_t>(((b[2] & 1) << 2) | (b[3] >> 6));
  // A 13-bit length that includes the header: 0, 0x2E and 0x60 give 368 + 3 = 371 bytes.
  h.frame_length = (std::uint32_t{b[3] & 3u} << 11) | (std::uint32_t{b[4]} << 3) | (b[5] >> 5);
  // Also keeps the walk in adts_duration moving; a length of 0 would loop forever.
  if (h.frame_length < (has_crc ? 9u : 7u)) return std::nullopt;
  // The field holds the block count less one, so 0 means 1024 samples and 3 means 4096.
  h.samples = 1024 * (std::uint32_t{b[6] & 3u} + 1);
  return h;
}

std::optional<Header> header_at(FileReader& reader, std::uint64_t offset) {
  std::array<std::uint8_t, 7> bytes{};
  reader.seek(offset);
  auto got = reader.read_exact(bytes.data(), bytes.size());
  if (!got || !*got) return std::nullopt;
  return parse(bytes.data());
}

bool same_stream(const Header& a, const Header& b) {
  return a.id == b.id && a.rate_index == b.rate_index && a.channels == b.channels;
}

} // namespace

bool adts_starts_at(FileReader& reader, std::uint64_t offset) {
  std::optional<Header> first = header_at(reader, offset);
  if (!first) return false;
  std::optional<Header> next = header_at(reader, offset + first->frame_length);
  return next && same_stream(*first, *next);
}

std::optional<std::uint64_t> find_adts(FileReader& reader, std::uint64_t from,
                                       std::uint64_t window) {
  const std::uint64_t end = std::min(reader.size(), from + window);
  std::vector<std::uint8_t> chunk(65536);
  for (std::uint64_t at = from; at + 1 < end;) {
    reader.seek(at);
    auto n = reader.read(chunk.data(),
                         static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at)));
    if (!n || *n < 2) return std::nullopt;
    // adts_starts_at moves the reader, which is harmless: the chunk is a copy and the outer loop
    // seeks again.
    for (std::size_t i = 0; i + 1 < *n; ++i) {
      if (chunk[i] == 0xFF && (chunk[i + 1] & 0xF6) == 0xF0 && adts_starts_at(reader, at + i))
        return at + i;
    }
    at += *n - 1; // the last byte may start a sync with the next chunk's first
  }
  return std::nullopt;
}

std::optional<std::uint64_t> adts_duration(FileReader& reader, std::uint64_t offset) {
  std::optional<Header> first = header_at(reader, offset);
  if (!first) return std::nullopt;
  const std::uint64_t rate = kSampleRates[first->rate_index];
  std::uint64_t samples = 0;
  // Frames end at the first header that does not continue the stream (a trailing tag).
  for (std::optional<Header> h = first; h && same_stream(*first, *h);
       h = header_at(reader, offset)) {
    samples += h->samples;
    offset += h->frame_length;
  }
  // 100 frames of 1024 samples at 44100 Hz give 102400 * 1000 / 44100 = 2321 ms, rounded down.
  return samples * 1000 / rate;
}

} // namespace tembro_library::tags
