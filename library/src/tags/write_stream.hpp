// TagLib's view of the temporary copy for writing, over our own descriptor.
//
// TagLib's own file stream drops the result of every write, so a full disk would leave a
// cut copy that TagLib calls saved. This stream loops over short writes and remembers the
// first failure of any read, write, move or truncation; the writer asks for it after
// TagLib's save and fails the save with the system's own cause.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include <taglib/tiostream.h>

#include <base/file.hpp>

namespace tembro_library::tags {

class WriteStream final : public TagLib::IOStream {
 public:
  explicit WriteStream(std::filesystem::path path);

  // The error of the open or of the first failed operation since.
  const std::optional<std::error_code>& failure() const { return failure_; }

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override;
  void removeBlock(unsigned long start, unsigned long length) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return static_cast<bool>(fd_); }
  void seek(long offset, Position position) override;
  long tell() const override { return position_; }
  long length() override;
  void truncate(long length) override;

 private:
  bool fail(int error);
  bool write_at(long offset, const char* data, std::size_t count);
  bool read_at(long offset, char* data, std::size_t count);
  // Moves the bytes from `from` to the end of the file so that they start at `to`.
  bool move_tail(long from, long to);

  std::filesystem::path path_;
  base::UniqueFd fd_;
  long position_ = 0;
  std::optional<std::error_code> failure_;
};

} // namespace tembro_library::tags
