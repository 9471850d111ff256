#include <base/random.hpp>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace base {

void random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom only fails on kernels older than 3.17, which this program does not run on.
      std::abort();
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

std::uint64_t random_u64() {
  std::uint64_t value;
  random_bytes(std::as_writable_bytes(std::span(&value, 1)));
  return value;
}

} // namespace base
