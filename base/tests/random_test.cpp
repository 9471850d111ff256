#include <base/random.hpp>

#include <cerrno>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace {

int g_calls = 0;

long refused(void*, std::size_t, unsigned) {
  ++g_calls;
  errno = ENOSYS;
  return -1;
}

// Hands out a few bytes, then is interrupted once, then refuses.
long partly(void* buffer, std::size_t length, unsigned) {
  ++g_calls;
  if (g_calls == 1) {
    auto* bytes = static_cast<std::byte*>(buffer);
    for (std::size_t i = 0; i < length && i < 3; ++i)
      bytes[i] = std::byte{0xAB};
    return length < 3 ? static_cast<long>(length) : 3;
  }
  errno = g_calls == 2 ? EINTR : EPERM;
  return -1;
}

bool all_zero(const std::vector<std::byte>& bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != std::byte{0}) return false;
  return true;
}

TEST(RandomBytes, AFailedGetrandomFallsBackToTheDeviceFile) {
  g_calls = 0;
  std::vector<std::byte> out(256);
  base::detail::random_bytes_with(out, refused);
  EXPECT_EQ(g_calls, 1);
  // 256 zero bytes from a working pool would happen once in 2^2048 runs.
  EXPECT_FALSE(all_zero(out, 0));
}

TEST(RandomBytes, WhatGetrandomGaveIsKeptAndTheRestComesFromTheDeviceFile) {
  g_calls = 0;
  std::vector<std::byte> out(259);
  base::detail::random_bytes_with(out, partly);
  EXPECT_EQ(g_calls, 3); // the interrupted call is retried before falling back
  EXPECT_EQ(out[0], std::byte{0xAB});
  EXPECT_EQ(out[2], std::byte{0xAB});
  EXPECT_FALSE(all_zero(out, 3));
}

} // namespace
