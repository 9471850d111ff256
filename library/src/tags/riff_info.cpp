// The RIFF INFO list of a WAV file as generic items. INFO holds no pictures.
#include "tags/generic_tag.hpp"

#include <string_view>

namespace tembro_library::tags {
namespace {

struct Key {
  std::string_view chunk;
  ItemKey key;
};

constexpr Key kKeys[] = {
    {"INAM", ItemKey::TrackTitle},
    {"IART", ItemKey::TrackArtist},
    {"IPRD", ItemKey::AlbumTitle},
    {"ICRD", ItemKey::RecordingDate},
    {"IGNR", ItemKey::Genre},
    {"IMUS", ItemKey::Composer},
    {"ICOP", ItemKey::CopyrightMessage},
    {"ICMT", ItemKey::Comment},
    {"IPRT", ItemKey::TrackNumber},
    {"ITRK", ItemKey::TrackNumber},
};

} // namespace

GenericTag generic_from_riff_info(const TagLib::RIFF::Info::Tag& tag) {
  GenericTag out{TagKind::RiffInfo, {}, {}};
  const TagLib::RIFF::Info::FieldListMap fields = tag.fieldListMap();
  for (const Key& k : kKeys) {
    const auto found = fields.find(TagLib::ByteVector(k.chunk.data(), 4));
    if (found != fields.end()) out.items.push_back({k.key, utf8(found->second)});
  }
  return out;
}

} // namespace tembro_library::tags
