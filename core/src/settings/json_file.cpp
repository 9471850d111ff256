/*
 * Loads a JSON file whole and returns its top-level object, or nullopt when the caller has to work
 * from defaults. An I/O failure leaves the file where it is, since its content may be fine; only
 * content that was read and then found wrong goes to set_aside_broken.
 */
#include "settings/json_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <base/file.hpp>

#include <tembro_core/settings/json_saver.hpp>

namespace tembro_core::settings::detail {
namespace {

// The whole file; nullopt when it does not exist. Fails with file_too_large past the cap.
tl::expected<std::optional<std::string>, std::error_code>
read_whole(const std::filesystem::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return tl::unexpected(std::error_code(errno, std::system_category()));
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal can interrupt the read before any byte arrives; nothing is lost, so the same read
      // is tried again.
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::system_category()));
    }
    if (n == 0) break;
    // Checked before the append, so bytes stays within the cap; a file of exactly kMaxFileBytes is
    // still accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > json::kMaxFileBytes)
      return tl::unexpected(std::make_error_code(std::errc::file_too_large));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

} // namespace

std::optional<json::Json> read_object_file(const std::filesystem::path& path,
                                           std::size_t max_depth) {
  auto bytes = read_whole(path);
  if (!bytes) {
    TEMBRO_LOG_WARN(kLogTarget, "read {}: {}", path.string(), bytes.error().message());
    return std::nullopt;
  }
  // The inner optional is empty for a missing file, an ordinary case that is not logged.
  if (!*bytes) return std::nullopt;
  auto document = json::parse(**bytes, max_depth);
  if (!document) {
    set_aside_broken(path, document.error().text());
    return std::nullopt;
  }
  if (!document->is_object()) {
    set_aside_broken(path, "not a JSON object");
    return std::nullopt;
  }
  return std::move(*document);
}

} // namespace tembro_core::settings::detail
