// Raw AAC in ADTS framing, which TagLib does not read: recognising the stream and
// measuring it by walking its frame headers.
#pragma once

#include <cstdint>
#include <optional>

#include "tags/file_reader.hpp"

namespace tembro_library::tags {

// True when a valid ADTS header sits at offset and its frame is followed by another
// header of the same stream.
[[nodiscard]] bool adts_starts_at(FileReader& reader, std::uint64_t offset);

// The first offset in [from, from + window) where an ADTS stream starts.
[[nodiscard]] std::optional<std::uint64_t> find_adts(FileReader& reader, std::uint64_t from,
                                                     std::uint64_t window);

// The length in milliseconds of the frames that follow each other from offset; none
// when no frame is there.
[[nodiscard]] std::optional<std::uint64_t> adts_duration(FileReader& reader, std::uint64_t offset);

} // namespace tembro_library::tags
