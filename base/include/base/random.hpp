// The system's random source (getrandom), for seeds and keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

// Fills out with random bytes; blocks only until the kernel's pool is first ready.
void random_bytes(std::span<std::byte> out);
std::uint64_t random_u64();

} // namespace base
