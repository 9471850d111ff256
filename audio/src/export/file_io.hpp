// Buffered file reading and writing for the export writers, over plain descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include <base/file.hpp>
#include <tl/expected.hpp>

namespace tembro_audio::export_ {

using IoResult = tl::expected<void, std::error_code>;

// A file created (or truncated) for writing, with a write buffer in front of it.
class OutputFile {
 public:
  [[nodiscard]] static tl::expected<OutputFile, std::error_code>
  create(const std::filesystem::path& path, std::size_t buffer_size);

  [[nodiscard]] IoResult write(std::span<const std::uint8_t> bytes);
  // Writes what the buffer holds.
  [[nodiscard]] IoResult flush();
  // Flushes, then writes bytes at offset 0 (the file position is left after them).
  [[nodiscard]] IoResult rewrite_start(std::span<const std::uint8_t> bytes) {
    return rewrite_at(0, bytes);
  }
  // Flushes, then writes bytes at `offset` (the file position is left after them).
  [[nodiscard]] IoResult rewrite_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Flushes and forces the contents to disk.
  [[nodiscard]] IoResult sync();
  // Closes, reporting a delayed error. The buffer is not flushed here.
  [[nodiscard]] IoResult close();

 private:
  OutputFile(base::UniqueFd fd, std::size_t buffer_size);

  base::UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// A file opened for reading, with a read buffer that can look ahead.
class InputFile {
 public:
  [[nodiscard]] static tl::expected<InputFile, std::error_code>
  open(const std::filesystem::path& path, std::size_t buffer_size);

  // The next bytes of the file, at most `count` (fewer only before its end), without
  // consuming them. count must not exceed the buffer size.
  [[nodiscard]] tl::expected<std::span<const std::uint8_t>, std::error_code>
  peek(std::size_t count);
  // Consumes bytes that peek() returned.
  void consume(std::size_t count);

 private:
  InputFile(base::UniqueFd fd, std::size_t buffer_size);
  [[nodiscard]] IoResult fill(std::size_t count);

  base::UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0; // first unconsumed byte
  std::size_t end_ = 0;   // one past the last buffered byte
  bool at_end_ = false;
};

std::error_code last_error();

} // namespace tembro_audio::export_
