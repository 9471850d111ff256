// Where a song file keeps its audio, so that a tag write can prove the audio untouched.
//
// A tag write changes the bytes around the audio (tags at the head and the tail, metadata
// blocks, chunks, the comment packet) but never the audio itself. The extent names the
// audio's bytes as ranges of the file, plus the facts that fix its exact length and
// packet boundaries where the bytes alone do not (Ogg packet sizes and the last granule
// position). Two files hold the same audio when their extents have equal facts and the
// ranges, read one after the other, give equal bytes.
#pragma once

#include <cstdint>
#include <vector>

#include <tembro_library/tags/format.hpp>
#include <tembro_library/tags/tag_error.hpp>

#include "tags/file_reader.hpp"
#include "tags/id3v2_frames.hpp"

namespace tembro_library::tags {

struct AudioExtent {
  std::vector<ByteRange> ranges;
  std::vector<std::uint64_t> facts;
};

// The audio extent of a file of one of the formats the writer saves (MPEG, WAV, FLAC, Ogg
// Vorbis, Ogg Opus, MP4); Read when the layout cannot be walked.
[[nodiscard]] TagResult<AudioExtent> audio_extent(FileReader& reader, FormatKind format);

// True when both files hold the same audio by their extents.
[[nodiscard]] tl::expected<bool, std::error_code> same_audio(FileReader& a, const AudioExtent& ea,
                                                             FileReader& b, const AudioExtent& eb);

// Where the trailing ID3v1 (with its "TAG+" block) and APEv2 tags of an MPEG file begin:
// the file's size when it has none. At most 8 stacked tags are passed.
[[nodiscard]] tl::expected<std::uint64_t, std::error_code> trailing_tags_start(FileReader& reader);

} // namespace tembro_library::tags
