// Test support for the bounded fuzzing loops: damages a byte buffer the way broken files
// are broken (flipped bits, wild size fields, cuts, inserted and removed runs).
// Header-only; the program never includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace base::testing {

struct MutationShape {
  std::size_t head = 64;      // three edits in four land in the first `head` bytes
  std::size_t max_erase = 64; // a removed run is shorter than this
};

// Applies one to eight random edits to bytes.
inline void mutate(std::vector<std::uint8_t>& bytes, std::mt19937& random,
                   MutationShape shape = {}) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    // Most damage lands in the first bytes, where the headers, tags and sizes are.
    const std::size_t span =
        random() % 4 == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), shape.head);
    const std::size_t at = random() % span;
    switch (random() % 6) {
    case 0:
      bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      break;
    case 1:
      bytes[at] = static_cast<std::uint8_t>(random());
      break;
    case 2: // a size field gone wild
      for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
        bytes[i] = random() % 2 ? 0xFF : 0x7F;
      break;
    case 3:
      bytes.resize(at);
      break;
    case 4:
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), random() % 64,
                   static_cast<std::uint8_t>(random()));
      break;
    case 5:
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(
                                      std::min(bytes.size(), at + random() % shape.max_erase)));
      break;
    }
  }
}

} // namespace base::testing
