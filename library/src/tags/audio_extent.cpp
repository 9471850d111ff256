// Sections: reading helpers; MPEG (and the trailing tags); WAV; FLAC; MP4; Ogg;
// audio_extent and same_audio.
#include "tags/audio_extent.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tembro_library::tags {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- reading helpers

// Exactly count bytes at offset; false when the file ends first.
tl::expected<bool, std::error_code> read_at(FileReader& reader, std::uint64_t offset,
                                            std::uint8_t* out, std::size_t count) {
  // The offset is checked first so that the subtraction cannot wrap. A request that runs past the
  // end returns before the seek and leaves the reader's position as it was.
  if (offset > reader.size() || reader.size() - offset < count) return false;
  reader.seek(offset);
  return reader.read_exact(out, count);
}

std::uint32_t le32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}
std::uint32_t be32(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}
std::uint64_t le64(const std::uint8_t* b) {
  return std::uint64_t{le32(b)} | (std::uint64_t{le32(b + 4)} << 32);
}
std::uint64_t be64(const std::uint8_t* b) {
  return (std::uint64_t{be32(b)} << 32) | be32(b + 4);
}

// Ranges must be added in file order, because a new one is merged only with the last. Touching
// ranges become one: 100 to 355 followed by 355 to 400 is stored as 100 to 400. Empty ones are
// dropped, so a stored range holds at least one byte, which same_audio needs to move forward.
void add_range(AudioExtent& extent, std::uint64_t start, std::uint64_t end) {
  if (end <= start) return;
  if (!extent.ranges.empty() && extent.ranges.back().end == start)
    extent.ranges.back().end = end;
  else
    extent.ranges.push_back({start, end});
}

// Where the leading ID3v2 tags end, with the zero bytes after them (padding the tag
// writer counts as the tag's).
tl::expected<std::uint64_t, std::error_code> after_leading_tags(FileReader& reader) {
  auto stacked = stacked_tag_ranges(reader);
  if (!stacked) return tl::unexpected(stacked.error());
  std::uint64_t at = stacked->empty() ? 0 : stacked->back().end;
  // Without a tag there is nothing to pad, so zero bytes at the very start of the file count as
  // audio.
  if (stacked->empty()) return at;
  std::uint8_t block[4096];
  while (at < reader.size()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, reader.size() - at));
    auto got = read_at(reader, at, block, n);
    if (!got) return tl::unexpected(got.error());
    if (!*got) break;
    const std::uint8_t* nonzero =
        std::find_if(block, block + n, [](std::uint8_t b) { return b != 0; });
    // A block of nothing but zeros moves on by its whole length and the loop reads the next one.
    // Otherwise this stops at the first other byte: tags ending at 1000 with 24 zeros after them
    // give 1024.
    at += static_cast<std::uint64_t>(nonzero - block);
    if (nonzero != block + n) break;
  }
  return at;
}

// ---- MPEG

TagResult<AudioExtent> mpeg_extent(FileReader& reader) {
  auto start = after_leading_tags(reader);
  if (!start) return tl::unexpected(TagError::io(reader.path(), start.error()));
  auto end = trailing_tags_start(reader);
  if (!end) return tl::unexpected(TagError::io(reader.path(), end.error()));
  AudioExtent extent;
  // If the tail scan ends inside the leading tags, the range is empty and gets dropped. The result
  // is then an extent without ranges, not an error.
  add_range(extent, *start, std::max(*start, *end));
  return extent;
}

// ---- WAV

TagResult<AudioExtent> wav_extent(FileReader& reader) {
  const auto damaged = [&] {
    return tl::unexpected(TagError::read(reader.path(), FormatKind::Wav));
  };
  std::uint8_t root[12];
  auto got = read_at(reader, 0, root, sizeof root);
  if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
  if (!*got || std::memcmp(root, "RIFF", 4) != 0 || std::memcmp(root + 8, "WAVE", 4) != 0)
    return damaged();
  // The RIFF size leaves out the first 8 bytes, hence the 8 added in 64 bits. Taking the smaller
  // value keeps the walk inside a file that is shorter than its header claims.
  const std::uint64_t end =
      std::min<std::uint64_t>(8 + std::uint64_t{le32(root + 4)}, reader.size());
  AudioExtent extent;
  bool data = false;
  for (std::uint64_t at = 12; at + 8 <= end;) {
    std::uint8_t header[8];
    got = read_at(reader, at, header, sizeof header);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (!*got) return damaged();
    const std::uint64_t length = le32(header + 4);
    const std::uint64_t body_end = std::min(at + 8 + length, reader.size());
    const bool is_data = std::memcmp(header, "data", 4) == 0;
    if (is_data || std::memcmp(header, "fmt ", 4) == 0) {
      // The declared length is recorded even when the file ends before the body does, while the
      // range covers just the bytes present.
      extent.facts.push_back(length);
      add_range(extent, at + 8, body_end);
    }
    data = data || is_data;
    // Chunks are aligned to even offsets, and the pad byte is not part of the length: a 5-byte
    // body moves on by 8 + 5 + 1 = 14. Each step is at least 8, so the loop ends even on zero
    // lengths.
    at += 8 + length + (length & 1);
  }
  if (!data) return damaged();
  return extent;
}

// ---- FLAC

TagResult<AudioExtent> flac_extent(FileReader& reader) {
  const auto damaged = [&] {
    return tl::unexpected(TagError::read(reader.path(), FormatKind::Flac));
  };
  auto stacked = stacked_tag_ranges(reader);
  if (!stacked) return tl::unexpected(TagError::io(reader.path(), stacked.error()));
  // The marker must follow the ID3v2 tags directly; zero bytes are not skipped here as they are
  // for MPEG.
  std::uint64_t at = stacked->empty() ? 0 : stacked->back().end;
  std::uint8_t mark[4];
  auto got = read_at(reader, at, mark, sizeof mark);
  if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
  if (!*got || std::memcmp(mark, "fLaC", 4) != 0) return damaged();
  at += 4;
  AudioExtent extent;
  bool last = false;
  while (!last) {
    std::uint8_t header[4];
    got = read_at(reader, at, header, sizeof header);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (!*got) return damaged();
    // The top bit marks the last metadata block and the low seven bits give its type, so the two
    // are masked apart.
    last = (header[0] & 0x80) != 0;
    const std::uint64_t length =
        (std::uint64_t{header[1]} << 16) | (std::uint64_t{header[2]} << 8) | header[3];
    // The stream information holds the total of samples and the audio's MD5.
    if ((header[0] & 0x7F) == 0) add_range(extent, at + 4, at + 4 + length);
    // Blocks other than the stream information add neither a range nor a fact, so comments,
    // pictures and padding can change size without changing the extent.
    at += 4 + length;
    if (at > reader.size()) return damaged();
  }
  std::uint64_t end = reader.size();
  // The 128 bytes must lie wholly behind the metadata, or a block's content could be taken for an
  // ID3v1 tag.
  if (end >= at + 128) {
    got = read_at(reader, end - 128, mark, 3);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (*got && std::memcmp(mark, "TAG", 3) == 0) end -= 128;
  }
  add_range(extent, at, end);
  return extent;
}

// ---- MP4

TagResult<AudioExtent> mp4_extent(FileReader& reader) {
  const auto damaged = [&] {
    return tl::unexpected(TagError::read(reader.path(), FormatKind::Mp4));
  };
  AudioExtent extent;
  bool media = false;
  for (std::uint64_t at = 0; at + 8 <= reader.size();) {
    std::uint8_t header[16];
    auto got = read_at(reader, at, header, 8);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (!*got) return damaged();
    std::uint64_t size = be32(header);
    std::uint64_t body = at + 8;
    // A size of 1 means that the real size is in the next 8 bytes, which makes the header 16 bytes
    // long. A size of 0 means that the atom runs to the end of the file.
    if (size == 1) {
      got = read_at(reader, at + 8, header + 8, 8);
      if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
      if (!*got) return damaged();
      size = be64(header + 8);
      body = at + 16;
    } else if (size == 0) {
      size = reader.size() - at;
    }
    // A size smaller than its own header could stop the walk from advancing. The upper bound is
    // compared with the bytes remaining, so a huge 64-bit size cannot overflow at + size.
    if (size < body - at || size > reader.size() - at) return damaged();
    if (std::memcmp(header + 4, "mdat", 4) == 0) {
      // The fact is the payload length without the header: an atom of 1008 bytes with the short
      // header records 1000. Offsets are not recorded, so the payload may move within the file.
      extent.facts.push_back(size - (body - at));
      add_range(extent, body, at + size);
      media = true;
    }
    at += size;
  }
  if (!media) return damaged();
  return extent;
}

// ---- Ogg

// Every packet but each stream's second (its comment header) is audio or the codec's
// own setup; its bytes, its size and each stream's last granule position are compared.
TagResult<AudioExtent> ogg_extent(FileReader& reader, FormatKind format) {
  const auto damaged = [&] { return tl::unexpected(TagError::read(reader.path(), format)); };
  // One logical stream's progress, kept across pages because a packet may continue on a later
  // page. packet is the index of the packet being gathered, and packet_size is what has been
  // gathered of it so far.
  struct Stream {
    std::uint32_t serial;
    std::uint64_t packet = 0;
    std::uint64_t packet_size = 0;
    std::uint64_t granule = 0;
  };
  std::vector<Stream> streams;
  AudioExtent extent;
  for (std::uint64_t at = 0; at < reader.size();) {
    std::uint8_t header[27];
    auto got = read_at(reader, at, header, sizeof header);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (!*got || std::memcmp(header, "OggS", 4) != 0) return damaged();
    const std::uint32_t serial = le32(header + 14);
    auto stream = std::find_if(streams.begin(), streams.end(),
                               [&](const Stream& s) { return s.serial == serial; });
    if (stream == streams.end()) {
      streams.push_back({serial});
      // push_back may move the elements, so the iterator is taken again.
      stream = streams.end() - 1;
    }
    const std::uint64_t granule = le64(header + 6);
    // A granule of all ones means that no packet ends on this page; the last real position is
    // kept.
    if (granule != ~std::uint64_t{0}) stream->granule = granule;
    std::uint8_t lacing[255];
    const std::size_t segments = header[26];
    got = read_at(reader, at + 27, lacing, segments);
    if (!got) return tl::unexpected(TagError::io(reader.path(), got.error()));
    if (!*got) return damaged();
    std::uint64_t data = at + 27 + segments;
    // A lacing value below 255 ends a packet. One of 600 bytes is laced 255, 255, 90, and one of
    // 510 needs a closing 0: 255, 255, 0. Page headers stay out of the ranges, so spreading the
    // same packets over other pages gives the same bytes and sizes.
    for (std::size_t i = 0; i < segments; ++i) {
      if (stream->packet != 1) add_range(extent, data, data + lacing[i]);
      stream->packet_size += lacing[i];
      data += lacing[i];
      if (lacing[i] < 255) {
        if (stream->packet != 1) extent.facts.push_back(stream->packet_size);
        ++stream->packet;
        stream->packet_size = 0;
      }
    }
    if (data > reader.size()) return damaged();
    at = data;
  }
  if (streams.empty()) return damaged();
  // The granules follow all packet sizes, in the order in which the streams first appeared.
  for (const Stream& s : streams)
    extent.facts.push_back(s.granule);
  return extent;
}

} // namespace

tl::expected<std::uint64_t, std::error_code> trailing_tags_start(FileReader& reader) {
  std::uint64_t end = reader.size();
  // Each pass can take an ID3v1 tag and then an APEv2 tag off the end. With the APEv2 tag last in
  // the file, the first pass removes it, the second removes the ID3v1 tag, and a third finds
  // nothing and stops.
  for (int pass = 0; pass < 8; ++pass) {
    const std::uint64_t before = end;
    std::uint8_t mark[4];
    if (end >= 128) {
      auto got = read_at(reader, end - 128, mark, 3);
      if (!got) return tl::unexpected(got.error());
      if (*got && std::memcmp(mark, "TAG", 3) == 0) {
        // The "TAG+" block is 227 bytes and sits right before the 128-byte tag, together 355. In a
        // file of 10,000 bytes the tag starts at 9,872 and the block at 9,645.
        got = end >= 355 ? read_at(reader, end - 355, mark, 4) : false;
        if (!got) return tl::unexpected(got.error());
        end -= *got && std::memcmp(mark, "TAG+", 4) == 0 ? 355 : 128;
      }
    }
    std::uint8_t footer[32];
    if (end > 31) {
      auto got = read_at(reader, end - 32, footer, sizeof footer);
      if (!got) return tl::unexpected(got.error());
      if (*got && std::memcmp(footer, "APETAGEX", 8) == 0) {
        // The size in an APEv2 footer covers the items and the footer, but not the optional
        // header; bit 31 of the flags says that a header exists, which adds 32 bytes.
        std::uint64_t length = le32(footer + 12);
        if (le32(footer + 20) & 0x80000000u) length += 32;
        // A length shorter than the footer or longer than what is left is ignored, so end never
        // wraps below zero.
        if (length >= 32 && length <= end) end -= length;
      }
    }
    if (end == before) break;
  }
  return end;
}

TagResult<AudioExtent> audio_extent(FileReader& reader, FormatKind format) {
  switch (format) {
  case FormatKind::Mpeg:
    return mpeg_extent(reader);
  case FormatKind::Wav:
    return wav_extent(reader);
  case FormatKind::Flac:
    return flac_extent(reader);
  case FormatKind::Mp4:
    return mp4_extent(reader);
  case FormatKind::Vorbis:
  case FormatKind::Opus:
    return ogg_extent(reader, format);
  // These formats have no walker here and are reported as unsupported.
  case FormatKind::Aac:
  case FormatKind::Aiff:
  case FormatKind::Ape:
  case FormatKind::Mpc:
  case FormatKind::Speex:
  case FormatKind::WavPack:
    break;
  }
  return tl::unexpected(TagError::unsupported_format(reader.path()));
}

tl::expected<bool, std::error_code> same_audio(FileReader& a, const AudioExtent& ea, FileReader& b,
                                               const AudioExtent& eb) {
  // The facts and totals need no file access, so most of the cost is avoided when they differ.
  if (ea.facts != eb.facts) return false;
  auto total = [](const AudioExtent& e) {
    std::uint64_t sum = 0;
    for (const ByteRange& r : e.ranges)
      sum += r.end - r.start;
    return sum;
  };
  // Equal totals are what let the loop below stop when either list runs out: both then run out
  // together.
  if (total(ea) != total(eb)) return false;
  constexpr std::size_t kBlock = 1 << 16;
  Bytes left(kBlock), right(kBlock);
  std::size_t ia = 0, ib = 0;
  std::uint64_t oa = ea.ranges.empty() ? 0 : ea.ranges[0].start;
  std::uint64_t ob = eb.ranges.empty() ? 0 : eb.ranges[0].start;
  while (ia < ea.ranges.size() && ib < eb.ranges.size()) {
    // The two files may split the same audio differently, so each step stops at the nearer range
    // end. One range of 100 bytes against ranges of 60 and 40 is compared as 60, then 40.
    const std::uint64_t n =
        std::min<std::uint64_t>({kBlock, ea.ranges[ia].end - oa, eb.ranges[ib].end - ob});
    auto ra = read_at(a, oa, left.data(), static_cast<std::size_t>(n));
    if (!ra) return tl::unexpected(ra.error());
    auto rb = read_at(b, ob, right.data(), static_cast<std::size_t>(n));
    if (!rb) return tl::unexpected(rb.error());
    // A range that reaches past the end of its file counts as a difference, not as an I/O error.
    if (!*ra || !*rb) return false;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
    oa += n;
    ob += n;
    if (oa == ea.ranges[ia].end && ++ia < ea.ranges.size()) oa = ea.ranges[ia].start;
    if (ob == eb.ranges[ib].end && ++ib < eb.ranges.size()) ob = eb.ranges[ib].start;
  }
  return true;
}

} // namespace tembro_library::tags
