// The two writers the write driver chooses between by the copy's format: our own ID3v2.3
// writer for MPEG and WAV files, and TagLib for FLAC, Ogg Vorbis, Ogg Opus and MP4.
// Both write the temporary copy only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <tembro_library/tags/format.hpp>
#include <tembro_library/tags/tag_changes.hpp>
#include <tembro_library/tags/tag_error.hpp>
#include <tembro_library/tags/tag_record.hpp>

#include "tags/id3v2_frames.hpp"

namespace tembro_library::tags {

// Builds the frame set from the plan and the existing tag, writes it as ID3v2.3 at the
// start of the file (MPEG) or in its "ID3 " chunk (WAV), and in modes 0 and 1 removes the
// file's other tags.
[[nodiscard]] TagResult<void> write_id3v2(const std::filesystem::path& path, FormatKind format,
                                          const TagChanges& changes, MergeMode mode,
                                          const TagRecord& before,
                                          const std::optional<Id3Tag>& existing);

// The frames write_id3v2 would write, without touching a file.
[[nodiscard]] Id3Tag build_id3v2_frames(const TagChanges& changes, MergeMode mode,
                                        const TagRecord& before,
                                        const std::optional<Id3Tag>& existing);

// A whole ID3v2.3 tag: header and frames, UTF-16 texts with a byte-order mark, no
// padding, no extended header, no unsynchronisation.
[[nodiscard]] std::vector<std::uint8_t> encode_id3v23(const Id3Tag& tag);

// Cuts ID3v1 (with its "TAG+" block) and APEv2 tags from the end of the file, at most 8
// of them.
[[nodiscard]] TagResult<void> strip_trailing_tags(const std::filesystem::path& path);

// One INFO item: its four-character id and its text (UTF-8, as TagLib reads INFO).
struct InfoText {
  std::string id;
  std::string text;
};

// Removes the items of every "LIST" chunk of type "INFO" of a RIFF WAVE file that drop
// names by their four-character id, and a list left empty; then adds the items given to
// the first INFO list. A file without an INFO list stays without. Not a WAVE file:
// nothing.
[[nodiscard]] TagResult<void> update_riff_info(const std::filesystem::path& path,
                                               const std::function<bool(std::string_view)>& drop,
                                               const std::vector<InfoText>& added);

// FLAC, Ogg Vorbis, Ogg Opus and MP4 through TagLib; any other format is
// UnsupportedFormat.
[[nodiscard]] TagResult<void> write_with_package(const std::filesystem::path& path,
                                                 FormatKind format, const TagChanges& changes,
                                                 MergeMode mode, const TagRecord& before);

} // namespace tembro_library::tags
