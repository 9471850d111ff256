// Sections: the ID3v2.2 name table; chunk lookup in RIFF and AIFF files; the frame walk;
// decoding one frame through TagLib; stacked tags and their merge.
#include "tags/id3v2_frames.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include <fmt/format.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <base/ascii.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/tags/reader.hpp>

#include "tags/log.hpp"

namespace tembro_library::tags {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// ID3v2.2 frame names and their ID3v2.3 successors.
constexpr std::pair<std::string_view, std::string_view> kV22Names[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"},
    {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"},
    {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"},
    {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"},
    {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
    {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

// ID3v2.2 names without a successor give none: such a frame has no place in the ID3v2.3
// tags the writer makes, so it is not read at all.
std::optional<std::string> v23_name(std::string_view v22) {
  for (const auto& [old_name, new_name] : kV22Names)
    if (old_name == v22) return std::string(new_name);
  return std::nullopt;
}

std::uint32_t synchsafe(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 21) | (std::uint32_t{b[1]} << 14) | (std::uint32_t{b[2]} << 7) |
         b[3];
}

std::uint32_t big_endian(const std::uint8_t* b, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value = (value << 8) | b[i];
  return value;
}

std::uint32_t little_endian(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

bool is_synchsafe(const std::uint8_t* b) {
  return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

// FF 00 becomes FF.
Bytes remove_unsynchronisation(const std::uint8_t* data, std::size_t size) {
  Bytes out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
  }
  return out;
}

bool valid_frame_id(const std::uint8_t* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (!((b[i] >= 'A' && b[i] <= 'Z') || (b[i] >= '0' && b[i] <= '9'))) return false;
  return true;
}

struct Chunk {
  std::uint64_t name_offset = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_end = 0;
};

// The "ID3 " (or "id3 ") chunk of a RIFF or FORM file.
std::optional<Chunk> find_id3_chunk(FileReader& reader) {
  std::uint8_t head[12];
  reader.seek(0);
  auto got = reader.read_exact(head, sizeof head);
  if (!got || !*got) return std::nullopt;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  const bool form = std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 ||
                                                          std::memcmp(head + 8, "AIFC", 4) == 0);
  if (!riff && !form) return std::nullopt;
  const std::uint64_t size = reader.size();
  std::uint64_t at = 12;
  while (at + 8 <= size) {
    std::uint8_t header[8];
    reader.seek(at);
    got = reader.read_exact(header, sizeof header);
    if (!got || !*got) return std::nullopt;
    const std::uint64_t length = riff ? little_endian(header + 4) : big_endian(header + 4, 4);
    if (std::memcmp(header, "ID3 ", 4) == 0 || std::memcmp(header, "id3 ", 4) == 0)
      return Chunk{at, at + 8, std::min(size, at + 8 + length)};
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

Id3ReadFailure missing(std::string message) {
  return {true, std::move(message), std::nullopt};
}
Id3ReadFailure damaged(std::string message) {
  return {false, std::move(message), std::nullopt};
}

std::string to_utf8(const TagLib::String& text) {
  return text.to8Bit(true);
}

std::string join_values(const TagLib::StringList& values, std::size_t skip) {
  std::string out;
  std::size_t index = 0;
  for (const TagLib::String& value : values) {
    if (index++ < skip) continue;
    if (index > skip + 1) out += '\0';
    out += to_utf8(value);
  }
  return out;
}

// A frame in the ID3v2.4 layout for TagLib's frame classes: our name, a synchsafe size,
// and, for a compressed body, the compression and data-length flags with the length.
TagLib::ByteVector taglib_frame(std::string_view id, ByteView body,
                                std::optional<std::uint32_t> inflated_size) {
  TagLib::ByteVector frame(id.data(), static_cast<unsigned int>(id.size()));
  const std::uint32_t size = static_cast<std::uint32_t>(body.size()) + (inflated_size ? 4 : 0);
  for (int shift = 21; shift >= 0; shift -= 7)
    frame.append(static_cast<char>((size >> shift) & 0x7F));
  frame.append('\0');
  frame.append(static_cast<char>(inflated_size ? 0x09 : 0x00));
  if (inflated_size)
    for (int shift = 21; shift >= 0; shift -= 7)
      frame.append(static_cast<char>((*inflated_size >> shift) & 0x7F));
  frame.append(TagLib::ByteVector(reinterpret_cast<const char*>(body.data()),
                                  static_cast<unsigned int>(body.size())));
  return frame;
}

// An ID3v2.2 picture names its format in three letters; an ID3v2.3 picture has a MIME text.
Bytes v22_picture_as_apic(ByteView body) {
  if (body.size() < 5) return Bytes(body.begin(), body.end());
  const std::string format =
      base::ascii::lower(std::string_view(reinterpret_cast<const char*>(body.data()) + 1, 3));
  const std::string mime = format == "jpg" ? "image/jpeg" : "image/" + format;
  Bytes out{body[0]};
  out.insert(out.end(), mime.begin(), mime.end());
  out.push_back(0);
  out.insert(out.end(), body.begin() + 4, body.end());
  return out;
}

bool known(TagLib::String::Type encoding) {
  return static_cast<int>(encoding) <= 3;
}

Id3Frame other(Id3Frame frame, ByteView body) {
  frame.kind = Id3FrameKind::Other;
  frame.data.assign(body.begin(), body.end());
  return frame;
}

// frame as the picture TagLib read the fields of, with its bytes.
Id3Frame picture(Id3Frame frame, const TagLib::ID3v2::AttachedPictureFrame& parsed,
                 ByteView bytes) {
  frame.kind = Id3FrameKind::Picture;
  frame.mime = to_utf8(parsed.mimeType());
  frame.picture_type = static_cast<std::uint8_t>(parsed.type());
  frame.description = to_utf8(parsed.description());
  frame.data.assign(bytes.begin(), bytes.end());
  return frame;
}

// Where the picture starts in an APIC body, by the rules TagLib reads the fields before it
// with: the encoding, the MIME text to its NUL, the picture type, the description to its
// terminator (two NULs at an even distance in UTF-16). The body's end when TagLib would
// read no picture.
std::size_t picture_start(ByteView body) {
  if (body.size() < 5) return body.size();
  const auto terminator = [&](std::size_t from, std::size_t width) -> std::optional<std::size_t> {
    for (std::size_t at = from; at + width <= body.size(); at += width) {
      if (body[at] == 0 && (width == 1 || body[at + 1] == 0)) return at;
    }
    return std::nullopt;
  };
  std::size_t at = 1;
  if (const auto end = terminator(at, 1)) at = *end + 1;
  if (at + 1 >= body.size()) return body.size();
  ++at;
  const std::size_t width = body[0] == 1 || body[0] == 2 ? 2 : 1;
  if (const auto end = terminator(at, width)) at = *end + width;
  return at;
}

Id3Frame decode_frame(std::string id, ByteView body, std::optional<std::uint32_t> inflated) {
  Id3Frame frame;
  frame.id = std::move(id);
  frame.kind = Id3FrameKind::Other;
  // A compressed body shows its encoding byte only after TagLib inflated it.
  const bool known_encoding = inflated || (!body.empty() && body[0] <= 3);
  const bool text_frame = frame.id.size() == 4 && frame.id[0] == 'T';
  const bool typed = text_frame || frame.id == "COMM" || frame.id == "USLT" || frame.id == "APIC";
  if (!typed || !known_encoding) return other(std::move(frame), body);
  // A picture's fields are read by TagLib from the head of its body alone, and its bytes
  // are copied once, straight from the tag: the whole body through TagLib took four more
  // copies of the picture. The head's picture part tells where TagLib found it to start;
  // should that differ, the whole body goes through TagLib as before.
  if (frame.id == "APIC" && !inflated) {
    const std::size_t start = picture_start(body);
    const std::size_t shown = std::min(body.size(), start + 8);
    TagLib::ID3v2::AttachedPictureFrame parsed(
        taglib_frame(frame.id, body.first(shown), std::nullopt));
    if (shown - parsed.picture().size() == start) {
      if (!known(parsed.textEncoding())) return other(std::move(frame), body);
      return picture(std::move(frame), parsed, body.subspan(start));
    }
  }
  const TagLib::ByteVector data = taglib_frame(frame.id, body, inflated);
  if (frame.id == "TXXX") {
    TagLib::ID3v2::UserTextIdentificationFrame parsed(data);
    if (!known(parsed.textEncoding())) return other(std::move(frame), body);
    frame.kind = Id3FrameKind::UserText;
    frame.description = to_utf8(parsed.description());
    // TagLib lists the description as the first field.
    frame.text = join_values(parsed.TextIdentificationFrame::fieldList(), 1);
  } else if (text_frame) {
    TagLib::ID3v2::TextIdentificationFrame parsed(data);
    if (!known(parsed.textEncoding())) return other(std::move(frame), body);
    frame.kind = Id3FrameKind::Text;
    frame.text = join_values(parsed.fieldList(), 0);
  } else if (frame.id == "COMM") {
    TagLib::ID3v2::CommentsFrame parsed(data);
    if (!known(parsed.textEncoding())) return other(std::move(frame), body);
    frame.kind = Id3FrameKind::Comment;
    frame.language = std::string(parsed.language().data(), parsed.language().size());
    frame.description = to_utf8(parsed.description());
    frame.text = to_utf8(parsed.text());
  } else if (frame.id == "USLT") {
    TagLib::ID3v2::UnsynchronizedLyricsFrame parsed(data);
    if (!known(parsed.textEncoding())) return other(std::move(frame), body);
    frame.kind = Id3FrameKind::Lyrics;
    frame.language = std::string(parsed.language().data(), parsed.language().size());
    frame.description = to_utf8(parsed.description());
    frame.text = to_utf8(parsed.text());
  } else {
    TagLib::ID3v2::AttachedPictureFrame parsed(data);
    if (!known(parsed.textEncoding())) return other(std::move(frame), body);
    const TagLib::ByteVector bytes = parsed.picture();
    return picture(std::move(frame), parsed,
                   ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  return frame;
}

// Walks the frames of a tag body (unsynchronisation and extended header already gone).
// Returns the damage found, if any; frames are appended as they are read.
std::optional<std::string> walk_frames(ByteView body, std::size_t start, std::uint8_t version,
                                       std::vector<Id3Frame>& frames) {
  const std::size_t header_size = version == 2 ? 6 : 10;
  const std::size_t id_size = version == 2 ? 3 : 4;
  auto plausible_start = [&](std::size_t at) {
    return at == body.size() || (at < body.size() && body[at] == 0) ||
           (at + id_size <= body.size() && valid_frame_id(body.data() + at, id_size));
  };
  std::size_t at = start;
  while (at + header_size <= body.size()) {
    const std::uint8_t* h = body.data() + at;
    if (h[0] == 0) return std::nullopt; // padding
    if (!valid_frame_id(h, id_size))
      return fmt::format("invalid frame identifier at byte {} of the tag", at);
    const std::string raw_id(reinterpret_cast<const char*>(h), id_size);
    std::size_t size = 0;
    if (version == 2) {
      size = big_endian(h + 3, 3);
    } else if (version == 3) {
      size = big_endian(h + 4, 4);
    } else {
      // Some writers put plain sizes into ID3v2.4 frames; take the reading that lands on
      // a frame boundary.
      const std::size_t plain = big_endian(h + 4, 4);
      size = is_synchsafe(h + 4) ? synchsafe(h + 4) : plain;
      if (size != plain && !plausible_start(at + header_size + size) &&
          plausible_start(at + header_size + plain))
        size = plain;
    }
    const std::size_t left = body.size() - at - header_size;
    if (size > left)
      return fmt::format("frame {} claims {} bytes, {} left in the tag", raw_id, size, left);
    const std::uint8_t status_flags = version == 2 ? 0 : h[8];
    const std::uint8_t format_flags = version == 2 ? 0 : h[9];
    std::size_t begin = at + header_size;
    const std::size_t end = begin + size;
    at = end;
    if (size == 0) continue;

    std::optional<std::string> mapped = version == 2 ? v23_name(raw_id) : raw_id;
    if (!mapped) continue;
    const std::string id = std::move(*mapped);
    const bool discard_on_alter =
        (version == 3 && (status_flags & 0x80)) || (version == 4 && (status_flags & 0x40));
    bool compressed = false, encrypted = false, unsynchronised = false;
    std::optional<std::uint32_t> inflated;
    auto take = [&](std::size_t count) {
      if (end - begin < count) return false;
      begin += count;
      return true;
    };
    bool fits = true;
    if (version == 3) {
      compressed = format_flags & 0x80;
      encrypted = format_flags & 0x40;
      if (compressed) {
        fits = fits && end - begin >= 4;
        if (fits) inflated = big_endian(body.data() + begin, 4);
        fits = fits && take(4);
      }
      if (encrypted) fits = fits && take(1);
      if (format_flags & 0x20) fits = fits && take(1);
    } else if (version == 4) {
      compressed = format_flags & 0x08;
      encrypted = format_flags & 0x04;
      unsynchronised = format_flags & 0x02;
      if (format_flags & 0x40) fits = fits && take(1);
      if (encrypted) fits = fits && take(1);
      if (format_flags & 0x01) {
        fits = fits && end - begin >= 4;
        if (fits) inflated = synchsafe(body.data() + begin);
        fits = fits && take(4);
      }
    }
    if (!fits) return fmt::format("frame {} is shorter than its flags say", id);

    // The body is read where it lies in the tag unless it must be changed first.
    ByteView frame_body(body.data() + begin, end - begin);
    Bytes changed;
    if (unsynchronised) {
      changed = remove_unsynchronisation(frame_body.data(), frame_body.size());
      frame_body = changed;
    }
    if (version == 2 && id == "APIC") {
      Bytes apic = v22_picture_as_apic(frame_body);
      changed = std::move(apic);
      frame_body = changed;
    }

    // Deflate cannot expand more than 1032 times, so a body this small cannot inflate
    // past the read limit; a larger compressed body stays unread.
    const bool safe_to_inflate = frame_body.size() <= thread_read_limit() / 1032;
    if (encrypted || (compressed && (!safe_to_inflate || !inflated))) {
      Id3Frame other;
      other.id = id;
      other.data.assign(frame_body.begin(), frame_body.end());
      other.discard_on_alter = discard_on_alter;
      other.still_encoded = true;
      frames.push_back(std::move(other));
      continue;
    }
    Id3Frame frame = decode_frame(id, frame_body, compressed ? inflated : std::nullopt);
    frame.discard_on_alter = discard_on_alter;
    // Only TagLib's typed frames inflate their body; an Other frame keeps it compressed.
    frame.still_encoded = compressed && frame.kind == Id3FrameKind::Other;
    frames.push_back(std::move(frame));
  }
  return std::nullopt;
}

tl::expected<Id3Tag, Id3ReadFailure> read_tag(FileReader& reader, std::uint64_t offset,
                                              std::uint64_t limit) {
  std::uint8_t header[10];
  if (offset + sizeof header > limit) return tl::unexpected(missing("no ID3v2 tag"));
  reader.seek(offset);
  auto got = reader.read_exact(header, sizeof header);
  if (!got) return tl::unexpected(damaged(got.error().message()));
  if (!*got || std::memcmp(header, "ID3", 3) != 0) return tl::unexpected(missing("no ID3v2 tag"));
  const std::uint8_t version = header[3];
  const std::uint8_t flags = header[5];
  if (version < 2 || version > 4)
    return tl::unexpected(damaged(fmt::format("unsupported ID3v2 version 2.{}", version)));
  if (!is_synchsafe(header + 6))
    return tl::unexpected(damaged("tag size is not a synchsafe integer"));
  if (version == 2 && (flags & 0x40))
    return tl::unexpected(damaged("compressed ID3v2.2 tags are not supported"));
  const std::uint64_t size = synchsafe(header + 6);
  if (size > thread_read_limit())
    return tl::unexpected(damaged(fmt::format("tag of {} bytes is over the read limit", size)));

  const std::uint64_t available = std::min<std::uint64_t>(size, limit - offset - sizeof header);
  // Not cleared first: the read writes what is looked at, and the tag of a song with a
  // cover is mostly the picture.
  const auto read_room = std::make_unique_for_overwrite<std::uint8_t[]>(available);
  auto n = reader.read(read_room.get(), static_cast<std::size_t>(available));
  if (!n) return tl::unexpected(damaged(n.error().message()));
  ByteView body(read_room.get(), *n);
  const bool cut_short = body.size() < size;
  Bytes synchronised;
  if (version <= 3 && (flags & 0x80)) {
    synchronised = remove_unsynchronisation(body.data(), body.size());
    body = synchronised;
  }

  std::size_t start = 0;
  if (version >= 3 && (flags & 0x40)) {
    if (body.size() < 4) return tl::unexpected(damaged("extended header overruns the tag"));
    const std::uint64_t extended =
        version == 3 ? 4 + std::uint64_t{big_endian(body.data(), 4)} : synchsafe(body.data());
    if (extended > body.size()) return tl::unexpected(damaged("extended header overruns the tag"));
    start = static_cast<std::size_t>(extended);
  }

  Id3Tag tag;
  tag.major_version = version;
  std::optional<std::string> damage = walk_frames(body, start, version, tag.frames);
  if (cut_short)
    damage = fmt::format("tag is cut short: {} bytes declared, {} present", size, body.size());
  if (damage) return tl::unexpected(Id3ReadFailure{false, std::move(*damage), std::move(tag)});
  return tag;
}

} // namespace

tl::expected<Id3Tag, Id3ReadFailure> read_id3v2(FileReader& reader, std::uint64_t offset) {
  auto tag = read_tag(reader, offset, reader.size());
  if (tag || !tag.error().missing || offset != 0) return tag;
  if (std::optional<Chunk> chunk = find_id3_chunk(reader))
    return read_tag(reader, chunk->data_offset, chunk->data_end);
  return tag;
}

std::optional<std::uint64_t> id3_chunk_name_offset(FileReader& reader) {
  if (std::optional<Chunk> chunk = find_id3_chunk(reader)) return chunk->name_offset;
  return std::nullopt;
}

tl::expected<std::vector<ByteRange>, std::error_code> stacked_tag_ranges(FileReader& reader) {
  std::vector<ByteRange> ranges;
  const std::uint64_t size = reader.size();
  std::uint64_t offset = 0;
  while (size >= offset + 10 && ranges.size() < 8) {
    std::uint8_t h[10];
    reader.seek(offset);
    auto got = reader.read_exact(h, sizeof h);
    if (!got) return tl::unexpected(got.error());
    if (!*got) break;
    if (std::memcmp(h, "ID3", 3) != 0 || !is_synchsafe(h + 6) || h[3] < 2 || h[3] > 4) break;
    std::uint64_t end = offset + 10 + synchsafe(h + 6);
    if (h[3] == 4 && (h[5] & 0x10)) end += 10;
    end = std::min(end, size);
    ranges.push_back({offset, end});
    offset = end;
  }
  return ranges;
}

bool same_identity(const Id3Frame& a, const Id3Frame& b) {
  if (a.id != b.id) return false;
  if (a.id == "TXXX") return a.description == b.description;
  if (a.id == "COMM" || a.id == "USLT")
    return a.language == b.language && a.description == b.description;
  if (a.id == "APIC") return a.picture_type == b.picture_type;
  return true;
}

std::optional<Id3Tag> read_existing_frames(FileReader& reader, const std::filesystem::path& path) {
  std::vector<std::uint64_t> positions;
  if (auto ranges = stacked_tag_ranges(reader); ranges)
    for (const ByteRange& r : *ranges)
      positions.push_back(r.start);
  if (positions.empty()) positions.push_back(0);

  std::optional<Id3Tag> result;
  for (std::uint64_t position : positions) {
    auto tag = read_id3v2(reader, position);
    std::optional<Id3Tag> obtained;
    if (tag) {
      obtained = std::move(*tag);
    } else if (!tag.error().missing) {
      TEMBRO_LOG_WARN(kTarget, "damaged ID3 tag in {}: {}", path.string(), tag.error().message);
      // A damaged tag counts when frames were read before the damage.
      if (tag.error().partial && !tag.error().partial->frames.empty())
        obtained = std::move(tag.error().partial);
    }
    if (!obtained) continue;
    if (!result) {
      result = std::move(obtained);
      continue;
    }
    for (Id3Frame& frame : obtained->frames) {
      const bool held = std::any_of(result->frames.begin(), result->frames.end(),
                                    [&](const Id3Frame& f) { return same_identity(f, frame); });
      if (!held) result->frames.push_back(std::move(frame));
    }
  }
  return result;
}

} // namespace tembro_library::tags
