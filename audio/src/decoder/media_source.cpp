/*
 * Feeds FFmpeg through a custom I/O context whose callbacks read and seek a file descriptor. The
 * context holds a plain pointer to the source, handed back to both callbacks. A failed system call
 * leaves its errno in error_; reaching the end of the file does not.
 */
#include "decoder/media_source.hpp"

#include <cerrno>
#include <unistd.h>

namespace tembro_audio::decoder {

MediaSource::MediaSource(base::UniqueFd fd, std::int64_t offset, std::int64_t length)
    : fd_(std::move(fd)), offset_(offset), length_(length) {
  // Comes from av_malloc because FFmpeg's I/O layer may free or replace this buffer itself. If
  // either allocation fails, io_ stays null.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return;
  io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &MediaSource::read, nullptr,
                           &MediaSource::seek);
  if (io_ == nullptr) av_free(buffer);
}

MediaSource::~MediaSource() {
  if (io_ != nullptr) {
    // FFmpeg may have replaced the buffer; free the one it holds now.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

int MediaSource::read(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<MediaSource*>(opaque);
  for (;;) {
    const ssize_t n = ::read(self->fd_.get(), buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno == EINTR) continue;
    self->error_ = errno;
    return AVERROR(errno);
  }
}

std::int64_t MediaSource::seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<MediaSource*>(opaque);
  // A size query moves nothing, so it is answered before whence is taken as a seek mode.
  if (whence & AVSEEK_SIZE) return self->length_;
  off_t result = -1;
  switch (whence & ~AVSEEK_FORCE) {
  case SEEK_SET:
    // With offset_ at 4096, a seek to 100 lands on file byte 4196 and is reported as 100.
    result = ::lseek(self->fd_.get(), static_cast<off_t>(self->offset_ + offset), SEEK_SET);
    break;
  case SEEK_CUR:
    result = ::lseek(self->fd_.get(), static_cast<off_t>(offset), SEEK_CUR);
    break;
  case SEEK_END:
    result = ::lseek(self->fd_.get(), static_cast<off_t>(offset), SEEK_END);
    break;
  default:
    return AVERROR(EINVAL);
  }
  if (result < 0) {
    self->error_ = errno;
    return AVERROR(errno);
  }
  const std::int64_t position = static_cast<std::int64_t>(result) - self->offset_;
  return position < 0 ? 0 : position;
}

} // namespace tembro_audio::decoder
