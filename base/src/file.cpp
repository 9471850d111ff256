/*
 * Wraps POSIX descriptor calls so that failures come back as error codes, and builds on them a
 * whole-file replacement. The new bytes are written to a temporary file, flushed and closed before
 * the rename, so the target's name never points to half-written contents.
 */
#include <base/file.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace base {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

} // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

tl::expected<void, std::error_code> UniqueFd::close() {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    // A write may take fewer bytes than asked: of 10 bytes with 4 taken, the next round sends the
    // last 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

tl::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty, which stands for the current folder.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return tl::unexpected(last_error());
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                 const std::filesystem::path& temp,
                                                 std::string_view bytes) {
  // Callers pass last_error() as the argument, so errno is read before unlink() can change it.
  auto fail = [&](std::error_code ec) -> tl::expected<void, std::error_code> {
    ::unlink(temp.c_str());
    return tl::unexpected(ec);
  };
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return tl::unexpected(last_error());
  if (auto r = write_all(fd.get(), bytes); !r) return fail(r.error());
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto r = fd.close(); !r) return fail(r.error());
  // rename() works only within one file system, so temp must be on the target's.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
  // The new contents are safe already; a folder that cannot be synced only weakens the
  // guarantee that the rename survives a power loss, so it is not a failure.
  (void)sync_directory(target.parent_path());
  return {};
}

} // namespace base
