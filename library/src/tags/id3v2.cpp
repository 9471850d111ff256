// ID3v2 frames: the record's own field map for MPEG and WAV files, and the generic items
// for the formats that reach an ID3v2 tag through the common item map (AAC, AIFF, FLAC).
#include "tags/generic_tag.hpp"
#include "tags/mapping.hpp"

#include <base/ascii.hpp>
#include <base/utf8.hpp>
#include <tembro_library/tags/text_rules.hpp>

namespace tembro_library::tags {
namespace {

// The first frame with the id; none when there is none.
const Id3Frame* first_frame(const Id3Tag& tag, std::string_view id) {
  for (const Id3Frame& frame : tag.frames)
    if (frame.id == id) return &frame;
  return nullptr;
}

// The first frame with the id, cleaned as one line, when it holds plain text.
std::optional<std::string> frame_text(const Id3Tag& tag, std::string_view id) {
  const Id3Frame* frame = first_frame(tag, id);
  if (frame == nullptr || frame->kind != Id3FrameKind::Text) return std::nullopt;
  return clean_field(frame->text);
}

std::optional<std::string> raw_text(const Id3Tag& tag, std::string_view id) {
  const Id3Frame* frame = first_frame(tag, id);
  if (frame == nullptr || frame->kind != Id3FrameKind::Text) return std::nullopt;
  return frame->text;
}

void add_values(GenericTag& out, ItemKey key, const std::string& joined) {
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('\0', start);
    if (end == std::string::npos) end = joined.size();
    out.items.push_back({key, joined.substr(start, end - start)});
    start = end + 1;
  }
}

} // namespace

std::optional<std::string> first_chars(std::optional<std::string> text, std::size_t count) {
  if (!text) return std::nullopt;
  text->resize(base::utf8::first_chars(*text, count).size());
  return text;
}

bool is_field_comment(const Id3Frame& frame) {
  return frame.id == "COMM" && frame.kind == Id3FrameKind::Comment && frame.description.empty();
}

void record_from_frames(const Id3Tag& tag, TagRecord& record) {
  record.title = frame_text(tag, "TIT2");
  record.artist = frame_text(tag, "TPE1");
  record.album = frame_text(tag, "TALB");
  record.album_artist = frame_text(tag, "TPE2");
  NumberPair track = split_number_pair(raw_text(tag, "TRCK"));
  record.track_no = std::move(track.number);
  record.track_total = std::move(track.total);
  NumberPair disc = split_number_pair(raw_text(tag, "TPOS"));
  record.disc_no = std::move(disc.number);
  record.disc_total = std::move(disc.total);
  record.year = frame_text(tag, "TYER");
  if (!record.year) record.year = first_chars(frame_text(tag, "TDRC"), 4);
  record.genre = frame_text(tag, "TCON");
  record.composer = frame_text(tag, "TCOM");
  record.publisher = frame_text(tag, "TPUB");
  record.copyright = frame_text(tag, "TCOP");
  record.bpm = frame_text(tag, "TBPM");
  record.grouping = frame_text(tag, "TIT1");
  // The comment is the COMM without a description of its own (in any language), the one
  // the writer writes; one a program filed under its own description belongs to no field,
  // or clearing the comment would bring it up in its place.
  for (const Id3Frame& frame : tag.frames) {
    if (is_field_comment(frame)) {
      record.comment = clean_long_text(frame.text);
      break;
    }
  }
  for (const Id3Frame& frame : tag.frames) {
    if (frame.id == "USLT" && frame.kind == Id3FrameKind::Lyrics) {
      record.lyrics = clean_long_text(frame.text);
      break;
    }
  }
  for (const Id3Frame& frame : tag.frames) {
    if (frame.id == "TXXX" && frame.kind == Id3FrameKind::UserText &&
        base::ascii::iequals(frame.description, "timeline")) {
      record.timeline = clean_long_text(frame.text);
      break;
    }
  }
  if (std::optional<std::string> flag = frame_text(tag, "TCMP")) record.compilation = *flag == "1";
}

std::optional<Cover> frame_cover(Id3Tag& tag, const std::filesystem::path& path) {
  Id3Frame* chosen = nullptr;
  for (Id3Frame& frame : tag.frames) {
    if (frame.kind != Id3FrameKind::Picture) continue;
    if (frame.picture_type == kFrontCover) {
      chosen = &frame;
      break;
    }
    if (chosen == nullptr) chosen = &frame;
  }
  if (chosen == nullptr) return std::nullopt;
  return make_cover(chosen->mime, std::move(chosen->data), path);
}

GenericTag generic_from_id3v2(const Id3Tag& tag) {
  GenericTag out{TagKind::Id3v2, {}, {}};
  struct Simple {
    std::string_view id;
    ItemKey key;
  };
  static constexpr Simple kSimple[] = {
      {"TIT2", ItemKey::TrackTitle},
      {"TPE1", ItemKey::TrackArtist},
      {"TALB", ItemKey::AlbumTitle},
      {"TPE2", ItemKey::AlbumArtist},
      {"TYER", ItemKey::Year},
      {"TDRC", ItemKey::RecordingDate},
      {"TCON", ItemKey::Genre},
      {"TCOM", ItemKey::Composer},
      {"TPUB", ItemKey::Publisher},
      {"TCOP", ItemKey::CopyrightMessage},
      {"TBPM", ItemKey::Bpm},
      {"TIT1", ItemKey::ContentGroup},
      {"TCMP", ItemKey::FlagCompilation},
  };
  for (const Id3Frame& frame : tag.frames) {
    if (frame.kind == Id3FrameKind::Text) {
      if (frame.id == "TRCK" || frame.id == "TPOS") {
        // A pair "n/t" is two items, as the number and the total are separate keys.
        const bool track = frame.id == "TRCK";
        const std::string first = frame.text.substr(0, frame.text.find('\0'));
        const std::size_t slash = first.find('/');
        out.items.push_back(
            {track ? ItemKey::TrackNumber : ItemKey::DiscNumber, first.substr(0, slash)});
        if (slash != std::string::npos)
          out.items.push_back(
              {track ? ItemKey::TrackTotal : ItemKey::DiscTotal, first.substr(slash + 1)});
        continue;
      }
      for (const Simple& s : kSimple)
        if (frame.id == s.id) add_values(out, s.key, frame.text);
    } else if (is_field_comment(frame)) {
      out.items.push_back({ItemKey::Comment, frame.text});
    } else if (frame.kind == Id3FrameKind::Lyrics) {
      out.items.push_back({ItemKey::Lyrics, frame.text});
    } else if (frame.kind == Id3FrameKind::Picture) {
      out.pictures.push_back({frame.picture_type,
                              frame.mime.empty() ? std::nullopt : std::optional(frame.mime),
                              frame.data});
    }
  }
  return out;
}

} // namespace tembro_library::tags
