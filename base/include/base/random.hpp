// The system's random source (getrandom, else /dev/urandom), for seeds and keys. With
// neither, the program cannot go on: it says so on standard error and aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

// Fills out with random bytes; blocks only until the kernel's pool is first ready.
void random_bytes(std::span<std::byte> out);
std::uint64_t random_u64();

} // namespace base
