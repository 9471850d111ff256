// APE tags (Monkey's Audio, Musepack, WavPack, and MPEG files that carry one) as generic
// items. APE keys are case-insensitive; TagLib hands them out upper-cased.
#include "tags/generic_tag.hpp"

#include <string_view>

namespace tembro_library::tags {
namespace {

struct Key {
  std::string_view name;
  ItemKey key;
};

// Names are compared exactly with upper-cased keys, so a new entry must be in upper case. Two
// spellings may lead to one generic key.
constexpr Key kKeys[] = {
    {"TITLE", ItemKey::TrackTitle},
    {"ARTIST", ItemKey::TrackArtist},
    {"ALBUM", ItemKey::AlbumTitle},
    {"ALBUM ARTIST", ItemKey::AlbumArtist},
    {"ALBUMARTIST", ItemKey::AlbumArtist},
    {"YEAR", ItemKey::Year},
    {"RECORDDATE", ItemKey::RecordingDate},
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

// "Cover Art (Front)" and its siblings, with the ID3v2 picture type of each.
struct CoverKey {
  std::string_view name;
  std::uint8_t type;
};

constexpr CoverKey kCoverKeys[] = {
    {"COVER ART (OTHER)", 0},
    {"COVER ART (PNG ICON)", 1},
    {"COVER ART (ICON)", 2},
    {"COVER ART (FRONT)", 3},
    {"COVER ART (BACK)", 4},
    {"COVER ART (LEAFLET)", 5},
    {"COVER ART (MEDIA)", 6},
    {"COVER ART (LEAD ARTIST)", 7},
    {"COVER ART (ARTIST)", 8},
    {"COVER ART (CONDUCTOR)", 9},
    {"COVER ART (BAND)", 10},
    {"COVER ART (COMPOSER)", 11},
    {"COVER ART (LYRICIST)", 12},
    {"COVER ART (RECORDING LOCATION)", 13},
    {"COVER ART (DURING RECORDING)", 14},
    {"COVER ART (DURING PERFORMANCE)", 15},
    {"COVER ART (VIDEO CAPTURE)", 16},
    {"COVER ART (FISH)", 17},
    {"COVER ART (ILLUSTRATION)", 18},
    {"COVER ART (BAND LOGOTYPE)", 19},
    {"COVER ART (PUBLISHER LOGOTYPE)", 20},
};

} // namespace

// Tells by name alone whether generic_from_ape handles a key, whatever the item's type. The track
// and disc names are in neither table, so a change to them there has to be repeated here. The
// caller passes the name in upper case.
bool ape_key_owned(std::string_view upper_name) {
  if (upper_name == "TRACK" || upper_name == "DISC" || upper_name == "DISCNUMBER") return true;
  for (const Key& k : kKeys)
    if (upper_name == k.name) return true;
  for (const CoverKey& c : kCoverKeys)
    if (upper_name == c.name) return true;
  return false;
}

// Each item takes one of three ways: track and disc numbers are split, names in kKeys become text
// items, and cover names become pictures. Items with other names are left out.
GenericTag generic_from_ape(const TagLib::APE::Tag& tag) {
  GenericTag out{TagKind::Ape, {}, {}};
  for (const auto& [raw_key, item] : tag.itemListMap()) {
    const std::string name = utf8(raw_key.upper());
    if (name == "TRACK" || name == "DISC" || name == "DISCNUMBER") {
      // "n/t" in one item: the number and the total are separate generic keys.
      if (item.type() != TagLib::APE::Item::Text || item.values().isEmpty()) continue;
      const std::string value = utf8(item.values().front());
      // "3/12" gives number "3" and total "12". Without a slash, find answers npos, substr takes
      // the whole text and no total is added.
      const std::size_t slash = value.find('/');
      const bool track = name == "TRACK";
      out.items.push_back(
          {track ? ItemKey::TrackNumber : ItemKey::DiscNumber, value.substr(0, slash)});
      if (slash != std::string::npos)
        out.items.push_back(
            {track ? ItemKey::TrackTotal : ItemKey::DiscTotal, value.substr(slash + 1)});
      continue;
    }
    bool matched = false;
    for (const Key& k : kKeys) {
      if (name != k.name) continue;
      matched = true;
      if (item.type() != TagLib::APE::Item::Text) {
        // The key is kept without a value, so the result still shows that the tag holds this item;
        // a track or disc item that is not text is dropped instead.
        out.items.push_back({k.key, std::nullopt});
        break;
      }
      // An APE item can hold several values, and each becomes an item of its own under the same
      // key.
      for (const TagLib::String& value : item.values())
        out.items.push_back({k.key, utf8(value)});
      break;
    }
    if (matched) continue;
    for (const CoverKey& c : kCoverKeys) {
      if (name != c.name || item.type() != TagLib::APE::Item::Binary) continue;
      // The value is a file name ended by NUL, then the picture.
      const TagLib::ByteVector data = item.binaryData();
      // For "front.jpg", NUL and the picture, nul is 9 and the picture starts at byte 10. Without
      // a NUL the start is unknown and the item gives no picture.
      const int nul = data.find('\0');
      if (nul < 0) break;
      Picture picture{c.type, std::nullopt, {}};
      picture.data = picture_bytes(data, static_cast<unsigned>(nul) + 1);
      out.pictures.push_back(std::move(picture));
      break;
    }
  }
  return out;
}

} // namespace tembro_library::tags
