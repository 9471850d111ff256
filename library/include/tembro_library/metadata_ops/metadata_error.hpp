// The failure of a metadata read or edit, as the editors show it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <tembro_library/library_error.hpp>
#include <tembro_library/metadata_ops/file_name.hpp>
#include <tembro_library/tags/tag_error.hpp>

namespace tembro_library::metadata_ops {

enum class MetadataErrorKind : std::uint8_t {
  FileName,          // the new file name was refused; nothing touched
  AlreadyExists,     // the rename target is taken; nothing touched
  SongMissing,       // no present song has the id; nothing touched
  Tag,               // reading or writing the file failed; nothing changed
  RenameFailed,      // the file holds the new tags but kept its name
  LibraryNotUpdated, // the file holds the new tags but the library row is as before
  Library,           // a library request failed
};

class MetadataError {
 public:
  static MetadataError file_name(FileNameError error);
  static MetadataError already_exists(std::filesystem::path path);
  static MetadataError song_missing(std::int64_t id);
  static MetadataError tag(tags::TagError error);
  static MetadataError rename_failed(std::filesystem::path path, std::error_code error);
  static MetadataError library_not_updated(LibraryError error);
  static MetadataError library(LibraryError error);

  MetadataErrorKind kind() const { return kind_; }
  // "{path} already exists", "song {id} does not exist", "tags were saved but {path} could
  // not be renamed: {error}", "tags were saved but the library was not updated: {error}";
  // the others show their cause's text.
  std::string message() const;

  const std::filesystem::path& path() const { return path_; }
  std::int64_t song_id() const { return song_id_; }
  const std::error_code& io_error() const { return io_error_; }
  const std::variant<std::monostate, FileNameError, tags::TagError, LibraryError>& cause() const {
    return cause_;
  }
  // The library error of Library and LibraryNotUpdated; null otherwise.
  const LibraryError* library_error() const { return std::get_if<LibraryError>(&cause_); }
  const tags::TagError* tag_error() const { return std::get_if<tags::TagError>(&cause_); }

 private:
  explicit MetadataError(MetadataErrorKind kind) : kind_(kind) {}
  MetadataErrorKind kind_;
  std::filesystem::path path_;
  std::int64_t song_id_ = 0;
  std::error_code io_error_;
  std::variant<std::monostate, FileNameError, tags::TagError, LibraryError> cause_;
};

template <class T> using MetadataResult = tl::expected<T, MetadataError>;

} // namespace tembro_library::metadata_ops
