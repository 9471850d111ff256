// The RIFF INFO list of a WAV file as generic items. INFO holds no pictures.
#include "tags/generic_tag.hpp"

#include <string>
#include <string_view>

#include <base/utf8.hpp>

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

// INFO texts carry no encoding. Newer programs write UTF-8; older ones wrote the text in
// their system's 8-bit code page, which TagLib's UTF-8 reading turns into nothing, so a
// save would then drop the field from the list. Text that is not UTF-8 is read as Latin-1.
class InfoTextHandler final : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    std::string_view bytes(data.data(), data.size());
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::string text(bytes);
    return TagLib::String(text, base::utf8::is_valid(text) ? TagLib::String::UTF8
                                                           : TagLib::String::Latin1);
  }
};

} // namespace

void read_info_texts_in_any_encoding() {
  // TagLib keeps one handler for the process: installed once, before the first INFO read.
  static const InfoTextHandler handler;
  static const bool installed = [] {
    TagLib::RIFF::Info::Tag::setStringHandler(&handler);
    return true;
  }();
  (void)installed;
}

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
