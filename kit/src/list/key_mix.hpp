// One step of the keys under which the lists keep a row or a cell: the kept one builds
// again when any value mixed into its key changes.
#pragma once

#include <cstdint>

namespace kelvane::list_detail {

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2));
}

} // namespace kelvane::list_detail
