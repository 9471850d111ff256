// What the tag reader gives for one audio file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tembro_library::tags {

// Largest embedded picture taken as a cover.
inline constexpr std::size_t kMaxCoverBytes = 33'554'432;

// The embedded picture chosen as the cover.
struct Cover {
  std::string mime; // as the tag declared it, mapped or sniffed; may be any text, even empty
  std::vector<std::uint8_t> data; // at most kMaxCoverBytes

  friend bool operator==(const Cover&, const Cover&) = default;
};

// A present text is never empty. Single-line texts (all but comment, lyrics and
// timeline) hold no NUL, CR or LF and no surrounding white space, and at most 65,536
// characters; multi-line texts hold no NUL or CR, no surrounding white space, and at most
// 1,048,576 characters. track_no, track_total, disc_no, disc_total, year and bpm are never
// made only of "0". The field order is shared with the tag writer's edit.
struct TagRecord {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> track_no;
  std::optional<std::string> track_total;
  std::optional<std::string> disc_no;
  std::optional<std::string> disc_total;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> composer;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> comment;
  std::optional<std::string> bpm;
  std::optional<std::string> grouping;
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;
  std::optional<bool> compilation;
  std::optional<Cover> cover;
  std::uint64_t duration = 0;  // milliseconds of audio
  std::uint64_t file_size = 0; // bytes
  std::int64_t file_mtime = 0; // milliseconds since 1970-01-01 UTC; 0 before

  friend bool operator==(const TagRecord&, const TagRecord&) = default;
};

} // namespace tembro_library::tags
