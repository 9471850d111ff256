/*
 * Gives TagLib a file it can read, overwrite, grow and cut through positioned system calls, with
 * the cursor kept in position_ and not in the descriptor. Block reads, writes and moves go through
 * read_at and write_at, which repeat partial transfers until the whole count is done. Errors
 * collect in failure_, so a caller has to check failure() after its last operation.
 */
#include "tags/write_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tembro_library::tags {

// path_ is declared before fd_, so it is already set when the open uses it. Without O_CREAT the
// file must exist.
WriteStream::WriteStream(std::filesystem::path path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDWR | O_CLOEXEC)) {
  if (!fd_) fail(errno);
}

bool WriteStream::fail(int error) {
  if (!failure_) failure_ = std::error_code(error, std::system_category());
  return false;
}

bool WriteStream::write_at(long offset, const char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_.get(), data + done, count - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // A write that makes no progress counts as a full disk; retrying it could loop forever.
    if (n == 0) return fail(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteStream::read_at(long offset, char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_.get(), data + done, count - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // Callers ask only for bytes inside the measured length, so an early end of file is an error
    // here.
    if (n == 0) return fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TagLib::ByteVector WriteStream::readBlock(unsigned long length) {
  if (!fd_ || length == 0) return {};
  const long size = this->length();
  if (position_ >= size) return {};
  // With 100 bytes in the file and the cursor at 90, a request for 30 yields 10.
  const auto count =
      static_cast<std::size_t>(std::min<long>(static_cast<long>(length), size - position_));
  TagLib::ByteVector out(static_cast<unsigned int>(count), 0);
  if (!read_at(position_, out.data(), count)) return {};
  position_ += static_cast<long>(count);
  return out;
}

void WriteStream::writeBlock(const TagLib::ByteVector& data) {
  if (!fd_) return;
  // After a failed write the cursor stays put, although some bytes may already be in the file.
  if (write_at(position_, data.data(), data.size())) position_ += static_cast<long>(data.size());
}

bool WriteStream::move_tail(long from, long to) {
  const long size = length();
  // length() returns 0 when it fails, which would pass for an empty file. This also refuses moves
  // after any earlier failure.
  if (failure_) return false;
  const long tail = size - from;
  if (tail <= 0 || from == to) return true;
  constexpr long kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(kChunk, tail)));
  if (to > from) {
    // Growing: from the end backwards, so nothing is overwritten unread.
    for (long left = tail; left > 0;) {
      const long n = std::min<long>(left, static_cast<long>(buffer.size()));
      left -= n;
      if (!read_at(from + left, buffer.data(), static_cast<std::size_t>(n))) return false;
      if (!write_at(to + left, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
    return true;
  }
  // Shrinking copies forwards: the target lies before the source, so each write covers only bytes
  // already moved or dropped.
  for (long done = 0; done < tail;) {
    const long n = std::min<long>(tail - done, static_cast<long>(buffer.size()));
    if (!read_at(from + done, buffer.data(), static_cast<std::size_t>(n))) return false;
    if (!write_at(to + done, buffer.data(), static_cast<std::size_t>(n))) return false;
    done += n;
  }
  if (::ftruncate(fd_.get(), static_cast<off_t>(to + tail)) != 0) return fail(errno);
  return true;
}

void WriteStream::insert(const TagLib::ByteVector& data, unsigned long start,
                         unsigned long replace) {
  if (!fd_) return;
  const long at = static_cast<long>(start);
  // The tail moves first, or longer data would overwrite it. Replacing 4 bytes at 10 with 6 moves
  // the tail from 14 to 16, then fills 10 to 15.
  if (!move_tail(at + static_cast<long>(replace), at + static_cast<long>(data.size()))) return;
  if (write_at(at, data.data(), data.size())) position_ = at + static_cast<long>(data.size());
}

void WriteStream::removeBlock(unsigned long start, unsigned long length) {
  if (!fd_ || length == 0) return;
  const long at = static_cast<long>(start);
  move_tail(at + static_cast<long>(length), at);
}

void WriteStream::seek(long offset, Position position) {
  switch (position) {
  case Beginning:
    position_ = offset;
    break;
  case Current:
    position_ += offset;
    break;
  case End:
    position_ = length() + offset;
    break;
  }
  // Only the lower bound is clamped; a cursor past the end is allowed, and readBlock returns
  // nothing there.
  position_ = std::max<long>(position_, 0);
}

long WriteStream::length() {
  if (!fd_) return 0;
  struct ::stat status {};
  if (::fstat(fd_.get(), &status) != 0) {
    fail(errno);
    return 0;
  }
  return static_cast<long>(status.st_size);
}

void WriteStream::truncate(long length) {
  if (!fd_) return;
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) fail(errno);
}

} // namespace tembro_library::tags
