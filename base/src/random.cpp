#include <base/random.hpp>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

// Fills out from /dev/urandom; false when it cannot be opened or read.
bool read_urandom(std::span<std::byte> out) {
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  while (!out.empty()) {
    ssize_t n = ::read(fd, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

[[noreturn]] void no_random_source(int getrandom_error) {
  const char* head = "tembro: no random source: getrandom failed (";
  const char* reason = std::strerror(getrandom_error);
  const char* tail = ") and /dev/urandom cannot be read\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, head, std::strlen(head));
  n = ::write(STDERR_FILENO, reason, std::strlen(reason));
  n = ::write(STDERR_FILENO, tail, std::strlen(tail));
  std::abort();
}

} // namespace

void random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom is missing on kernels before 3.17 and may be refused by a seccomp
      // filter (ENOSYS, EPERM): the device file is the older way to the same pool.
      const int error = errno;
      if (!read_urandom(out)) no_random_source(error);
      return;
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
