/*
 * Produces 64-bit seeds from random keys kept for each thread. The keys are drawn on a thread's
 * first call, and each seed is a SipHash-1-3 of the empty message under them. Between calls only
 * the first key changes, so further seeds need no new system randomness and no lock.
 */
#include <tembro_core/queue/random_seed.hpp>

#include <base/random.hpp>

#include <bit>

namespace tembro_core::queue {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // The order of these steps is part of the algorithm: each one reads words that earlier ones
  // changed.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// SipHash-1-3 of the empty message: only the final block, which holds the length 0.
std::uint64_t siphash13_empty(std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::uint64_t last_block = 0;
  s.v3 ^= last_block;
  s.round();
  s.v0 ^= last_block;
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i)
    s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

struct SeedKeys {
  std::uint64_t k0 = base::random_u64();
  std::uint64_t k1 = base::random_u64();
};

} // namespace

std::uint64_t random_seed() {
  thread_local SeedKeys keys;
  std::uint64_t seed = siphash13_empty(keys.k0, keys.k1);
  // Without this step each call on a thread would return the same seed; unsigned overflow simply
  // wraps to 0.
  keys.k0 += 1;
  return seed;
}

} // namespace tembro_core::queue
