/*
 * Puts buffers in front of plain file descriptors. Written bytes gather in the buffer until it
 * would overflow, or until a flush, a rewrite or a sync sends them on; closing does not, so a
 * caller syncs or flushes first. Reading works by peeking at bytes and then consuming them, with
 * the buffer refilled when a peek asks for more than it holds.
 */
#include "export/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tembro_audio::export_ {

// Call this right after the failing system call, before another one can overwrite errno.
std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

tl::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                             std::size_t buffer_size) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return tl::unexpected(last_error());
  return OutputFile(std::move(fd), buffer_size);
}

OutputFile::OutputFile(base::UniqueFd fd, std::size_t buffer_size)
    : fd_(std::move(fd)), buffer_(buffer_size) {}

IoResult OutputFile::write(std::span<const std::uint8_t> bytes) {
  // With a 65536-byte buffer holding 65000, a write of 1000 flushes first and is then buffered. A
  // write of 65536 or more skips the buffer.
  if (used_ + bytes.size() > buffer_.size()) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= buffer_.size()) {
      return base::write_all(
          fd_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

IoResult OutputFile::flush() {
  if (used_ == 0) return {};
  const std::size_t count = used_;
  // Reset before writing, so after a failure a later flush does not send the same bytes again.
  used_ = 0;
  return base::write_all(fd_.get(),
                         std::string_view(reinterpret_cast<const char*>(buffer_.data()), count));
}

IoResult OutputFile::rewrite_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Buffered bytes belong at the old position, so they must go out before the seek.
  if (auto flushed = flush(); !flushed) return flushed;
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return tl::unexpected(last_error());
  }
  return base::write_all(
      fd_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

IoResult OutputFile::sync() {
  if (auto flushed = flush(); !flushed) return flushed;
  if (::fsync(fd_.get()) != 0) return tl::unexpected(last_error());
  return {};
}

IoResult OutputFile::close() {
  return fd_.close();
}

tl::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path,
                                                         std::size_t buffer_size) {
  // Non-blocking at first, so that a FIFO under the source's name cannot hang the job.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return tl::unexpected(last_error());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return InputFile(std::move(fd), buffer_size);
}

InputFile::InputFile(base::UniqueFd fd, std::size_t buffer_size)
    : fd_(std::move(fd)), buffer_(buffer_size) {}

IoResult InputFile::fill(std::size_t count) {
  // Moves the unread bytes to the front when the request would run past the buffer. With size 100,
  // begin 90, end 95 and count 20, five bytes move and 95 are free.
  if (begin_ + count > buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (!at_end_ && end_ - begin_ < count) {
    const ssize_t got = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    // A count above the buffer size would end here too: a full buffer makes read() ask for 0
    // bytes, which looks like the end of the file.
    if (got == 0) at_end_ = true;
    end_ += static_cast<std::size_t>(got);
  }
  return {};
}

// The span points into the buffer, so a later peek that refills it can invalidate the bytes.
tl::expected<std::span<const std::uint8_t>, std::error_code> InputFile::peek(std::size_t count) {
  if (end_ - begin_ < count) {
    if (auto filled = fill(count); !filled) return tl::unexpected(filled.error());
  }
  const std::size_t available = std::min(count, end_ - begin_);
  return std::span<const std::uint8_t>(buffer_.data() + begin_, available);
}

void InputFile::consume(std::size_t count) {
  begin_ += std::min(count, end_ - begin_);
}

} // namespace tembro_audio::export_
