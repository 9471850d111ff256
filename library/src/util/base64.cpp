/*
 * Decodes Base64 in groups of four characters, each giving three bytes, or one or two in a padded
 * last group. sextet maps a character to its six bits, and the first violation discards everything
 * decoded so far. Empty text decodes to an empty vector, not to nullopt.
 */
#include "util/base64.hpp"

namespace tembro_library::util {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    // Padding is recognised only at the very end; any other '=' reaches sextet and is refused.
    if (last && text[at + 3] == '=') padding = text[at + 2] == '=' ? 2 : 1;
    int values[4];
    for (int k = 0; k < 4 - padding; ++k) {
      values[k] = sextet(text[at + k]);
      if (values[k] < 0) return std::nullopt;
    }
    if (padding == 2) {
      // One byte: the second character's low four bits are left over and must be zero.
      if (values[1] & 0x0F) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(values[0] << 2 | values[1] >> 4));
    } else if (padding == 1) {
      // "TWE=" gives 19, 22, 4 and decodes to 77, 97. "TWF=" ends in 5, whose low two bits are not
      // zero, so it is refused.
      if (values[2] & 0x03) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(values[0] << 2 | values[1] >> 4));
      out.push_back(static_cast<std::uint8_t>((values[1] & 0x0F) << 4 | values[2] >> 2));
    } else {
      out.push_back(static_cast<std::uint8_t>(values[0] << 2 | values[1] >> 4));
      out.push_back(static_cast<std::uint8_t>((values[1] & 0x0F) << 4 | values[2] >> 2));
      out.push_back(static_cast<std::uint8_t>((values[2] & 0x03) << 6 | values[3]));
    }
  }
  return out;
}

} // namespace tembro_library::util
