// The open song file every step of a tag read shares, and TagLib's view of it.
//
// FileReader owns the descriptor and an 8 KiB read buffer; positions are absolute and a
// seek costs nothing until the next read. TagLibStream lets TagLib read through the same
// reader while showing it only part of the file: everything from an origin on (so that
// tags before the audio stream stay ours to parse) and, optionally, a chunk whose name is
// hidden. TagLib cannot report I/O failures, so the stream remembers them, and it refuses
// any single read over the thread's read limit.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <taglib/tiostream.h>
#include <tl/expected.hpp>

#include <base/file.hpp>
#include <tembro_library/tags/tag_error.hpp>

namespace tembro_library::tags {

class FileReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // NotFound when the file does not exist, UnsupportedFormat for a FIFO, a socket or a
  // device (refused before it can block), Io for a folder and any other failure.
  [[nodiscard]] static TagResult<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&&) = default;
  FileReader& operator=(FileReader&&) = default;

  const std::filesystem::path& path() const { return path_; }
  // The status read when the file was opened.
  const struct ::stat& status() const { return status_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }

  std::uint64_t position() const { return position_; }
  void seek(std::uint64_t offset) { position_ = offset; }
  // Up to count bytes from the position on; fewer only at the end of the file.
  [[nodiscard]] tl::expected<std::size_t, std::error_code> read(std::uint8_t* out,
                                                                std::size_t count);
  // Exactly count bytes, or false (with no error) when the file ends first.
  [[nodiscard]] tl::expected<bool, std::error_code> read_exact(std::uint8_t* out,
                                                               std::size_t count);

 private:
  FileReader(std::filesystem::path path, base::UniqueFd fd, struct ::stat status);

  std::filesystem::path path_;
  base::UniqueFd fd_;
  struct ::stat status_ {};
  std::uint64_t position_ = 0;
  std::uint64_t buffer_offset_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The reader of one tag read or write: NotFound when the file does not exist, Io for any
// other failure to open it.
[[nodiscard]] inline TagResult<FileReader> open_reader(const std::filesystem::path& path) {
  return FileReader::open(path);
}

class TagLibStream final : public TagLib::IOStream {
 public:
  // TagLib sees the file from origin on, as if it started there. The reader must outlive
  // the stream.
  explicit TagLibStream(FileReader& reader, std::uint64_t origin = 0);

  // Shows TagLib other bytes for the four at offset (absolute): renames a chunk so that
  // TagLib passes it by.
  void hide(std::uint64_t offset, std::array<char, 4> replacement);

  // The first read failure, if any.
  const std::optional<std::error_code>& failure() const { return failure_; }
  // True when TagLib asked for one block over the thread's read limit.
  bool over_read_limit() const { return over_limit_; }

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position position) override;
  long tell() const override;
  long length() override;
  void truncate(long) override {}

 private:
  struct Hidden {
    std::uint64_t offset;
    std::array<char, 4> bytes;
  };
  FileReader& reader_;
  std::uint64_t origin_;
  std::uint64_t position_; // absolute
  std::vector<Hidden> hidden_;
  std::optional<std::error_code> failure_;
  bool over_limit_ = false;
};

} // namespace tembro_library::tags
