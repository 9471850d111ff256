// Our own ID3v2 tag reader: finds the tag at a position (or in a RIFF/AIFF "ID3 " chunk),
// walks its frames with every size checked against the tag, and tells a missing tag from
// a damaged one, keeping the frames read before the damage.
//
// TagLib reads ID3v2 too, but it cannot report damage apart from absence nor hand back
// the frames before a fault, and it inflates compressed frames without a bound. So the
// walk over headers and sizes is ours; the frame bodies are decoded by TagLib's frame
// classes (text encodings, comments, pictures). Compressed frames are only inflated when
// deflate's largest ratio (1032:1) keeps the result within the thread's read limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "tags/file_reader.hpp"

namespace tembro_library::tags {

enum class Id3FrameKind : std::uint8_t { Text, UserText, Comment, Lyrics, Picture, Other };

struct Id3Frame {
  std::string id; // four characters; ID3v2.2 identifiers are given their ID3v2.3 names
                  // (ID3v2.2 frames without an ID3v2.3 form are not read)
  Id3FrameKind kind = Id3FrameKind::Other;
  std::string text;        // Text and UserText: the values joined by NUL; Comment, Lyrics
  std::string description; // UserText, Comment, Lyrics, Picture
  std::string language;    // Comment, Lyrics: three letters as stored
  std::string mime;        // Picture: the declared MIME text
  std::uint8_t picture_type = 0;
  std::vector<std::uint8_t> data; // Picture: the picture; Other: the frame's body as stored
  // The tag-alter-preservation flag: the frame is to be dropped when the tag changes.
  bool discard_on_alter = false;
  // Other frames whose body is still compressed or encrypted: only their own flags could
  // say how to read them back, so a rewritten tag cannot carry them.
  bool still_encoded = false;
};

struct Id3Tag {
  std::uint8_t major_version = 4;
  std::vector<Id3Frame> frames;
};

struct Id3ReadFailure {
  bool missing = false; // no tag there at all, as opposed to a damaged one
  std::string message;
  std::optional<Id3Tag> partial; // the frames read before the damage
};

// The tag whose header is at offset. At offset 0 a RIFF (WAV) or FORM (AIFF) file's
// "ID3 " chunk is looked for as well.
[[nodiscard]] tl::expected<Id3Tag, Id3ReadFailure> read_id3v2(FileReader& reader,
                                                              std::uint64_t offset);

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The ID3v2 tags that follow each other from the start of the file (at most 8), each
// range capped at the file size.
[[nodiscard]] tl::expected<std::vector<ByteRange>, std::error_code>
stacked_tag_ranges(FileReader& reader);

// The frames of every stacked tag, merged with the earliest tag winning for each frame
// identity; damaged tags give the frames before the damage (and a warning); none when no
// tag could be read.
[[nodiscard]] std::optional<Id3Tag> read_existing_frames(FileReader& reader,
                                                         const std::filesystem::path& path);

// Where the name of a RIFF or FORM file's "ID3 " chunk starts, so that TagLib can be
// shown the file without it.
[[nodiscard]] std::optional<std::uint64_t> id3_chunk_name_offset(FileReader& reader);

// The identity by which stacked tags are merged.
[[nodiscard]] bool same_identity(const Id3Frame& a, const Id3Frame& b);

} // namespace tembro_library::tags
