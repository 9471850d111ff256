#include <base/hash.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// The published FNV-1a test vectors: a slip in the offset basis, the prime or the order of
// xor and multiply changes every one of them.
TEST(Fnv1a, MatchesThePublishedVectors) {
  struct Row {
    std::string_view text;
    std::uint32_t h32;
    std::uint64_t h64;
  };
  const Row rows[] = {
      {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
      {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
      {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
      {"chongo was here!\n", 0xd49930d5u, 0x46810940eff5f915ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(base::fnv1a_32(row.text), row.h32);
    EXPECT_EQ(base::fnv1a_64(row.text), row.h64);
  }
  static_assert(base::fnv1a_64("a") == 0xaf63dc4c8601ec8cull, "usable at compile time");
}

TEST(Fnv1a, FeedingInPiecesEqualsFeedingAtOnce) {
  const std::array<std::byte, 3> bar{std::byte{'b'}, std::byte{'a'}, std::byte{'r'}};
  base::Fnv1a64 pieces;
  pieces.text("fo").byte('o').bytes(bar);
  EXPECT_EQ(pieces.value(), base::fnv1a_64("foobar"));

  // Going on from a value gives what one hash over both parts gives.
  const std::uint64_t half = base::fnv1a_64("foo");
  EXPECT_EQ(base::Fnv1a64(half).text("bar").value(), base::fnv1a_64("foobar"));

  const std::uint32_t word = 0x00726162; // "bar" and a NUL, as little-endian memory holds it
  base::Fnv1a32 raw;
  raw.text("foo").bytes(&word, 3);
  EXPECT_EQ(raw.value(), base::fnv1a_32("foobar"));
}

} // namespace
