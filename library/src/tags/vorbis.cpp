// Vorbis comments (FLAC, Ogg Vorbis, Opus, Speex) as generic items. TagLib upper-cases
// field names; a FLAC file's picture blocks and METADATA_BLOCK_PICTURE comments are both
// pictures of the tag.
#include "tags/generic_tag.hpp"

#include <string_view>

namespace tembro_library::tags {
namespace {

struct Key {
  std::string_view field;
  ItemKey key;
};

// Several names may lead to one key, and the order here is the order of the items: a value under
// ALBUMARTIST comes before one under ALBUM ARTIST. A field whose name is not listed gives no item.
constexpr Key kKeys[] = {
    {"TITLE", ItemKey::TrackTitle},
    {"ARTIST", ItemKey::TrackArtist},
    {"ALBUM", ItemKey::AlbumTitle},
    {"ALBUMARTIST", ItemKey::AlbumArtist},
    {"ALBUM ARTIST", ItemKey::AlbumArtist},
    {"TRACKNUMBER", ItemKey::TrackNumber},
    {"TRACKTOTAL", ItemKey::TrackTotal},
    {"TOTALTRACKS", ItemKey::TrackTotal},
    {"DISCNUMBER", ItemKey::DiscNumber},
    {"DISCTOTAL", ItemKey::DiscTotal},
    {"TOTALDISCS", ItemKey::DiscTotal},
    {"YEAR", ItemKey::Year},
    {"DATE", ItemKey::RecordingDate},
    {"GENRE", ItemKey::Genre},
    {"COMPOSER", ItemKey::Composer},
    {"PUBLISHER", ItemKey::Publisher},
    {"LABEL", ItemKey::Label},
    {"COPYRIGHT", ItemKey::CopyrightMessage},
    {"COMMENT", ItemKey::Comment},
    {"BPM", ItemKey::Bpm},
    {"GROUPING", ItemKey::ContentGroup},
    {"LYRICS", ItemKey::Lyrics},
    {"COMPILATION", ItemKey::FlagCompilation},
};

// Only reads through the pointers; the pictures stay with their owner. An empty MIME type becomes
// an absent one.
void add_pictures(GenericTag& out, const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  for (const TagLib::FLAC::Picture* p : pictures) {
    Picture picture{static_cast<std::uint8_t>(p->type()),
                    p->mimeType().isEmpty() ? std::nullopt : std::optional(utf8(p->mimeType())),
                    {}};
    picture.data = picture_bytes(p->data());
    out.pictures.push_back(std::move(picture));
  }
}

} // namespace

// flac_pictures may be null, for a tag that has no FLAC picture blocks beside it.
GenericTag generic_from_vorbis(TagLib::Ogg::XiphComment& tag,
                               const TagLib::List<TagLib::FLAC::Picture*>* flac_pictures) {
  GenericTag out{TagKind::VorbisComments, {}, {}};
  // Fields under one name keep their order; fields under different names need none.
  for (const Key& k : kKeys) {
    // data() is read up to a NUL, which holds because the names in kKeys are string literals.
    const auto found = tag.fieldListMap().find(TagLib::String(k.field.data()));
    if (found == tag.fieldListMap().end()) continue;
    // One item for each value, so two ARTIST fields give two TrackArtist items.
    for (const TagLib::String& value : found->second)
      out.items.push_back({k.key, utf8(value)});
  }
  // The picture blocks go in before the pictures held in comments, and a picture present in both
  // is listed twice.
  if (flac_pictures != nullptr) add_pictures(out, *flac_pictures);
  add_pictures(out, tag.pictureList());
  return out;
}

// TIMELINE is not in kKeys, so generic_from_vorbis does not give it and it is looked up here. Of
// several values the first is taken.
std::optional<std::string> vorbis_timeline(const TagLib::Ogg::XiphComment& tag) {
  const auto found = tag.fieldListMap().find("TIMELINE");
  // An empty value list counts as absent too, since front() needs an element.
  if (found == tag.fieldListMap().end() || found->second.isEmpty()) return std::nullopt;
  return utf8(found->second.front());
}

} // namespace tembro_library::tags
