/*
 * Checks UTF-8 one sequence at a time: the lead byte sets the length, the following bytes add six
 * bits each, and the finished code point is tested for range. Empty text is valid.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace tembro_library::util {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int length;
    std::uint32_t code_point;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    // Keeps the loop below from reading past the end when the last sequence is cut short.
    if (size - i < static_cast<std::size_t>(length)) return false;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: C0 80 yields 0, below the 0x80 that two bytes require.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length]) return false; // overlong
    if (code_point > 0x10FFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

} // namespace tembro_library::util
