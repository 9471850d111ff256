#include "tags/file_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tembro_library/tags/reader.hpp>

namespace tembro_library::tags {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

} // namespace

FileReader::FileReader(std::filesystem::path path, base::UniqueFd fd, struct ::stat status)
    : path_(std::move(path)), fd_(std::move(fd)), status_(status) {}

TagResult<FileReader> FileReader::open(const std::filesystem::path& path) {
  // Reading never locks the file: other programs and the tag writer's rename go on.
  // Opened without blocking and looked at through the descriptor before any read: a FIFO
  // or a device named like a song would otherwise hang the open or the reads for good.
  // On a regular file the flag changes nothing.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (error == ENOENT) return tl::unexpected(TagError::not_found(path));
    return tl::unexpected(TagError::io(path, {error, std::system_category()}));
  }
  struct ::stat status {};
  if (::fstat(fd.get(), &status) != 0) return tl::unexpected(TagError::io(path, last_error()));
  if (S_ISDIR(status.st_mode))
    return tl::unexpected(TagError::io(path, std::make_error_code(std::errc::is_a_directory)));
  if (!S_ISREG(status.st_mode)) return tl::unexpected(TagError::unsupported_format(path));
  // Tags sit at the head and the tail of a song, and each read asks for what it needs:
  // the kernel's read-ahead would pull megabytes of audio in behind every cold read.
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM);
  return FileReader(path, std::move(fd), status);
}

tl::expected<std::size_t, std::error_code> FileReader::read(std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = position_;
    if (at >= buffer_offset_ && at < buffer_offset_ + buffer_.size()) {
      const std::size_t from = static_cast<std::size_t>(at - buffer_offset_);
      const std::size_t n = std::min(count - done, buffer_.size() - from);
      std::memcpy(out + done, buffer_.data() + from, n);
      done += n;
      position_ += n;
      continue;
    }
    if (at >= size()) break;
    if (count - done >= kBufferSize) {
      const ssize_t n = ::pread(fd_.get(), out + done, count - done, static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(last_error());
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      position_ += static_cast<std::uint64_t>(n);
      continue;
    }
    buffer_.resize(kBufferSize);
    ssize_t n = 0;
    do {
      n = ::pread(fd_.get(), buffer_.data(), kBufferSize, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const std::error_code error = last_error();
      buffer_.clear();
      return tl::unexpected(error);
    }
    buffer_.resize(static_cast<std::size_t>(n));
    buffer_offset_ = at;
    if (n == 0) break;
  }
  return done;
}

tl::expected<bool, std::error_code> FileReader::read_exact(std::uint8_t* out, std::size_t count) {
  auto n = read(out, count);
  if (!n) return tl::unexpected(n.error());
  return *n == count;
}

TagLibStream::TagLibStream(FileReader& reader, std::uint64_t origin)
    : reader_(reader), origin_(origin), position_(origin) {}

void TagLibStream::hide(std::uint64_t offset, std::array<char, 4> replacement) {
  hidden_.push_back({offset, replacement});
}

TagLib::FileName TagLibStream::name() const {
  return reader_.path().c_str();
}

TagLib::ByteVector TagLibStream::readBlock(unsigned long length) {
  const std::uint64_t size = reader_.size();
  if (position_ >= size || length == 0) return {};
  const std::uint64_t wanted = std::min<std::uint64_t>(length, size - position_);
  if (wanted > thread_read_limit()) {
    over_limit_ = true;
    return {};
  }
  TagLib::ByteVector block(static_cast<unsigned int>(wanted), 0);
  reader_.seek(position_);
  auto n = reader_.read(reinterpret_cast<std::uint8_t*>(block.data()), block.size());
  if (!n) {
    if (!failure_) failure_ = n.error();
    return {};
  }
  block.resize(static_cast<unsigned int>(*n));
  for (const Hidden& h : hidden_) {
    for (std::size_t i = 0; i < h.bytes.size(); ++i) {
      const std::uint64_t at = h.offset + i;
      if (at >= position_ && at < position_ + *n)
        block[static_cast<unsigned int>(at - position_)] = h.bytes[i];
    }
  }
  position_ += *n;
  return block;
}

void TagLibStream::seek(long offset, Position position) {
  std::int64_t base = 0;
  switch (position) {
  case Beginning:
    base = static_cast<std::int64_t>(origin_);
    break;
  case Current:
    base = static_cast<std::int64_t>(position_);
    break;
  case End:
    base = static_cast<std::int64_t>(reader_.size());
    break;
  }
  // A seek before the start of the view stays at its start, as a file cannot go below 0.
  position_ = static_cast<std::uint64_t>(std::max<std::int64_t>(
      base + static_cast<std::int64_t>(offset), static_cast<std::int64_t>(origin_)));
}

long TagLibStream::tell() const {
  return static_cast<long>(position_ - origin_);
}

long TagLibStream::length() {
  const std::uint64_t size = reader_.size();
  return static_cast<long>(size > origin_ ? size - origin_ : 0);
}

} // namespace tembro_library::tags
