/*
 * Decodes UTF-8 one character at a time and repairs ill-formed text. decode_at does the checking
 * and reports how many bytes it covered; to_valid steps through the text by that length, copying
 * good sequences and writing U+FFFD for bad ones. The white-space test works on code points that
 * are already decoded.
 */
#include "paths/utf8.hpp"

namespace tembro_core::utf8 {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Encodes by size: U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates and values
// above U+10FFFF are not checked, so the caller must not pass them.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

Decoded decode_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  // The range allowed for the second byte excludes overlong forms, surrogates and
  // values above U+10FFFF; later bytes are plain continuation bytes.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would be the surrogate
    // U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // F0 8F BF BF would spell U+FFFF, which fits in three bytes, and F4 90 80 80 would be
    // U+110000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte or a lead byte that can never be valid: the defaults cover one
    // byte.
    return {};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return {kReplacement, i, false};
    unsigned char b = byte(pos + i);
    bool ok = i == 1 ? (b >= low && b <= high) : is_continuation(b);
    // The offending byte is not covered, so it is decoded afresh: E2 82 41 gives one U+FFFD for
    // two bytes, then "A".
    if (!ok) return {kReplacement, i, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, length, true};
}

std::string to_valid(std::string_view text) {
  std::string out;
  // Only a first estimate: one bad byte becomes three bytes of output.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Decoded d = decode_at(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.length));
    } else {
      append(out, kReplacement);
    }
    // The length is at least 1 even for bad input, so the loop always ends.
    pos += d.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  // The White_Space property list of the Unicode character database; it has been
  // stable since Unicode 6.
  switch (c) {
  case 0x0009:
  case 0x000A:
  case 0x000B:
  case 0x000C:
  case 0x000D:
  case 0x0020:
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    // U+200B, just after this range, is not white space.
    return c >= 0x2000 && c <= 0x200A;
  }
}

} // namespace tembro_core::utf8
