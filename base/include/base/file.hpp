// Files written so that a crash leaves either the old or the new contents.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace base {

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  // Closes now and reports the error close() gave (a delayed write error, say).
  [[nodiscard]] tl::expected<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// Writes every byte, retrying short writes and EINTR.
[[nodiscard]] tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// fsync of the folder, so that a rename inside it is durable.
[[nodiscard]] tl::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir);

// Writes bytes to temp (created or truncated), forces them to disk, closes, renames temp
// over target and syncs the folder. On failure temp is removed and target is untouched.
[[nodiscard]] tl::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                               const std::filesystem::path& temp,
                                                               std::string_view bytes);

} // namespace base
