// Sections: the frame list; building the frame set from the plan; the ID3v2.3 encoder;
// moving bytes inside a file; placement at the start and in a RIFF/FORM chunk; removing
// the other tags; write_id3v2.
//
// This is our own code rather than TagLib's ID3v2 writer: TagLib always pads a rewritten
// tag and rewrites a WAV file's chunks itself, while the copy must hold exactly the tag
// (no padding) and leave every other chunk where it was.
#include "tags/tag_writers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include <taglib/apetag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tstring.h>

#include <base/ascii.hpp>
#include <base/file.hpp>
#include <tembro_library/tags/text_rules.hpp>

#include "tags/audio_extent.hpp"
#include "tags/generic_tag.hpp"
#include "tags/mapping.hpp"

namespace tembro_library::tags {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<Id3Frame>;

// ---- the frame list

void add_frame(Frames& frames, Id3Frame frame) {
  auto same = std::find_if(frames.begin(), frames.end(),
                           [&](const Id3Frame& f) { return same_identity(f, frame); });
  if (same != frames.end()) frames.erase(same);
  frames.push_back(std::move(frame));
}

void remove_all(Frames& frames, std::string_view id) {
  std::erase_if(frames, [&](const Id3Frame& f) { return f.id == id; });
}

Id3Frame text_frame(std::string id, std::string text) {
  Id3Frame frame;
  frame.id = std::move(id);
  frame.kind = Id3FrameKind::Text;
  frame.text = std::move(text);
  return frame;
}

void set_text(Frames& frames, std::string id, std::string text) {
  add_frame(frames, text_frame(std::move(id), std::move(text)));
}

bool is_timeline_frame(const Id3Frame& f) {
  return f.id == "TXXX" && f.kind == Id3FrameKind::UserText &&
         base::ascii::iequals(f.description, "timeline");
}

bool is_loudness_frame(const Id3Frame& f) {
  if ((f.kind == Id3FrameKind::UserText || f.kind == Id3FrameKind::Comment) &&
      is_loudness_key(f.description))
    return true;
  return f.id == "RVA2" || f.id == "RVAD" || f.id == "EQU2" || f.id == "EQUA" || f.id == "RVRB";
}

// Removes the comments the comment field owns: those without a description of their own.
// Comments a program filed under its own description ("Notes") belong to no field.
void erase_field_comments(Frames& frames) {
  std::erase_if(frames, is_field_comment);
}

bool identical(const Id3Frame& a, const Id3Frame& b) {
  return a.id == b.id && a.kind == b.kind && a.text == b.text && a.description == b.description &&
         a.language == b.language && a.mime == b.mime && a.picture_type == b.picture_type &&
         a.data == b.data && a.discard_on_alter == b.discard_on_alter;
}

// ---- the frame set

// Text values by identifier, in writing order.
struct TextRow {
  const char* id;
  std::optional<std::string> PlannedValues::*field;
};
constexpr TextRow kTextRows[] = {
    {"TIT2", &PlannedValues::title},     {"TPE1", &PlannedValues::artist},
    {"TALB", &PlannedValues::album},     {"TPE2", &PlannedValues::album_artist},
    {"TCON", &PlannedValues::genre},     {"TCOM", &PlannedValues::composer},
    {"TPUB", &PlannedValues::publisher}, {"TCOP", &PlannedValues::copyright},
    {"TBPM", &PlannedValues::bpm},       {"TIT1", &PlannedValues::grouping},
    {"TYER", &PlannedValues::year},
};

void set_number_pair(Frames& frames, const char* id, const std::optional<std::string>& number,
                     const std::optional<std::string>& total,
                     const std::optional<std::string>& before_number,
                     const std::optional<std::string>& before_total, bool in_place) {
  if (in_place && !number && !total) return;
  std::optional<std::string> n = number, t = total;
  if (in_place) {
    if (!n) n = before_number;
    if (!t) t = before_total;
  }
  const std::string n_text = n ? clean_line(*n) : std::string();
  if (n_text.empty()) {
    remove_all(frames, id);
    return;
  }
  const std::string t_text = t ? clean_line(*t) : std::string();
  set_text(frames, id, t_text.empty() ? n_text : n_text + "/" + t_text);
}

// The frames a field owns, which a rebuilding mode removes when the plan has no value.
void remove_owned_when_absent(Frames& frames, const PlannedValues& plan, const CoverChange& cover,
                              const KeptFields& kept) {
  for (const TextRow& row : kTextRows)
    if (!(plan.*row.field) && !kept.keeps(row.field)) remove_all(frames, row.id);
  if (!plan.year && !kept.keeps(&PlannedValues::year)) remove_all(frames, "TDRC");
  if (!plan.track_no && !plan.track_total &&
      !(kept.keeps(&PlannedValues::track_no) && kept.keeps(&PlannedValues::track_total)))
    remove_all(frames, "TRCK");
  if (!plan.disc_no && !plan.disc_total &&
      !(kept.keeps(&PlannedValues::disc_no) && kept.keeps(&PlannedValues::disc_total)))
    remove_all(frames, "TPOS");
  if (!plan.compilation && !kept.keeps_compilation()) remove_all(frames, "TCMP");
  if (!plan.comment && !kept.keeps(&PlannedValues::comment)) erase_field_comments(frames);
  if (!plan.lyrics && !kept.keeps(&PlannedValues::lyrics)) remove_all(frames, "USLT");
  if (!plan.timeline) std::erase_if(frames, is_timeline_frame);
  if (!std::holds_alternative<CoverKeep>(cover)) remove_all(frames, "APIC");
}

} // namespace

Id3Tag build_id3v2_frames(const TagChanges& changes, MergeMode mode, const TagRecord& before,
                          const std::optional<Id3Tag>& existing) {
  const bool in_place = mode != kMergeFill && mode != kMergeReplace;
  // An in-place save on a file whose values come from another tag (ID3v1, APE, RIFF
  // INFO) starts the new tag from those values, or the save would drop them.
  const PlannedValues plan =
      plan_values(changes, in_place && !existing ? kMergeFill : mode, before);
  // Without a tag of our own the file's values come from elsewhere and must be written.
  const KeptFields kept = existing ? kept_fields(changes, mode, before) : KeptFields{};

  Frames loudness;
  if (existing)
    for (const Id3Frame& f : existing->frames)
      if (is_loudness_frame(f)) loudness.push_back(f);

  // Every mode starts from the existing tag, so frames no field owns (identifiers,
  // ratings, other programs' texts) survive; the rebuilding modes drop what the fields
  // own and the plan does not give.
  Id3Tag tag;
  tag.major_version = 3;
  if (existing) tag.frames = existing->frames;
  if (!in_place) remove_owned_when_absent(tag.frames, plan, changes.cover, kept);

  for (const TextRow& row : kTextRows) {
    const std::optional<std::string>& value = plan.*row.field;
    if (!value || kept.keeps(row.field)) continue;
    // Planned values come cleaned and trimmed by the driver.
    const std::string& text = *value;
    if (text.empty())
      remove_all(tag.frames, row.id);
    else
      set_text(tag.frames, row.id, text);
  }
  if (plan.year && !kept.keeps(&PlannedValues::year)) remove_all(tag.frames, "TDRC");
  if (!kept.keeps(&PlannedValues::track_no) || !kept.keeps(&PlannedValues::track_total))
    set_number_pair(tag.frames, "TRCK", plan.track_no, plan.track_total, before.track_no,
                    before.track_total, in_place);
  if (!kept.keeps(&PlannedValues::disc_no) || !kept.keeps(&PlannedValues::disc_total))
    set_number_pair(tag.frames, "TPOS", plan.disc_no, plan.disc_total, before.disc_no,
                    before.disc_total, in_place);
  if (plan.compilation && !kept.keeps_compilation()) {
    if (*plan.compilation)
      set_text(tag.frames, "TCMP", "1");
    else
      remove_all(tag.frames, "TCMP");
  }
  if (plan.comment && !kept.keeps(&PlannedValues::comment)) {
    erase_field_comments(tag.frames);
    if (!plan.comment->empty()) {
      Id3Frame f;
      f.id = "COMM";
      f.kind = Id3FrameKind::Comment;
      f.language = "eng";
      f.text = *plan.comment;
      add_frame(tag.frames, std::move(f));
    }
  }
  if (plan.lyrics && !kept.keeps(&PlannedValues::lyrics)) {
    remove_all(tag.frames, "USLT");
    if (!plan.lyrics->empty()) {
      Id3Frame f;
      f.id = "USLT";
      f.kind = Id3FrameKind::Lyrics;
      f.language = "eng";
      f.text = *plan.lyrics;
      add_frame(tag.frames, std::move(f));
    }
  }
  if (plan.timeline) {
    std::vector<std::string> descriptions;
    for (const Id3Frame& f : tag.frames)
      if (is_timeline_frame(f)) descriptions.push_back(f.description);
    for (const std::string& d : descriptions)
      std::erase_if(tag.frames,
                    [&](const Id3Frame& f) { return f.id == "TXXX" && f.description == d; });
    if (!plan.timeline->empty()) {
      Id3Frame f;
      f.id = "TXXX";
      f.kind = Id3FrameKind::UserText;
      f.description = "TIMELINE";
      f.text = *plan.timeline;
      add_frame(tag.frames, std::move(f));
    }
  }
  for (Id3Frame& f : loudness) {
    const bool present = std::any_of(tag.frames.begin(), tag.frames.end(),
                                     [&](const Id3Frame& g) { return identical(f, g); });
    if (!present) add_frame(tag.frames, std::move(f));
  }
  if (std::holds_alternative<CoverRemove>(changes.cover)) remove_all(tag.frames, "APIC");
  if (const auto* set = std::get_if<CoverSet>(&changes.cover)) {
    remove_all(tag.frames, "APIC");
    Id3Frame f;
    f.id = "APIC";
    f.kind = Id3FrameKind::Picture;
    f.mime = std::string(sniff_image_mime(set->bytes).value_or("image/jpeg"));
    f.picture_type = 3;
    f.description = "Cover";
    f.data = set->bytes;
    add_frame(tag.frames, std::move(f));
  }
  // A cover the file shows from another tag (APE, or a tag the save removes) moves into
  // this one, or the kept cover would be lost with that tag.
  const bool has_picture = std::any_of(tag.frames.begin(), tag.frames.end(),
                                       [](const Id3Frame& f) { return f.id == "APIC"; });
  if (std::holds_alternative<CoverKeep>(changes.cover) && before.cover && !has_picture) {
    Id3Frame f;
    f.id = "APIC";
    f.kind = Id3FrameKind::Picture;
    f.mime = before.cover->mime.empty()
                 ? std::string(sniff_image_mime(before.cover->data).value_or("image/jpeg"))
                 : before.cover->mime;
    f.picture_type = 3;
    f.data = before.cover->data;
    add_frame(tag.frames, std::move(f));
  }
  // ID3v2.3 has no NUL-separated value lists: such texts become one line.
  for (Id3Frame& f : tag.frames)
    if (f.kind == Id3FrameKind::Text && f.text.find('\0') != std::string::npos)
      f = text_frame(f.id, clean_line(f.text));
  return tag;
}

namespace {

// ---- the encoder

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void put_utf16(Bytes& out, const std::string& utf8_text) {
  const TagLib::ByteVector data =
      TagLib::String(utf8_text, TagLib::String::UTF8).data(TagLib::String::UTF16);
  out.insert(out.end(), data.begin(), data.end());
}

void put_terminated_utf16(Bytes& out, const std::string& utf8_text) {
  put_utf16(out, utf8_text);
  out.push_back(0);
  out.push_back(0);
}

std::string language_of(const std::string& language) {
  std::string out = language.substr(0, 3);
  while (out.size() < 3)
    out.push_back(out.empty() ? 'X' : ' ');
  return out;
}

Bytes frame_body(const Id3Frame& f) {
  Bytes body;
  switch (f.kind) {
  case Id3FrameKind::Text:
    body.push_back(1);
    put_utf16(body, f.text);
    break;
  case Id3FrameKind::UserText:
    body.push_back(1);
    put_terminated_utf16(body, f.description);
    put_utf16(body, f.text);
    break;
  case Id3FrameKind::Comment:
  case Id3FrameKind::Lyrics: {
    body.push_back(1);
    const std::string language = language_of(f.language);
    body.insert(body.end(), language.begin(), language.end());
    put_terminated_utf16(body, f.description);
    put_utf16(body, f.text);
    break;
  }
  case Id3FrameKind::Picture:
    body.push_back(1);
    for (char c : f.mime)
      if (c != '\0') body.push_back(static_cast<std::uint8_t>(c));
    body.push_back(0);
    body.push_back(f.picture_type);
    put_terminated_utf16(body, f.description);
    body.insert(body.end(), f.data.begin(), f.data.end());
    break;
  case Id3FrameKind::Other:
    body = f.data;
    break;
  }
  return body;
}

bool valid_v23_id(const std::string& id) {
  return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

} // namespace

Bytes encode_id3v23(const Id3Tag& tag) {
  Bytes frames;
  for (const Id3Frame& f : tag.frames) {
    // A tag-alter-preservation frame is dropped from an altered tag; a body we cannot
    // decode cannot be carried without its own flags.
    if (f.discard_on_alter || f.still_encoded || !valid_v23_id(f.id)) continue;
    const Bytes body = frame_body(f);
    if (body.empty()) continue;
    frames.insert(frames.end(), f.id.begin(), f.id.end());
    put_be32(frames, static_cast<std::uint32_t>(body.size()));
    frames.push_back(0);
    frames.push_back(0);
    frames.insert(frames.end(), body.begin(), body.end());
  }
  Bytes out{'I', 'D', '3', 3, 0, 0};
  const auto size = static_cast<std::uint32_t>(frames.size());
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

namespace {

// ---- moving bytes inside a file

struct WriteFailure {
  std::string message; // the writer's error text: "IO: ...", "InvalidInput: ...", ...
};
template <class T = void> using WriteResult = tl::expected<T, WriteFailure>;

WriteFailure io_failure(int error) {
  return {"IO: " + std::error_code(error, std::system_category()).message()};
}
WriteFailure invalid(std::string_view detail) {
  return {"InvalidInput: " + std::string(detail)};
}

WriteResult<std::uint64_t> file_size(int fd) {
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return tl::unexpected(io_failure(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads exactly count bytes at offset; the end of the file first is a failure.
WriteResult<> read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(io_failure(errno));
    if (n == 0) return tl::unexpected(WriteFailure{"IO: failed to fill whole buffer"});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

WriteResult<> write_at(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, data + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(io_failure(errno));
    if (n == 0) return tl::unexpected(io_failure(ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Replaces the old_length bytes at offset with bytes, moving everything after them.
WriteResult<> replace_range(int fd, std::uint64_t offset, std::uint64_t old_length,
                            const Bytes& bytes) {
  auto size = file_size(fd);
  if (!size) return tl::unexpected(size.error());
  const std::uint64_t tail_start = offset + old_length;
  if (tail_start > *size) return tl::unexpected(WriteFailure{"IO: failed to fill whole buffer"});
  const std::uint64_t tail = *size - tail_start;
  const std::uint64_t new_tail_start = offset + bytes.size();
  constexpr std::size_t kChunk = 1 << 20;
  Bytes buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, std::max<std::uint64_t>(tail, 1))));
  if (new_tail_start > tail_start) {
    // Growing: move the tail from its end backwards, so nothing is overwritten unread.
    std::uint64_t left = tail;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      left -= n;
      if (auto r = read_at(fd, tail_start + left, buffer.data(), n); !r) return r;
      if (auto w = write_at(fd, new_tail_start + left, buffer.data(), n); !w) return w;
    }
  } else if (new_tail_start < tail_start) {
    std::uint64_t done = 0;
    while (done < tail) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(tail - done, buffer.size()));
      if (auto r = read_at(fd, tail_start + done, buffer.data(), n); !r) return r;
      if (auto w = write_at(fd, new_tail_start + done, buffer.data(), n); !w) return w;
      done += n;
    }
    if (::ftruncate(fd, static_cast<off_t>(new_tail_start + tail)) != 0)
      return tl::unexpected(io_failure(errno));
  }
  return write_at(fd, offset, bytes.data(), bytes.size());
}

// ---- placement

std::uint32_t read_u32(const std::uint8_t* b, bool big) {
  return big ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                   (std::uint32_t{b[2]} << 8) | b[3]
             : std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                   (std::uint32_t{b[3]} << 24);
}

void write_u32(std::uint8_t* b, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i)
    b[big ? i : 3 - i] = static_cast<std::uint8_t>((v >> (24 - 8 * i)) & 0xFF);
}

WriteResult<> place_at_start(int fd, const Bytes& tag) {
  auto size = file_size(fd);
  if (!size) return tl::unexpected(size.error());
  std::uint64_t region = 0;
  if (*size >= 3) {
    std::uint8_t head[10] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*size, 10));
    if (auto r = read_at(fd, 0, head, n); !r) return r;
    if (std::memcmp(head, "ID3", 3) == 0) {
      if (n < 10) return tl::unexpected(WriteFailure{"Parsing"});
      const bool synchsafe = ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0;
      if (head[3] < 2 || head[3] > 4 || head[4] == 0xFF || !synchsafe)
        return tl::unexpected(WriteFailure{"Parsing"});
      const std::uint64_t body = (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) |
                                 (std::uint64_t{head[8]} << 7) | head[9];
      region = 10 + body + ((head[3] == 4 && (head[5] & 0x10)) ? 10 : 0);
      // A tag that claims more than the file holds is damage: the file would become the
      // new tag alone.
      if (region > *size) return tl::unexpected(invalid("ID3v2 tag larger than the file"));
      // The zero bytes after the tag are padding that belongs to it.
      std::uint8_t block[4096];
      while (region < *size) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, *size - region));
        if (auto r = read_at(fd, region, block, n); !r) return r;
        const std::uint8_t* nonzero =
            std::find_if(block, block + n, [](std::uint8_t b) { return b != 0; });
        region += static_cast<std::uint64_t>(nonzero - block);
        if (nonzero != block + n) break;
      }
    }
  }
  return replace_range(fd, 0, region, tag);
}

WriteResult<> place_in_chunk(int fd, Bytes tag, bool big) {
  std::uint8_t root[12];
  if (auto r = read_at(fd, 0, root, sizeof root); !r) return r;
  if (!big && (std::memcmp(root, "RIFF", 4) != 0 || std::memcmp(root + 8, "WAVE", 4) != 0))
    return tl::unexpected(invalid("invalid chunk header"));
  const std::uint32_t root_size = read_u32(root + 4, big);
  if (root_size < 4) return tl::unexpected(invalid("Invalid root chunk size"));
  const std::uint64_t root_end = 8 + std::uint64_t{root_size};

  if (tag.size() & 1) tag.push_back(0);
  if (tag.size() >= 0xFFFFFFFFull) return tl::unexpected(invalid("ID3 chunk max size reached"));
  const auto new_size = static_cast<std::uint32_t>(tag.size());

  std::optional<std::uint64_t> chunk_at;
  std::uint8_t header[8];
  for (std::uint64_t at = 12; at < root_end;) {
    if (auto r = read_at(fd, at, header, sizeof header); !r) return r;
    if (base::ascii::iequals(std::string_view(reinterpret_cast<const char*>(header), 4), "ID3 ")) {
      chunk_at = at;
      break;
    }
    const std::uint64_t length = read_u32(header + 4, big);
    at += 8 + length + (length & 1);
  }

  std::uint64_t new_root = 0;
  if (chunk_at) {
    const std::uint64_t old_size = read_u32(header + 4, big);
    // An odd-sized chunk is followed by its pad byte, which goes with the old body.
    const std::uint64_t old_body = old_size + (old_size & 1);
    if (old_body > root_size) return tl::unexpected(invalid("Invalid root chunk size"));
    if (*chunk_at + 8 + old_body > 0x7FFFFFFFFFFFFFFFull)
      return tl::unexpected(invalid("Invalid ID3 chunk size"));
    new_root = std::uint64_t{root_size} - old_body + new_size;
    if (new_root > 0xFFFFFFFFull) return tl::unexpected(invalid("root chunk max size reached"));
    if (auto r = replace_range(fd, *chunk_at + 8, old_body, tag); !r) return r;
    write_u32(header + 4, new_size, big);
    if (auto w = write_at(fd, *chunk_at, header, sizeof header); !w) return w;
  } else {
    new_root = std::uint64_t{root_size} + 8 + new_size;
    if (new_root > 0xFFFFFFFFull) return tl::unexpected(invalid("root chunk max size reached"));
    auto size = file_size(fd);
    if (!size) return tl::unexpected(size.error());
    Bytes chunk{'I', 'D', '3', ' ', 0, 0, 0, 0};
    write_u32(chunk.data() + 4, new_size, big);
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    if (auto w = write_at(fd, *size, chunk.data(), chunk.size()); !w) return w;
  }
  write_u32(root + 4, static_cast<std::uint32_t>(new_root), big);
  return write_at(fd, 0, root, sizeof root);
}

WriteResult<> write_tag_into(const stdfs::path& path, const Bytes& tag) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return tl::unexpected(io_failure(errno));
  auto size = file_size(fd.get());
  if (!size) return tl::unexpected(size.error());
  std::uint8_t head[12] = {};
  if (*size >= 12)
    if (auto r = read_at(fd.get(), 0, head, sizeof head); !r) return r;
  WriteResult<> placed;
  if (*size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
    placed = place_in_chunk(fd.get(), tag, false);
  else if (*size >= 12 && std::memcmp(head, "FORM", 4) == 0)
    placed = place_in_chunk(fd.get(), tag, true);
  else
    placed = place_at_start(fd.get(), tag);
  if (!placed) return placed;
  if (auto closed = fd.close(); !closed) return tl::unexpected(io_failure(closed.error().value()));
  return {};
}

} // namespace

// ---- removing the other tags

TagResult<void> strip_trailing_tags(const stdfs::path& path) {
  std::uint64_t end = 0;
  {
    auto reader = open_reader(path);
    if (!reader) return tl::unexpected(reader.error());
    auto start = trailing_tags_start(*reader);
    if (!start) return tl::unexpected(TagError::io(path, start.error()));
    if (*start == reader->size()) return {};
    end = *start;
  }
  if (::truncate(path.c_str(), static_cast<off_t>(end)) != 0)
    return tl::unexpected(TagError::io(path, {errno, std::system_category()}));
  return {};
}

namespace {

// The INFO items the fields own, by field: those TagLib's INFO tag maps, and the composer,
// which our reader takes from IMUS. A track number goes into IPRT; ITRK, its other name,
// is owned all the same.
struct InfoItem {
  const char* id;
  std::optional<std::string> TagRecord::*field;
};
constexpr InfoItem kInfoItems[] = {
    {"INAM", &TagRecord::title},     {"IART", &TagRecord::artist},
    {"IPRD", &TagRecord::album},     {"ICRD", &TagRecord::year},
    {"IGNR", &TagRecord::genre},     {"IMUS", &TagRecord::composer},
    {"ICOP", &TagRecord::copyright}, {"ICMT", &TagRecord::comment},
    {"IPRT", &TagRecord::track_no},  {"ITRK", nullptr},
};

// One INFO item: id, size, the text with its terminating NUL, a pad byte to even length.
void append_info_item(Bytes& out, const InfoText& item) {
  const std::size_t start = out.size();
  out.insert(out.end(), item.id.begin(), item.id.end());
  out.resize(start + 8);
  out.insert(out.end(), item.text.begin(), item.text.end());
  out.push_back(0);
  write_u32(out.data() + start + 4, static_cast<std::uint32_t>(item.text.size() + 1), false);
  if (out.size() & 1) out.push_back(0);
}

// The body of an INFO list without the items dropped says to drop.
Bytes pruned_info(const Bytes& body, const std::function<bool(std::string_view)>& drop) {
  Bytes out(body.begin(), body.begin() + 4); // "INFO"
  for (std::size_t at = 4; at + 8 <= body.size();) {
    const std::uint64_t length = read_u32(body.data() + at + 4, false);
    const std::uint64_t whole =
        std::min<std::uint64_t>(8 + length + (length & 1), body.size() - at);
    if (!drop(std::string_view(reinterpret_cast<const char*>(body.data() + at), 4)))
      out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                 body.begin() + static_cast<std::ptrdiff_t>(at + whole));
    at += whole;
  }
  return out;
}

// A whole "LIST" chunk around an INFO body; none when the body holds no item.
Bytes info_chunk(const Bytes& body) {
  if (body.size() <= 4) return {};
  Bytes chunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
  write_u32(chunk.data() + 4, static_cast<std::uint32_t>(body.size()), false);
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (chunk.size() & 1) chunk.push_back(0);
  return chunk;
}

} // namespace

TagResult<void> update_riff_info(const stdfs::path& path,
                                 const std::function<bool(std::string_view)>& drop,
                                 const std::vector<InfoText>& added) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return tl::unexpected(TagError::io(path, {errno, std::system_category()}));
  const auto failed = [&](const WriteFailure& f) {
    return tl::unexpected(TagError::write(path, f.message));
  };
  std::uint8_t root[12];
  if (auto r = read_at(fd.get(), 0, root, sizeof root); !r) return failed(r.error());
  if (std::memcmp(root, "RIFF", 4) != 0 || std::memcmp(root + 8, "WAVE", 4) != 0) return {};
  std::uint64_t root_size = read_u32(root + 4, false);
  bool pending = !added.empty(); // the items go into the first list
  std::uint64_t at = 12;
  while (at + 12 <= 8 + root_size) {
    std::uint8_t header[12];
    if (auto r = read_at(fd.get(), at, header, sizeof header); !r) return failed(r.error());
    const std::uint64_t length = read_u32(header + 4, false);
    const std::uint64_t whole = 8 + length + (length & 1);
    if (std::memcmp(header, "LIST", 4) != 0 || std::memcmp(header + 8, "INFO", 4) != 0 ||
        whole > root_size) {
      at += whole;
      continue;
    }
    Bytes body(static_cast<std::size_t>(length));
    if (auto r = read_at(fd.get(), at + 8, body.data(), body.size()); !r) return failed(r.error());
    Bytes kept = pruned_info(body, drop);
    if (pending) {
      for (const InfoText& item : added)
        append_info_item(kept, item);
      pending = false;
    } else if (kept.size() == body.size()) {
      at += whole;
      continue;
    }
    // A list left with no item goes whole.
    const Bytes chunk = info_chunk(kept);
    if (auto r = replace_range(fd.get(), at, whole, chunk); !r) return failed(r.error());
    root_size = root_size - whole + chunk.size();
    at += chunk.size();
  }
  if (root_size > 0xFFFFFFFFull) return failed(invalid("root chunk max size reached"));
  write_u32(root + 4, static_cast<std::uint32_t>(root_size), false);
  if (auto w = write_at(fd.get(), 0, root, sizeof root); !w) return failed(w.error());
  if (auto closed = fd.close(); !closed) return tl::unexpected(TagError::io(path, closed.error()));
  return {};
}

namespace {

// The ID3v2 form of the MusicBrainz identifiers that programs write into APE tags.
struct MusicBrainzName {
  std::string_view ape;
  std::string_view id3;
};
constexpr MusicBrainzName kMusicBrainzNames[] = {
    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_WORKID", "MusicBrainz Work Id"},
    {"MUSICBRAINZ_TRMID", "MusicBrainz TRM Id"},
    {"MUSICBRAINZ_DISCID", "MusicBrainz Disc Id"},
    {"MUSICBRAINZ_ALBUMSTATUS", "MusicBrainz Album Status"},
    {"MUSICBRAINZ_ALBUMTYPE", "MusicBrainz Album Type"},
    {"MUSICBRAINZ_ALBUMRELEASECOUNTRY", "MusicBrainz Album Release Country"},
};
constexpr std::string_view kMusicBrainzOwner = "http://musicbrainz.org";

// The text items of an MPEG file's APE tag that no field owns, as the ID3v2 frames that
// carry them once the APE tag goes: the recording id as MusicBrainz's UFID, the other
// MusicBrainz ids under their usual names, everything else (ReplayGain among it) as a
// TXXX under its own name. A frame the ID3v2 tag has already wins.
TagResult<Frames> carried_ape_frames(const stdfs::path& path, const Frames& present) {
  Frames carried;
  TagLib::FileStream stream(path.c_str(), true);
  if (!stream.isOpen()) return carried;
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid() || !file.hasAPETag()) return carried;
  auto has_user_text = [&](std::string_view description) {
    auto same = [&](const Id3Frame& f) {
      return f.id == "TXXX" && base::ascii::iequals(f.description, description);
    };
    return std::any_of(present.begin(), present.end(), same) ||
           std::any_of(carried.begin(), carried.end(), same);
  };
  for (const auto& [raw_key, item] : file.APETag()->itemListMap()) {
    const std::string key = raw_key.to8Bit(true);
    const std::string upper = raw_key.upper().to8Bit(true);
    if (ape_key_owned(upper) || item.type() != TagLib::APE::Item::Text || item.values().isEmpty())
      continue;
    std::string text;
    for (const TagLib::String& value : item.values()) {
      if (!text.empty()) text += '\0';
      text += value.to8Bit(true);
    }
    if (upper == "MUSICBRAINZ_TRACKID") {
      const bool has_ufid = std::any_of(present.begin(), present.end(), [](const Id3Frame& f) {
        return f.id == "UFID" && f.data.size() > kMusicBrainzOwner.size() &&
               std::equal(kMusicBrainzOwner.begin(), kMusicBrainzOwner.end(), f.data.begin());
      });
      if (has_ufid) continue;
      Id3Frame f;
      f.id = "UFID";
      f.data.assign(kMusicBrainzOwner.begin(), kMusicBrainzOwner.end());
      f.data.push_back(0);
      f.data.insert(f.data.end(), text.begin(), text.end());
      carried.push_back(std::move(f));
      continue;
    }
    std::string description = key;
    for (const MusicBrainzName& name : kMusicBrainzNames)
      if (upper == name.ape) description = std::string(name.id3);
    if (has_user_text(description)) continue;
    Id3Frame f;
    f.id = "TXXX";
    f.kind = Id3FrameKind::UserText;
    f.description = std::move(description);
    f.text = clean_line(text);
    carried.push_back(std::move(f));
  }
  return carried;
}

} // namespace

TagResult<void> write_id3v2(const stdfs::path& path, FormatKind format, const TagChanges& changes,
                            MergeMode mode, const TagRecord& before,
                            const std::optional<Id3Tag>& existing) {
  Id3Tag tag = build_id3v2_frames(changes, mode, before, existing);
  // The rebuilding modes remove an MPEG file's APE tag: what no field owns moves over.
  if (format == FormatKind::Mpeg && (mode == kMergeFill || mode == kMergeReplace)) {
    auto carried = carried_ape_frames(path, tag.frames);
    if (!carried) return tl::unexpected(carried.error());
    for (Id3Frame& f : *carried)
      tag.frames.push_back(std::move(f));
  }
  if (auto written = write_tag_into(path, encode_id3v23(tag)); !written)
    return tl::unexpected(TagError::write(path, written.error().message));
  const bool rebuilding = mode == kMergeFill || mode == kMergeReplace;
  if (format == FormatKind::Wav) {
    // The ID3v2 chunk stays the file's tag and holds every field. Readers built on the
    // ffmpeg program read only the INFO list where the file has one, and the ID3v2 chunk
    // where it has none: an INFO list holds the fields it can as well, with the same
    // values, and keeps its items no field owns; a file without one gets none.
    TagRecord written;
    record_from_frames(tag, written);
    std::vector<InfoText> added;
    for (const InfoItem& item : kInfoItems)
      if (item.field != nullptr)
        if (const std::optional<std::string>& value = written.*item.field; value)
          added.push_back({item.id, *value});
    return update_riff_info(
        path,
        [](std::string_view id) {
          return std::any_of(std::begin(kInfoItems), std::end(kInfoItems),
                             [&](const InfoItem& item) { return id == item.id; });
        },
        added);
  }
  if (rebuilding) return strip_trailing_tags(path);
  return {};
}

} // namespace tembro_library::tags
