// The MP3 frame copy: leading ID3v2 tags, an Info or Xing frame with a LAME tag, then
// the Layer III frames of the clip, all byte for byte.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/mp3_copy.hpp>

#include "export/file_io.hpp"

#include <tembro_core/logging/log.hpp>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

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
  unsigned bitrate_index;
  bool crc; // a 16-bit check follows the header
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
  h.bitrate_index = rate_index;
  h.crc = (b[1] & 1) == 0;
  const std::uint32_t kbits = kBitRates[mpeg1 ? 0 : 1][rate_index];
  h.length = (h.samples / 8) * kbits * 1000 / h.sample_rate + ((b[2] >> 1) & 1);
  return h;
}

bool same_stream(const Header& a, const Header& b) {
  return a.version == b.version && a.sample_rate == b.sample_rate;
}

std::size_t side_info_size(const Header& h) {
  return h.version == Version::Mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
}

// Where a Xing or Info header starts in a frame: right after the side information.
std::size_t xing_offset(const Header& h) {
  return 4 + side_info_size(h);
}

bool is_vbr_information(std::span<const std::uint8_t> frame, const Header& h) {
  const std::size_t offset = xing_offset(h);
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

namespace {

// Samples a decoder delays its output by: the first sample an encoder was given comes
// out at this index. The encoder delay in a LAME tag does not count it.
constexpr std::int64_t kDecoderDelay = 529;
// The largest value the LAME tag's 12-bit delay and padding fields hold.
constexpr std::int64_t kMaxTagValue = 4095;
// Frames kept before the first wanted one, so that the decoder's overlap from the
// previous granule is right where the clip starts (an MPEG-2 frame has one granule).
constexpr std::size_t kPreRollFrames = 2;
// Frames kept in memory before the clip starts: the pre-roll plus what the reservoir
// of the first frames may reach back into (511 bytes at most; at 8 kbit/s that is some
// 20 frames).
constexpr std::size_t kHistoryFrames = 64;
constexpr std::size_t kXingSize = 120; // marker, flags, frames, bytes, 100-entry table, quality
constexpr std::size_t kLameSize = 36;

// CRC-16 as the LAME tag uses it (polynomial 0x8005, bits reflected, start 0), a byte
// at a time through a table.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned crc = n;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    table[n] = static_cast<std::uint16_t>(crc);
  }
  return table;
}();

std::uint16_t crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
  return crc;
}

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

void write_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// The bytes before this frame's main data that it takes from earlier frames.
std::uint32_t main_data_begin(std::span<const std::uint8_t> frame, const Header& h) {
  const std::size_t at = 4 + (h.crc ? 2 : 0);
  if (frame.size() < at + 2) return 0;
  return h.version == Version::Mpeg1 ? (std::uint32_t{frame[at]} << 1) | (frame[at + 1] >> 7)
                                     : frame[at];
}

// The bytes of main data the frame itself carries.
std::int64_t main_data_size(const Header& h) {
  return static_cast<std::int64_t>(h.length) - 4 - (h.crc ? 2 : 0) -
         static_cast<std::int64_t>(side_info_size(h));
}

// What the source's own Info or Xing header says about its gapless playback.
struct SourceTag {
  bool lame = false; // a LAME tag was found: delay and padding hold
  std::int64_t delay = 0;
  std::int64_t padding = 0;
  std::optional<std::array<std::uint8_t, kLameSize>> lame_bytes;
  std::optional<std::uint32_t> frames; // the audio frames the header counts
};

SourceTag read_source_tag(std::span<const std::uint8_t> frame, const Header& h) {
  SourceTag tag;
  std::size_t at = xing_offset(h);
  if (frame.size() < at + 8) return tag;
  if (std::memcmp(frame.data() + at, "Xing", 4) != 0 && std::memcmp(frame.data() + at, "Info", 4) != 0) {
    return tag;
  }
  const std::uint32_t flags = read_be32(frame, at + 4);
  at += 8;
  if ((flags & 1) && frame.size() >= at + 4) tag.frames = read_be32(frame, at);
  if (flags & 1) at += 4;
  if (flags & 2) at += 4;
  if (flags & 4) at += 100;
  if (flags & 8) at += 4;
  if (frame.size() < at + kLameSize) return tag;
  const auto lame = frame.subspan(at, kLameSize);
  const bool known = std::memcmp(lame.data(), "LAME", 4) == 0 ||
                     std::memcmp(lame.data(), "Lavf", 4) == 0 ||
                     std::memcmp(lame.data(), "Lavc", 4) == 0;
  if (!known) return tag;
  tag.lame = true;
  tag.delay = (std::int64_t{lame[21]} << 4) | (lame[22] >> 4);
  tag.padding = (std::int64_t{lame[22] & 0x0F} << 8) | lame[23];
  tag.lame_bytes.emplace();
  std::copy(lame.begin(), lame.end(), tag.lame_bytes->begin());
  return tag;
}

struct Frame {
  std::vector<std::uint8_t> bytes;
  Header header;
  std::uint32_t reservoir; // main_data_begin
};

// The first frame of the copy: an Info (constant bit rate) or Xing header counting the
// copied frames and bytes with a seek table, and a LAME tag with the delay and padding
// that trim the decoded frames to the clip.
class InfoFrame {
 public:
  InfoFrame(const Frame& first, std::optional<std::array<std::uint8_t, kLameSize>> source_lame) {
    header_ = first.header;
    // The first frame's own bit rate when the tags fit, so that a player that reads only
    // the first header sees the stream's rate; else the smallest that holds them.
    const std::size_t needed = xing_offset(header_) + kXingSize + kLameSize;
    std::array<std::uint8_t, 4> raw = {first.bytes[0], static_cast<std::uint8_t>(first.bytes[1] | 1),
                                       first.bytes[2], first.bytes[3]};
    raw[2] &= 0x0C; // keep the rate index; no padding, no private bit
    auto with_rate = [&](unsigned index) {
      std::array<std::uint8_t, 4> r = raw;
      r[2] = static_cast<std::uint8_t>(r[2] | (index << 4));
      return r;
    };
    unsigned index = first.header.bitrate_index;
    auto length_of = [&](unsigned i) { return parse_header(with_rate(i))->length; };
    if (length_of(index) < needed) {
      index = 1;
      while (index < 14 && length_of(index) < needed)
        ++index;
    }
    raw = with_rate(index);
    bytes_.assign(length_of(index), 0);
    std::copy(raw.begin(), raw.end(), bytes_.begin());
    lame_ = source_lame.value_or(std::array<std::uint8_t, kLameSize>{});
    if (!source_lame) std::memcpy(lame_.data(), "LAME3.100", 9);
  }

  std::size_t size() const { return bytes_.size(); }

  // Called for each copied audio frame in order.
  void add(std::span<const std::uint8_t> frame, unsigned bitrate_index) {
    if (frames_ == 0) first_rate_ = bitrate_index;
    if (bitrate_index != first_rate_) constant_ = false;
    offsets_.push_back(audio_bytes_);
    audio_bytes_ += frame.size();
    music_crc_ = crc16(music_crc_, frame);
    ++frames_;
  }

  std::uint64_t frames() const { return frames_; }

  // The finished frame. With no tag (delay and padding unknown) only the Xing part.
  std::vector<std::uint8_t> build(std::optional<std::pair<std::int64_t, std::int64_t>> delay_padding) const {
    std::vector<std::uint8_t> out = bytes_;
    const std::size_t at = xing_offset(header_);
    std::memcpy(out.data() + at, constant_ ? "Info" : "Xing", 4);
    write_be32(out, at + 4, 0x0F); // frames, bytes, table and quality present
    write_be32(out, at + 8, static_cast<std::uint32_t>(frames_));
    const std::uint64_t total = bytes_.size() + audio_bytes_;
    write_be32(out, at + 12, static_cast<std::uint32_t>(total));
    // Entry i: where the frame that plays at i % of the length starts, in 1/256 of the bytes.
    for (std::size_t i = 0; i < 100; ++i) {
      std::uint64_t value = 0;
      if (frames_ > 0 && total > 0) {
        const auto frame = static_cast<std::size_t>(std::min<std::uint64_t>(frames_ * i / 100, frames_ - 1));
        value = std::min<std::uint64_t>((bytes_.size() + offsets_[frame]) * 256 / total, 255);
      }
      out[at + 16 + i] = static_cast<std::uint8_t>(value);
    }
    write_be32(out, at + 116, 0); // quality: not known for copied frames
    if (!delay_padding) return out;
    const std::size_t tag = at + kXingSize;
    std::copy(lame_.begin(), lame_.end(), out.begin() + static_cast<std::ptrdiff_t>(tag));
    const auto [delay, padding] = *delay_padding;
    out[tag + 21] = static_cast<std::uint8_t>(delay >> 4);
    out[tag + 22] = static_cast<std::uint8_t>(((delay & 0x0F) << 4) | (padding >> 8));
    out[tag + 23] = static_cast<std::uint8_t>(padding & 0xFF);
    write_be32(out, tag + 28, static_cast<std::uint32_t>(total));
    out[tag + 32] = static_cast<std::uint8_t>(music_crc_ >> 8);
    out[tag + 33] = static_cast<std::uint8_t>(music_crc_);
    const std::uint16_t own = crc16(0, std::span<const std::uint8_t>(out).first(tag + 34));
    out[tag + 34] = static_cast<std::uint8_t>(own >> 8);
    out[tag + 35] = static_cast<std::uint8_t>(own);
    return out;
  }

 private:
  Header header_{};
  std::vector<std::uint8_t> bytes_;
  std::array<std::uint8_t, kLameSize> lame_{};
  std::vector<std::uint64_t> offsets_; // of each audio frame, from the first audio frame
  std::uint64_t audio_bytes_ = 0;
  std::uint64_t frames_ = 0;
  unsigned first_rate_ = 0;
  bool constant_ = true;
  std::uint16_t music_crc_ = 0;
};

// How the copy starts before its first wanted frame: `keep` held frames, and when the
// frames whose reservoir bytes those read cannot all be kept (the tag's delay counts at
// most 4095 samples), one carrier frame first that holds just those bytes.
struct Lead {
  std::size_t keep = 0;
  std::optional<std::vector<std::uint8_t>> carrier;
};

// The main-data stream positions of the held frames: the first wanted frame's main data
// starts at 0, earlier frames' at negative offsets; start[held.size()] is 0.
std::vector<std::int64_t> main_data_starts(const std::deque<Frame>& held) {
  std::vector<std::int64_t> start(held.size() + 1, 0);
  for (std::size_t i = held.size(); i-- > 0;)
    start[i] = start[i + 1] - main_data_size(held[i].header);
  return start;
}

// A silent frame whose main data ends with `reservoir`, the bytes the next frame reads
// back into: its granules take the bytes before them (and play nothing), so a decoder's
// reservoir holds exactly `reservoir` after it. Built on `like`'s header at the
// smallest bit rate that holds the bytes.
std::optional<std::vector<std::uint8_t>> carrier_frame(const Frame& like,
                                                       std::span<const std::uint8_t> reservoir) {
  std::array<std::uint8_t, 4> raw = {like.bytes[0], static_cast<std::uint8_t>(like.bytes[1] | 1),
                                     static_cast<std::uint8_t>(like.bytes[2] & 0x0C), like.bytes[3]};
  for (unsigned index = 1; index < 15; ++index) {
    raw[2] = static_cast<std::uint8_t>((raw[2] & 0x0C) | (index << 4));
    const std::optional<Header> h = parse_header(raw);
    if (!h) return std::nullopt;
    const std::int64_t room = main_data_size(*h);
    if (room < static_cast<std::int64_t>(reservoir.size())) continue;
    std::vector<std::uint8_t> frame(h->length, 0);
    std::copy(raw.begin(), raw.end(), frame.begin());
    std::copy(reservoir.begin(), reservoir.end(), frame.end() - static_cast<std::ptrdiff_t>(reservoir.size()));
    // main_data_begin 0; the granules' lengths cover the bytes before the reservoir.
    const bool mpeg1 = h->version == Version::Mpeg1;
    const std::size_t channels = h->mono ? 1 : 2;
    const std::size_t granules = (mpeg1 ? 2 : 1) * channels;
    const std::size_t first_granule = mpeg1 ? 9 + (h->mono ? 5 : 3) + 4 * channels : 8 + channels;
    const std::size_t granule_bits = mpeg1 ? 59 : 63;
    std::int64_t bits = 8 * (room - static_cast<std::int64_t>(reservoir.size()));
    const std::span<std::uint8_t> side(frame.data() + 4, side_info_size(*h));
    for (std::size_t g = 0; g < granules; ++g) {
      const auto part = static_cast<std::uint32_t>(std::min<std::int64_t>(bits, 4095));
      bits -= part;
      std::size_t bit = first_granule + g * granule_bits;
      for (int i = 11; i >= 0; --i, ++bit) {
        if ((part >> i) & 1) side[bit / 8] = static_cast<std::uint8_t>(side[bit / 8] | (0x80 >> (bit % 8)));
      }
    }
    if (bits > 0) continue; // the granules cannot cover the bytes before at this rate
    return frame;
  }
  return std::nullopt;
}

// The pre-roll, then back to the frame holding the oldest reservoir byte those frames
// and the first wanted one read, as far as the tag's delay can count; beyond that, the
// bytes go into a carrier frame. `skip_in_first`: the samples of the first wanted frame
// before the clip start.
Lead plan_lead(const std::deque<Frame>& held, const Frame& first, std::int64_t skip_in_first) {
  const std::size_t n = held.size();
  const std::vector<std::int64_t> start = main_data_starts(held);
  const std::int64_t spf = first.header.samples;
  const auto fits = [&](std::size_t frames) {
    return static_cast<std::int64_t>(frames) * spf + skip_in_first - kDecoderDelay <= kMaxTagValue;
  };
  Lead lead;
  lead.keep = std::min(kPreRollFrames, n);
  std::int64_t oldest = -static_cast<std::int64_t>(first.reservoir);
  for (std::size_t i = n - lead.keep; i < n; ++i)
    oldest = std::min(oldest, start[i] - static_cast<std::int64_t>(held[i].reservoir));
  std::size_t whole = lead.keep;
  while (whole < n && start[n - whole] > oldest)
    ++whole;
  if (fits(whole)) {
    lead.keep = whole;
    return lead;
  }
  while (lead.keep > 0 && !fits(lead.keep + 1))
    --lead.keep;
  // The bytes before the first kept frame that it and the frames after it read.
  const std::size_t from = n - lead.keep;
  std::int64_t needed_from = -static_cast<std::int64_t>(first.reservoir);
  for (std::size_t i = from; i < n; ++i)
    needed_from = std::min(needed_from, start[i] - static_cast<std::int64_t>(held[i].reservoir));
  needed_from = std::max(needed_from, start[0]);
  if (needed_from >= start[from]) return lead;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < from; ++i) {
    const std::size_t side = 4 + (held[i].header.crc ? 2 : 0) + side_info_size(held[i].header);
    for (std::int64_t k = 0; k < main_data_size(held[i].header); ++k) {
      if (start[i] + k >= needed_from) bytes.push_back(held[i].bytes[side + static_cast<std::size_t>(k)]);
    }
  }
  lead.carrier = carrier_frame(from < n ? held[from] : first, bytes);
  return lead;
}

} // namespace

ExportResult<WriteReport> copy_frames(const std::filesystem::path& source,
                                      const std::filesystem::path& temporary, double start,
                                      double end, ExportProgress& progress) {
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
  std::uint64_t tag_bytes = 0;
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
      tag_bytes += chunk->size();
      size -= chunk->size();
      input->consume(chunk->size());
    }
  }

  // The frame scan. Positions count samples of the source's frames from its first audio
  // frame; the clip [first_wanted, end_wanted) is given in the same samples.
  std::optional<Header> reference;
  SourceTag source_tag;
  std::int64_t position = 0;
  std::int64_t first_wanted = 0;
  std::int64_t end_wanted = 0;
  std::deque<Frame> held;
  std::optional<InfoFrame> info;
  std::int64_t copy_start = 0; // the first copied frame's position
  std::int64_t copy_end = 0;
  std::size_t skipped = 0;
  std::uint64_t scanned = 0;
  bool clip_done = false; // stopped at the clip's end, not at the end of the audio
  // Damage met up to the clip's end: runs of bytes that are no frame (zeros excepted, as
  // some writers pad with them), each a damaged stretch; and a last frame cut short. A
  // stretch before the clip moves it, one inside it is in the copy.
  bool in_junk = false;
  std::uint64_t damaged_stretches = 0;
  bool cut_short = false;
  const double span = end - start;
  for (;;) {
    auto ahead = input->peek(8);
    if (!ahead) return tl::unexpected(read_failed(ahead.error()));
    if (ahead->size() < 4) break;
    if (trailing_tag(*ahead)) {
      // Bytes between the audio and a tag may be the body of a tag stored without its
      // header (an APE tag with only its footer, say): no damage to the audio.
      in_junk = false;
      break;
    }

    std::optional<Header> header = parse_header(*ahead);
    if (header && reference && !same_stream(*header, *reference)) header.reset();
    std::span<const std::uint8_t> frame;
    if (header) {
      // The frame, and for a first frame the next header too.
      auto whole = input->peek(header->length + (reference ? 0 : 8));
      if (!whole) return tl::unexpected(read_failed(whole.error()));
      if (!reference && !confirmed_first(*whole, *header)) header.reset();
      if (header) {
        if (whole->size() < header->length) {
          cut_short = true;
          break;
        }
        frame = whole->first(header->length);
      }
    }
    if (!header) {
      if (skipped == kResyncLimit) {
        // Junk after the wanted frames ends the copy; with none written the file is no MP3.
        if (info) break;
        return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
      }
      if ((*ahead)[0] != 0) in_junk = true;
      input->consume(1);
      ++skipped;
      continue;
    }
    if (in_junk) {
      ++damaged_stretches;
      in_junk = false;
    }

    if (!reference) {
      reference = header;
      // The decoded samples start after the source's encoder and decoder delay when its
      // LAME tag says so; without one a decoder keeps them all.
      const bool information = is_vbr_information(frame, *header);
      if (information) source_tag = read_source_tag(frame, *header);
      const std::int64_t lead = source_tag.lame ? source_tag.delay + kDecoderDelay : 0;
      const double rate = header->sample_rate;
      first_wanted = lead + std::llround(start * rate);
      end_wanted = lead + std::llround(std::min(end, 1e9) * rate);
      if (information) {
        input->consume(frame.size());
        skipped = 0;
        continue;
      }
    }
    const std::int64_t spf = header->samples;
    const std::int64_t frame_end = position + spf;
    if (!info && position < end_wanted && frame_end > first_wanted) {
      // The first wanted frame: the frames it needs before it join the copy.
      Frame first{{frame.begin(), frame.end()}, *header, main_data_begin(frame, *header)};
      const Lead lead = plan_lead(held, first, first_wanted - position);
      const std::size_t keep = lead.keep;
      info.emplace(keep > 0 ? held[held.size() - keep] : first, source_tag.lame_bytes);
      if (auto written = output->write(std::vector<std::uint8_t>(info->size(), 0)); !written) {
        return tl::unexpected(write_failed(written.error()));
      }
      copy_start = position - static_cast<std::int64_t>(keep + (lead.carrier ? 1 : 0)) * spf;
      if (lead.carrier) {
        if (auto written = output->write(*lead.carrier); !written) {
          return tl::unexpected(write_failed(written.error()));
        }
        info->add(*lead.carrier, lead.carrier->at(2) >> 4);
      }
      for (std::size_t i = held.size() - keep; i < held.size(); ++i) {
        if (auto written = output->write(held[i].bytes); !written) {
          return tl::unexpected(write_failed(written.error()));
        }
        info->add(held[i].bytes, held[i].header.bitrate_index);
      }
      held.clear();
    }
    if (info) {
      if (auto written = output->write(frame); !written) {
        return tl::unexpected(write_failed(written.error()));
      }
      info->add(frame, header->bitrate_index);
      copy_end = frame_end;
      progress.raise(std::clamp(
          static_cast<float>((static_cast<double>(frame_end - first_wanted) / header->sample_rate) / span),
          0.0f, 1.0f));
    } else {
      held.push_back(Frame{{frame.begin(), frame.end()}, *header, main_data_begin(frame, *header)});
      if (held.size() > kHistoryFrames) held.pop_front();
    }
    input->consume(frame.size());
    position = frame_end;
    if (frame_end >= end_wanted) {
      clip_done = true;
      break;
    }
    skipped = 0;
    if (++scanned % kCancelInterval == 0 && progress.cancelled()) {
      return tl::unexpected(ExportError::cancelled());
    }
  }

  if (!info) {
    if (!reference) return tl::unexpected(ExportError::cannot_read_source(AudioError::CorruptFile));
    return tl::unexpected(ExportError::clip_empty());
  }
  if (progress.cancelled()) return tl::unexpected(ExportError::cancelled());

  // What a decoder keeps: from the clip start to its end, or to where the source's own
  // decoded samples end (its padding, when the copy reaches its last frame).
  std::int64_t kept_end = std::min(end_wanted, copy_end);
  if (source_tag.lame && !clip_done) {
    kept_end = std::min(kept_end, copy_end - source_tag.padding + kDecoderDelay);
  }
  const std::int64_t skip = first_wanted - copy_start;
  std::optional<std::pair<std::int64_t, std::int64_t>> delay_padding;
  if (skip >= kDecoderDelay) {
    const std::int64_t delay = std::min(skip - kDecoderDelay, kMaxTagValue);
    const std::int64_t padding =
        std::clamp<std::int64_t>(copy_end - kept_end + kDecoderDelay, 0, kMaxTagValue);
    delay_padding.emplace(delay, padding);
  }
  // A clip from the very start of a source without a tag keeps what the source played:
  // no LAME tag, so decoders trim nothing at its start.
  if (auto written = output->rewrite_at(tag_bytes, info->build(delay_padding)); !written) {
    return tl::unexpected(write_failed(written.error()));
  }
  if (auto synced = output->sync(); !synced) return tl::unexpected(write_failed(synced.error()));
  if (auto closed = output->close(); !closed) return tl::unexpected(write_failed(closed.error()));

  if (in_junk && !clip_done) ++damaged_stretches; // junk up to the end of the file
  if (cut_short) ++damaged_stretches;
  // The clip as a whole source holds it: to its end, or to the end of the audio the
  // source's header counts; without a count, the copy's own end is all there is to know,
  // unless the copy met damage: then the clip asked for stands, and what is missing shows.
  std::int64_t clip_end = end_wanted;
  if (!clip_done) {
    if (source_tag.frames) {
      std::int64_t stated_end = std::int64_t{*source_tag.frames} * reference->samples;
      if (source_tag.lame) stated_end += kDecoderDelay - source_tag.padding;
      clip_end = std::min(clip_end, stated_end);
    } else if (damaged_stretches == 0) {
      clip_end = kept_end;
    }
  }
  const double rate = reference->sample_rate;
  const auto seconds = [&](std::int64_t samples) {
    return static_cast<double>(std::max<std::int64_t>(samples, 0)) / rate;
  };
  return WriteReport::of(
      {seconds(kept_end - first_wanted), seconds(clip_end - first_wanted), damaged_stretches});
}

} // namespace tembro_audio::export_::mp3_copy
