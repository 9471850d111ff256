/*
 * Decodes, repairs, cuts and trims UTF-8 with ICU's macros. The forward scans rely on decode_at
 * taking at least one byte even from ill-formed input, so they reach the end. is_boundary and
 * previous_boundary look at single bytes instead and validate nothing.
 */
#include <base/utf8.hpp>

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace base::utf8 {

// pos must be less than text.size(), since U8_NEXT reads the first byte without checking the
// length.
Decoded decode_at(std::string_view text, std::size_t pos) {
  // A character takes at most four bytes: ICU reads a window of them, never past the end.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  const auto taken = static_cast<std::size_t>(i);
  if (c < 0) return {kReplacement, taken, false};
  return {static_cast<char32_t>(c), taken, true};
}

void append(std::string& out, char32_t c) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so kReplacement is written in their
  // place.
  if (error) {
    length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(kReplacement));
  }
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::string encode(char32_t c) {
  std::string out;
  append(out, c);
  return out;
}

bool is_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || !U8_IS_TRAIL(static_cast<std::uint8_t>(text[at]));
}

// Needs at > floor, as at - 1 would wrap at zero. In "aé", three bytes long, at = 3 starts from 2,
// a trail byte, and stops at 1.
std::size_t previous_boundary(std::string_view text, std::size_t at, std::size_t floor) {
  std::size_t start = at - 1;
  while (start > floor && !is_boundary(text, start))
    --start;
  return start;
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string to_valid(std::string_view text, Repair repair) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.length));
      pos += d.length;
    } else {
      out.append("\xEF\xBF\xBD"); // U+FFFD
      // The bytes E2 82 before an 'A' are one cut-off sequence: EachByte turns them into two
      // marks, the other way into one.
      pos += repair == Repair::EachByte ? 1 : d.length;
    }
  }
  return out;
}

// An ill-formed sequence counts as one character here.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n)
    pos += decode_at(text, pos).length;
  return text.substr(0, pos);
}

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view text) {
  // begin == text.size() means that nothing to keep has been found yet. For " a b " begin becomes
  // 1 and end 4, which gives "a b"; ill-formed bytes count as content and are kept.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (!d.valid || !is_white_space(d.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

} // namespace base::utf8
