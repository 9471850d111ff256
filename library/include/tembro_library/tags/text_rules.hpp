// How tag texts are cleaned, number pairs split, loudness items recognised and picture
// types sniffed, the same for the tag reader and the tag writers. Pure functions.
//
// Every text result is valid UTF-8: ill-formed input bytes become U+FFFD first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tembro_library::tags {

// Longest single-line and multi-line values, in bytes before the cut and in characters
// after it. They bound what a hostile file costs the reader, and a save refuses a longer
// value (as characters) before it writes, since it could not be read back whole.
inline constexpr std::size_t kMaxLineLength = 65'536;
inline constexpr std::size_t kMaxLongTextLength = 1'048'576;

// One line from a value that may hold several values separated by NUL: in each value
// CR and LF are deleted, no-break spaces become spaces and white space is trimmed; empty
// values are dropped; the rest are joined with "; ".
[[nodiscard]] std::string clean_line(std::string_view text);
// clean_line, cut to its first 65,536 characters when longer than 65,536 bytes; none
// when empty.
[[nodiscard]] std::optional<std::string> clean_field(std::string_view text);
// A multi-line value: NULs deleted, CR LF and lone CR become LF, no-break spaces become
// spaces, white space trimmed at both ends.
[[nodiscard]] std::string clean_text(std::string_view text);
// clean_text, cut to its first 1,048,576 characters when longer than 1,048,576 bytes;
// none when empty.
[[nodiscard]] std::optional<std::string> clean_long_text(std::string_view text);

struct NumberPair {
  std::optional<std::string> number;
  std::optional<std::string> total;

  friend bool operator==(const NumberPair&, const NumberPair&) = default;
};

// "03/12" gives "03" and "12"; "7" gives "7" and none; blank or none gives none and none.
// The parts stay text.
[[nodiscard]] NumberPair split_number_pair(const std::optional<std::string>& text);

// REPLAYGAIN_*, MP3GAIN_*, R128_*, ITUNNORM and ITUNSMPB, ignoring ASCII case and
// surrounding white space.
[[nodiscard]] bool is_loudness_key(std::string_view key);

// "image/jpeg", "image/gif", "image/png", "image/bmp" or "image/webp" by signature;
// none otherwise (TIFF is never sniffed).
[[nodiscard]] std::optional<std::string_view> sniff_image_mime(std::span<const std::uint8_t> bytes);

} // namespace tembro_library::tags
