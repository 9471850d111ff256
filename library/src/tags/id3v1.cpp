// ID3v1 tags (read by TagLib) as generic items.
#include "tags/generic_tag.hpp"

#include <algorithm>

namespace tembro_library::tags {

std::string utf8(const TagLib::String& text) {
  // The true asks TagLib for UTF-8; the default is Latin-1, which cannot hold every character.
  return text.to8Bit(true);
}

std::vector<std::uint8_t> picture_bytes(const TagLib::ByteVector& data, unsigned from) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // Clamping keeps the start within the data: of 10 bytes, from 4 copies 6 and from 12 copies
  // none.
  return std::vector<std::uint8_t>(bytes + std::min(from, data.size()), bytes + data.size());
}

GenericTag generic_from_id3v1(const TagLib::ID3v1::Tag& tag) {
  GenericTag out{TagKind::Id3v1, {}, {}};
  auto add = [&](ItemKey key, const TagLib::String& text) {
    // An empty field adds no item, so it reads as absent, not as blank text.
    if (!text.isEmpty()) out.items.push_back({key, utf8(text)});
  };
  add(ItemKey::TrackTitle, tag.title());
  add(ItemKey::TrackArtist, tag.artist());
  add(ItemKey::AlbumTitle, tag.album());
  // TagLib gives 0 for an unset year, which must not become the text "0".
  if (tag.year() > 0) out.items.push_back({ItemKey::Year, std::to_string(tag.year())});
  add(ItemKey::Comment, tag.comment());
  add(ItemKey::Genre, tag.genre());
  if (tag.track() > 0) out.items.push_back({ItemKey::TrackNumber, std::to_string(tag.track())});
  return out;
}

} // namespace tembro_library::tags
