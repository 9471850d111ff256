// Seeds for the play queue's shuffle generator.
#pragma once

#include <cstdint>

namespace tembro_core::queue {

// A fresh random value. Each thread draws two keys from the system's random source once;
// each call hashes with them (SipHash-1-3 of the empty message) and then bumps the first
// key, so consecutive calls give unrelated values. Touches only the calling thread's keys.
std::uint64_t random_seed();

} // namespace tembro_core::queue
