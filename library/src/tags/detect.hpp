// Recognising a file's audio format: by content, then by content after the ID3v2 tags
// stacked at its start (with room for junk before the stream), then by extension.
#pragma once

#include <cstdint>
#include <filesystem>

#include <tembro_library/tags/format.hpp>
#include <tembro_library/tags/tag_error.hpp>

#include "tags/file_reader.hpp"

namespace tembro_library::tags {

// Unrecognised bytes allowed before the audio stream.
inline constexpr std::uint64_t kMaxJunkBytes = 8'388'608;

struct DetectedFormat {
  FormatKind kind;
  std::uint64_t origin = 0; // where the content was recognised
};

// Io for a read failure, UnsupportedFormat when nothing recognises the file.
[[nodiscard]] TagResult<DetectedFormat> detect_content(FileReader& reader,
                                                       const std::filesystem::path& path);
[[nodiscard]] TagResult<FormatKind> detect_format(FileReader& reader,
                                                  const std::filesystem::path& path);

// The format an extension names ("mp3" gives Mpeg), ignoring ASCII case.
[[nodiscard]] std::optional<FormatKind> format_from_extension(const std::filesystem::path& path);

} // namespace tembro_library::tags
