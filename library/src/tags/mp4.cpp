// MP4 item lists as generic items. TagLib names atoms by their four bytes ("\251nam" for
// "©nam") and freeform items as "----:mean:name".
#include "tags/generic_tag.hpp"

#include <string_view>

namespace tembro_library::tags {
namespace {

// Turns an MP4 item map into generic items and pictures in a single pass. Number pairs, tempo, the
// compilation flag and artwork have value types of their own, so each is converted in its own
// branch; the remaining atoms are looked up in a table of text keys and dropped when it has no row
// for them. The timeline is fetched by a separate function, because it travels beside the items
// and not among them.
struct Key {
  std::string_view atom;
  ItemKey key;
};

constexpr Key kTextKeys[] = {
    {"\251nam", ItemKey::TrackTitle},
    {"\251ART", ItemKey::TrackArtist},
    {"\251alb", ItemKey::AlbumTitle},
    {"aART", ItemKey::AlbumArtist},
    {"\251day", ItemKey::RecordingDate},
    {"\251gen", ItemKey::Genre},
    {"\251wrt", ItemKey::Composer},
    {"----:com.apple.iTunes:LABEL", ItemKey::Label},
    {"cprt", ItemKey::CopyrightMessage},
    {"\251cmt", ItemKey::Comment},
    {"----:com.apple.iTunes:BPM", ItemKey::Bpm},
    {"\251grp", ItemKey::ContentGroup},
    {"\251lyr", ItemKey::Lyrics},
};

// A format without a MIME type here gives none, which makes picture_cover work the type out from
// the bytes.
std::optional<std::string> cover_mime(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
  case TagLib::MP4::CoverArt::JPEG:
    return "image/jpeg";
  case TagLib::MP4::CoverArt::PNG:
    return "image/png";
  case TagLib::MP4::CoverArt::BMP:
    return "image/bmp";
  case TagLib::MP4::CoverArt::GIF:
    return "image/gif";
  default:
    return std::nullopt;
  }
}

} // namespace

GenericTag generic_from_mp4(const TagLib::MP4::Tag& tag) {
  GenericTag out{TagKind::Mp4, {}, {}};
  for (const auto& [raw_key, item] : tag.itemMap()) {
    const std::string key = raw_key.to8Bit(false); // atom names are bytes, not text
    if (key == "trkn" || key == "disk") {
      const TagLib::MP4::Item::IntPair pair = item.toIntPair();
      const bool track = key == "trkn";
      // The pair (3, 12) gives the number "3" and the total "12"; (3, 0) gives only the number. A
      // number of 0 is still passed on, and the reader's zero rule clears it later.
      out.items.push_back(
          {track ? ItemKey::TrackNumber : ItemKey::DiscNumber, std::to_string(pair.first)});
      if (pair.second > 0)
        out.items.push_back(
            {track ? ItemKey::TrackTotal : ItemKey::DiscTotal, std::to_string(pair.second)});
      continue;
    }
    if (key == "tmpo") {
      out.items.push_back({ItemKey::Bpm, std::to_string(item.toInt())});
      continue;
    }
    if (key == "cpil") {
      // The text must be exactly "1" for true, since record_from_items compares with that.
      out.items.push_back({ItemKey::FlagCompilation, item.toBool() ? "1" : "0"});
      continue;
    }
    if (key == "covr") {
      for (const TagLib::MP4::CoverArt& art : item.toCoverArtList()) {
        // MP4 pictures carry no picture type.
        Picture picture{0, cover_mime(art.format()), {}};
        picture.data = picture_bytes(art.data());
        out.pictures.push_back(std::move(picture));
      }
      continue;
    }
    for (const Key& k : kTextKeys) {
      if (key != k.atom) continue;
      const TagLib::StringList values = item.toStringList();
      // An item without strings still leaves an entry without text, so the key counts as present
      // but gives no value.
      if (values.isEmpty()) out.items.push_back({k.key, std::nullopt});
      for (const TagLib::String& value : values)
        out.items.push_back({k.key, utf8(value)});
      break;
    }
  }
  return out;
}

std::optional<std::string> mp4_timeline(const TagLib::MP4::Tag& tag) {
  for (const auto& [raw_key, item] : tag.itemMap()) {
    if (raw_key.to8Bit(true) != "----:com.apple.iTunes:TIMELINE") continue;
    const TagLib::StringList values = item.toStringList();
    if (!values.isEmpty()) return utf8(values.front());
  }
  return std::nullopt;
}

} // namespace tembro_library::tags
