// Vorbis comments (FLAC, Ogg Vorbis, Ogg Opus) and MP4 item lists written through TagLib.
//
// Every mode edits the file's own tag rather than a new one, so items that no field owns
// (identifiers, ratings, loudness, other programs' keys) survive; the rebuilding modes
// 0 and 1 remove what the fields own and the plan does not give.
#include "tags/tag_writers.hpp"

#include <charconv>
#include <memory>
#include <string_view>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <base/ascii.hpp>
#include <tembro_library/tags/text_rules.hpp>

#include "tags/write_stream.hpp"

namespace tembro_library::tags {
namespace {

namespace stdfs = std::filesystem;
using Field = std::optional<std::string> PlannedValues::*;

// Edits Vorbis comments and MP4 item lists in place from one set of planned values.
// write_with_package makes the plan, opens a stream, lets TagLib open the format's file over it,
// works out which fields stay untouched, then edits fields and cover and saves once. Tables tie
// each plan member to its keys in the file, and the edit functions walk them. A planned text
// replaces the old one and an empty text removes it, while a missing one means removal or no
// change depending on the mode.
TagLib::String text(const std::string& utf8) {
  return TagLib::String(utf8, TagLib::String::UTF8);
}

// Decides what a missing value means: in these modes the field is removed, in the others it stays
// as the file has it.
bool rebuilding(MergeMode mode) {
  return mode == kMergeFill || mode == kMergeReplace;
}

// ---- Vorbis comments

// The field, the key written, and every key the reader takes for the field.
struct VorbisRow {
  Field field;
  // Each key written must also be listed in owns: the old values are removed through owns, and the
  // new ones are then appended.
  std::vector<const char*> writes;
  std::vector<const char*> owns;
};

// Built once, on the first call, and shared by later ones.
const std::vector<VorbisRow>& vorbis_rows() {
  static const std::vector<VorbisRow> rows = {
      {&PlannedValues::title, {"TITLE"}, {"TITLE"}},
      {&PlannedValues::artist, {"ARTIST"}, {"ARTIST"}},
      {&PlannedValues::album, {"ALBUM"}, {"ALBUM"}},
      {&PlannedValues::album_artist, {"ALBUMARTIST"}, {"ALBUMARTIST", "ALBUM ARTIST"}},
      {&PlannedValues::track_no, {"TRACKNUMBER"}, {"TRACKNUMBER"}},
      {&PlannedValues::track_total, {"TRACKTOTAL"}, {"TRACKTOTAL", "TOTALTRACKS"}},
      {&PlannedValues::disc_no, {"DISCNUMBER"}, {"DISCNUMBER"}},
      {&PlannedValues::disc_total, {"DISCTOTAL"}, {"DISCTOTAL", "TOTALDISCS"}},
      {&PlannedValues::year, {"YEAR", "DATE"}, {"YEAR", "DATE"}},
      {&PlannedValues::genre, {"GENRE"}, {"GENRE"}},
      {&PlannedValues::composer, {"COMPOSER"}, {"COMPOSER"}},
      {&PlannedValues::publisher, {"PUBLISHER"}, {"PUBLISHER", "LABEL"}},
      {&PlannedValues::copyright, {"COPYRIGHT"}, {"COPYRIGHT"}},
      {&PlannedValues::comment, {"COMMENT"}, {"COMMENT"}},
      {&PlannedValues::bpm, {"BPM"}, {"BPM"}},
      {&PlannedValues::grouping, {"GROUPING"}, {"GROUPING"}},
      {&PlannedValues::lyrics, {"LYRICS"}, {"LYRICS"}},
  };
  return rows;
}

void edit_vorbis(TagLib::Ogg::XiphComment& comment, const PlannedValues& plan, MergeMode mode,
                 const KeptFields& kept) {
  for (const VorbisRow& row : vorbis_rows()) {
    const std::optional<std::string>& value = plan.*row.field;
    // A field is skipped when there is nothing to do for it or when it is kept; past this point
    // its old keys go in any case, even if the new value is empty.
    if ((!value && !rebuilding(mode)) || kept.keeps(row.field)) continue;
    // Removing the aliases too keeps an old value from showing up beside the new one: a new track
    // total goes to TRACKTOTAL, and a TOTALTRACKS left behind would still be read.
    for (const char* key : row.owns)
      comment.removeFields(key);
    if (value && !value->empty())
      for (const char* key : row.writes)
        comment.addField(key, text(*value), false);
  }
  // A planned false only removes the key, a planned true writes "1", and no plan removes it in the
  // rebuilding modes alone.
  if (!kept.keeps_compilation()) {
    if (plan.compilation || rebuilding(mode)) comment.removeFields("COMPILATION");
    if (plan.compilation && *plan.compilation) comment.addField("COMPILATION", "1", false);
  }
  // The timeline is touched only when the plan gives one, so it survives even the rebuilding
  // modes.
  if (plan.timeline) {
    // The matching keys are collected first, because removing a field inside the loop would change
    // the map being walked.
    std::vector<TagLib::String> keys;
    for (const auto& [key, values] : comment.fieldListMap())
      if (base::ascii::iequals(key.to8Bit(true), "timeline")) keys.push_back(key);
    for (const TagLib::String& key : keys)
      comment.removeFields(key);
    if (!plan.timeline->empty()) comment.addField("TIMELINE", text(*plan.timeline), false);
  }
}

// Builds a front cover from raw bytes, naming it JPEG when the bytes are not recognised. Callers
// release the pointer into TagLib, which then owns the picture.
std::unique_ptr<TagLib::FLAC::Picture> flac_picture(const std::vector<std::uint8_t>& bytes) {
  auto picture = std::make_unique<TagLib::FLAC::Picture>();
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType(std::string(sniff_image_mime(bytes).value_or("image/jpeg")));
  picture->setData(TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned int>(bytes.size())));
  return picture;
}

// ---- MP4 item lists

struct Mp4Row {
  Field field;
  const char* key;
};
// Track and disc numbers are not rows here, since number and total share one item and go through
// set_pair; the compilation flag is a boolean item and is set apart too.
constexpr Mp4Row kMp4Rows[] = {
    {&PlannedValues::title, "\251nam"},
    {&PlannedValues::artist, "\251ART"},
    {&PlannedValues::album, "\251alb"},
    {&PlannedValues::album_artist, "aART"},
    {&PlannedValues::year, "\251day"},
    {&PlannedValues::genre, "\251gen"},
    {&PlannedValues::composer, "\251wrt"},
    {&PlannedValues::publisher, "----:com.apple.iTunes:LABEL"},
    {&PlannedValues::copyright, "cprt"},
    {&PlannedValues::comment, "\251cmt"},
    {&PlannedValues::bpm, "----:com.apple.iTunes:BPM"},
    {&PlannedValues::grouping, "\251grp"},
    {&PlannedValues::lyrics, "\251lyr"},
};

// Atom names are bytes: "\251" is the single byte 0xA9, not a UTF-8 text.
TagLib::String atom(const char* key) {
  return TagLib::String(key, TagLib::String::Latin1);
}

// The whole text must be a non-negative number that fits an int: "12" gives 12, while "3/12",
// "+3", "-1" and an empty text give none.
std::optional<int> whole_number(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  int n = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (error != std::errc() || end != value->data() + value->size() || n < 0) return std::nullopt;
  return n;
}

// Writes number and total as one item, so a change to one half must carry the other along. With
// (3, 12) in the file and only the number "4" planned, a merging mode fills in the old total and
// writes (4, 12); a rebuilding mode ignores the old pair and writes (4, 0).
void set_pair(TagLib::MP4::Tag& tag, const char* key, const std::optional<std::string>& number,
              const std::optional<std::string>& total, MergeMode mode) {
  if (!number && !total && !rebuilding(mode)) return;
  std::optional<std::string> n = number, t = total;
  if (!rebuilding(mode) && tag.contains(key)) {
    const TagLib::MP4::Item::IntPair old = tag.item(key).toIntPair();
    // Only a half the plan leaves out is taken from the file; a planned empty text counts as given
    // and is not refilled.
    if (!n) n = std::to_string(old.first);
    if (!t && old.second > 0) t = std::to_string(old.second);
  }
  const std::optional<int> number_value = whole_number(n);
  tag.removeItem(key);
  // Without a usable number the item stays removed, total included.
  if (!number_value) return;
  // A total of 0 stands for no total, which is also how the reader takes it.
  tag.setItem(key, TagLib::MP4::Item(*number_value, whole_number(t).value_or(0)));
}

void edit_mp4(TagLib::MP4::Tag& tag, const PlannedValues& plan, MergeMode mode,
              const CoverChange& cover, const KeptFields& kept) {
  for (const Mp4Row& row : kMp4Rows) {
    const std::optional<std::string>& value = plan.*row.field;
    if ((!value && !rebuilding(mode)) || kept.keeps(row.field)) continue;
    tag.removeItem(atom(row.key));
    // The reader takes tempo from this atom as well as from the freeform item, so leaving it would
    // put the old value beside the new one.
    if (row.field == &PlannedValues::bpm) tag.removeItem("tmpo");
    if (value && !value->empty())
      tag.setItem(atom(row.key), TagLib::MP4::Item(TagLib::StringList(text(*value))));
  }
  // The item is left alone only when both halves are kept; if either one changes, the whole pair
  // has to be rewritten.
  if (!kept.keeps(&PlannedValues::track_no) || !kept.keeps(&PlannedValues::track_total))
    set_pair(tag, "trkn", plan.track_no, plan.track_total, mode);
  if (!kept.keeps(&PlannedValues::disc_no) || !kept.keeps(&PlannedValues::disc_total))
    set_pair(tag, "disk", plan.disc_no, plan.disc_total, mode);
  if (!kept.keeps_compilation()) {
    if (plan.compilation || rebuilding(mode)) tag.removeItem("cpil");
    if (plan.compilation && *plan.compilation) tag.setItem("cpil", TagLib::MP4::Item(true));
  }
  if (plan.timeline) {
    // As with Vorbis comments, the keys are gathered before removal so that the map does not
    // change under the loop. The prefix must match exactly, but the name after it may be in any
    // case.
    std::vector<TagLib::String> keys;
    for (const auto& [key, item] : tag.itemMap()) {
      const std::string name = key.to8Bit(false);
      constexpr std::string_view kPrefix = "----:com.apple.iTunes:";
      if (name.starts_with(kPrefix) &&
          base::ascii::iequals(name.substr(kPrefix.size()), "timeline"))
        keys.push_back(key);
    }
    for (const TagLib::String& key : keys)
      tag.removeItem(key);
    if (!plan.timeline->empty())
      tag.setItem("----:com.apple.iTunes:TIMELINE",
                  TagLib::MP4::Item(TagLib::StringList(text(*plan.timeline))));
  }
  // A cover to be kept matches neither test below, so the artwork item is not touched.
  if (std::holds_alternative<CoverRemove>(cover)) tag.removeItem("covr");
  if (const auto* set = std::get_if<CoverSet>(&cover)) {
    const std::optional<std::string_view> mime = sniff_image_mime(set->bytes);
    // Bytes of an unrecognised type are stored as Unknown; reading them back gives no declared
    // type, and the type is then worked out from the bytes.
    auto format = TagLib::MP4::CoverArt::Unknown;
    if (mime == "image/jpeg") format = TagLib::MP4::CoverArt::JPEG;
    if (mime == "image/png") format = TagLib::MP4::CoverArt::PNG;
    if (mime == "image/gif") format = TagLib::MP4::CoverArt::GIF;
    if (mime == "image/bmp") format = TagLib::MP4::CoverArt::BMP;
    TagLib::MP4::CoverArtList list;
    list.append(TagLib::MP4::CoverArt(
        format, TagLib::ByteVector(reinterpret_cast<const char*>(set->bytes.data()),
                                   static_cast<unsigned int>(set->bytes.size()))));
    // The new list holds one picture and replaces the whole item, so earlier pictures go with it.
    tag.setItem("covr", TagLib::MP4::Item(list));
  }
}

// Ogg files carry their pictures inside the comment. Both removing and setting clear them all
// first, and setting then adds the single new one, which the comment owns from there on.
void edit_xiph_pictures(TagLib::Ogg::XiphComment& comment, const CoverChange& cover) {
  if (std::holds_alternative<CoverKeep>(cover)) return;
  comment.removeAllPictures();
  if (const auto* set = std::get_if<CoverSet>(&cover))
    comment.addPicture(flac_picture(set->bytes).release());
}

} // namespace

TagResult<void> write_with_package(const stdfs::path& path, FormatKind format,
                                   const TagChanges& changes, MergeMode mode,
                                   const TagRecord& before) {
  const PlannedValues plan = plan_values(changes, mode, before);
  // Declared ahead of the TagLib files below because they work through a pointer to it and must be
  // destroyed first.
  WriteStream stream(path);
  if (!stream.isOpen()) return tl::unexpected(TagError::io(path, *stream.failure()));
  // A failed write names its own cause (a full disk, a file-size limit), whatever TagLib
  // made of the bytes it got.
  auto saved = [&](bool ok) -> TagResult<void> {
    if (stream.failure()) return tl::unexpected(TagError::io(path, *stream.failure()));
    if (!ok) return tl::unexpected(TagError::write(path, "failed to save file"));
    return {};
  };
  switch (format) {
  case FormatKind::Flac: {
    // Editing tags needs no audio properties, so TagLib is told not to read them; the same holds
    // for the other formats.
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return tl::unexpected(TagError::read(path, format));
    // Kept fields stay in the file's own comment block; without one the values read came
    // from another tag and are written.
    const KeptFields kept =
        file.hasXiphComment() ? kept_fields(changes, mode, before) : KeptFields{};
    // Creates the comment block if there is none, which is why hasXiphComment has to be asked
    // before this line: afterwards it would be true for every file.
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    edit_vorbis(*comment, plan, mode, kept);
    if (!std::holds_alternative<CoverKeep>(changes.cover)) {
      // FLAC can hold pictures in its own blocks and inside the comment. Both places are cleared
      // so that no old cover remains beside the new one, which goes into a block.
      file.removePictures();
      comment->removeAllPictures();
      if (const auto* set = std::get_if<CoverSet>(&changes.cover))
        file.addPicture(flac_picture(set->bytes).release());
    }
    return saved(file.save());
  }
  case FormatKind::Vorbis: {
    TagLib::Ogg::Vorbis::File file(&stream, false);
    if (!file.isValid() || file.tag() == nullptr)
      return tl::unexpected(TagError::read(path, format));
    edit_vorbis(*file.tag(), plan, mode, kept_fields(changes, mode, before));
    edit_xiph_pictures(*file.tag(), changes.cover);
    return saved(file.save());
  }
  case FormatKind::Opus: {
    TagLib::Ogg::Opus::File file(&stream, false);
    if (!file.isValid() || file.tag() == nullptr)
      return tl::unexpected(TagError::read(path, format));
    edit_vorbis(*file.tag(), plan, mode, kept_fields(changes, mode, before));
    edit_xiph_pictures(*file.tag(), changes.cover);
    return saved(file.save());
  }
  case FormatKind::Mp4: {
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid() || file.tag() == nullptr)
      return tl::unexpected(TagError::read(path, format));
    // As for FLAC, fields can be kept only if the file has an MP4 tag to keep them in; otherwise
    // the planned values are all written.
    const KeptFields kept = file.hasMP4Tag() ? kept_fields(changes, mode, before) : KeptFields{};
    edit_mp4(*file.tag(), plan, mode, changes.cover, kept);
    return saved(file.save());
  }
  default:
    // Formats other than the four above are refused here, before any change is made to the file.
    return tl::unexpected(TagError::unsupported_format(path));
  }
}

} // namespace tembro_library::tags
