// From a tag to the record: the ID3v2 frame map, the generic item map, and the choice of
// the cover picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tembro_library/tags/format.hpp>
#include <tembro_library/tags/tag_error.hpp>
#include <tembro_library/tags/tag_record.hpp>

#include "tags/generic_tag.hpp"
#include "tags/id3v2_frames.hpp"

namespace tembro_library::tags {

enum class FramesKept : std::uint8_t { No, Yes };

// One read of a song: its record, and what the tag writer needs of the same read.
struct ParsedSong {
  TagRecord record;
  FormatKind format = FormatKind::Mpeg;   // by content
  std::vector<ByteRange> stacked;          // the ID3v2 tags stacked at the start
  std::optional<Id3Tag> frames;            // MPEG and WAV, with FramesKept::Yes
};

// parse_tags, keeping what the read met on the way.
[[nodiscard]] TagResult<ParsedSong> parse_song(const std::filesystem::path& file,
                                               FramesKept keep_frames);

// The text cut to its first `count` characters (UTF-8 code points); none stays none.
std::optional<std::string> first_chars(std::optional<std::string> text, std::size_t count);

// Whether the frame is the one the comment field reads and writes: a COMM without a
// description of its own, in any language.
bool is_field_comment(const Id3Frame& frame);
// The text fields and the compilation flag of an ID3v2 tag.
void record_from_frames(const Id3Tag& tag, TagRecord& record);
// The first front cover among the picture frames, else the first picture frame. Its bytes
// are moved out of the tag.
std::optional<Cover> frame_cover(Id3Tag& tag, const std::filesystem::path& path);

// The text fields and the compilation flag of the chosen tag's items (timeline aside).
void record_from_items(const GenericTag& tag, TagRecord& record);
// The texts of every item with the key, joined with NUL and cleaned as one line.
std::optional<std::string> item_text(const GenericTag& tag, ItemKey key);
// The first front cover among the tag's pictures, else the first picture. Its bytes are
// moved out of the tag.
std::optional<Cover> picture_cover(GenericTag& tag, const std::filesystem::path& path);

// A cover, unless the bytes are over the cover limit (then none, with a warning).
std::optional<Cover> make_cover(std::string mime, std::vector<std::uint8_t> bytes,
                                const std::filesystem::path& path);

} // namespace tembro_library::tags
