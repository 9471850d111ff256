// Strict Base64 (RFC 4648, standard alphabet): canonical padding, zero leftover bits, no
// white space. The earlier version's database stores pictures this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tembro_library::util {

// The decoded bytes, or nullopt when text is not canonical Base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace tembro_library::util
