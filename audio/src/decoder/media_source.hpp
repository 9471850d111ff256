// A file as FFmpeg reads it: our own read and seek over a descriptor, so that the
// decoder knows which failures were input-output errors and can probe a file from an
// offset (past leading ID3v2 tags).
#pragma once

#include "decoder/ffmpeg.hpp"

#include <base/file.hpp>

#include <cstdint>
#include <memory>

namespace tembro_audio::decoder {

// A read-and-seek view of an open file that starts at byte `offset` and reports
// `length` as its size. Seeks from the start are moved by `offset`; seeks from the
// current position or the end go to the file unchanged (the skipped bytes lie at the
// front, so both ends coincide). Positions it reports never go below 0.
class MediaSource {
 public:
  // The buffer FFmpeg reads through.
  static constexpr int kBufferSize = 65536;

  MediaSource(base::UniqueFd fd, std::int64_t offset, std::int64_t length);
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // The I/O context FFmpeg reads from; null when it could not be made.
  AVIOContext* io() const { return io_; }

  // The errno of the last failed read or seek since the last clear, or 0.
  int error() const { return error_; }
  void clear_error() { error_ = 0; }

 private:
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  base::UniqueFd fd_;
  std::int64_t offset_;
  std::int64_t length_;
  AVIOContext* io_ = nullptr;
  int error_ = 0;
};

} // namespace tembro_audio::decoder
