// The tag reader's common view of a tag: a kind, a list of items under generic keys, and
// the pictures. One mapping file per tag family (id3v2.cpp, id3v1.cpp, ape.cpp, mp4.cpp,
// vorbis.cpp, riff_info.cpp) turns TagLib's native tag classes, or our own ID3v2 frames,
// into this view; the record is filled from it by one table (reader.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <taglib/apetag.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>
#include <taglib/tstring.h>
#include <taglib/xiphcomment.h>

namespace tembro_library::tags {

struct Id3Tag;

enum class TagKind : std::uint8_t { Id3v1, Id3v2, Ape, Mp4, VorbisComments, RiffInfo, AiffText };

enum class ItemKey : std::uint8_t {
  TrackTitle,
  TrackArtist,
  AlbumTitle,
  AlbumArtist,
  TrackNumber,
  TrackTotal,
  DiscNumber,
  DiscTotal,
  Year,
  RecordingDate,
  Genre,
  Composer,
  Publisher,
  Label,
  CopyrightMessage,
  Comment,
  Bpm,
  ContentGroup,
  Lyrics,
  FlagCompilation,
};

struct Item {
  ItemKey key;
  std::optional<std::string> text; // none: a value that is not text (bytes, a locator)
};

inline constexpr std::uint8_t kFrontCover = 3;

struct Picture {
  std::uint8_t type = 0; // the ID3v2 picture types; 3 is the front cover
  std::optional<std::string> mime;
  std::vector<std::uint8_t> data;
};

struct GenericTag {
  TagKind kind;
  std::vector<Item> items;
  std::vector<Picture> pictures;
};

std::string utf8(const TagLib::String& text);
// The bytes of data from from on, copied as a block: from TagLib's char iterators a copy
// goes byte by byte, which a scan of pictures felt.
std::vector<std::uint8_t> picture_bytes(const TagLib::ByteVector& data, unsigned from = 0);

GenericTag generic_from_id3v2(const Id3Tag& tag);
GenericTag generic_from_id3v1(const TagLib::ID3v1::Tag& tag);
GenericTag generic_from_ape(const TagLib::APE::Tag& tag);
// True for an APE key (upper-cased) that a field or the cover reads.
bool ape_key_owned(std::string_view upper_name);
GenericTag generic_from_mp4(const TagLib::MP4::Tag& tag);
// A FLAC file's picture blocks join its comments' pictures.
GenericTag generic_from_vorbis(TagLib::Ogg::XiphComment& tag,
                               const TagLib::List<TagLib::FLAC::Picture*>* flac_pictures);
// Lets the INFO reader take text that is not UTF-8 as Latin-1; call before reading a WAV.
void read_info_texts_in_any_encoding();
GenericTag generic_from_riff_info(const TagLib::RIFF::Info::Tag& tag);

// The first freeform MP4 item "----" with the mean "com.apple.iTunes" and exactly the
// name "TIMELINE": its first text.
std::optional<std::string> mp4_timeline(const TagLib::MP4::Tag& tag);
// The first Vorbis comment named "timeline" in any ASCII case: its value.
std::optional<std::string> vorbis_timeline(const TagLib::Ogg::XiphComment& tag);

} // namespace tembro_library::tags
