// The one error type of the tag module: every failure of reading or writing tags.
//
// Each error owns copies of what it names, so it outlives the request that made it.
// message() is the fixed English display text; debug_text() lists the kind and fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include <tembro_library/tags/format.hpp>

namespace tembro_library::tags {

enum class TagErrorKind : std::uint8_t {
  NotFound,          // the file does not exist
  ReadOnly,          // a write whose target is read-only
  UnsupportedFormat, // no format by content or by extension
  UnsupportedCover,  // a new cover that is empty or no picture
  CoverTooLarge,     // a new cover over 32 MiB
  Read,              // the tag reader could not parse the file
  Write,             // a writer could not save the new tags
  Verify,            // the read-back after writing found another value
  Replace,           // the written copy could not be renamed over the song file
  Panicked,          // a fault caught at the boundary of a read or a write
  Io,                // any other system failure
};

class TagError {
 public:
  // "file not found: {path}"
  static TagError not_found(const std::filesystem::path& path);
  // "file is read-only: {path}"
  static TagError read_only(const std::filesystem::path& path);
  // "unrecognized audio format: {path}"
  static TagError unsupported_format(const std::filesystem::path& path);
  // "cover is not a JPEG, PNG, WebP, GIF or BMP image"
  static TagError unsupported_cover();
  // "cover is larger than the limit"
  static TagError cover_too_large();
  // A failure of the tag reader: "cannot read {path}: failed to parse {format} file", or
  // "... failed to parse file" when the failure names no format. The reader's own
  // description of the failure is not kept.
  static TagError read(const std::filesystem::path& path, std::optional<FormatKind> format);
  // "cannot write tags to {path}: {message}"
  static TagError write(const std::filesystem::path& path, std::string message);
  // A Write refused before anything was written, with the field it names:
  // "cannot write tags to {path}: {field} is longer than {limit} characters", the limit
  // with its thousands grouped ("65,536").
  static TagError too_long(const std::filesystem::path& path, std::string field,
                           std::size_t limit);
  // "read-back after writing found a wrong {field}: {path}"; field is one of "title",
  // "artist", "album", "album_artist", "lyrics", "timeline", "cover", "duration".
  static TagError verify(const std::filesystem::path& path, std::string field);
  // "cannot replace {path}, another app may have it open: {error}"
  static TagError replace(const std::filesystem::path& path, std::error_code source);
  // "tag library panicked on: {path}"
  static TagError panicked(const std::filesystem::path& path);
  // "i/o error on {path}: {error}"
  static TagError io(const std::filesystem::path& path, std::error_code source);

  TagErrorKind kind() const { return kind_; }
  // The display text.
  std::string message() const;
  // The kind and its fields in order, for logs and test failures:
  // Read { path: "/m/a.flac", message: "failed to parse Flac file" }.
  std::string debug_text() const;

  // Empty for UnsupportedCover and CoverTooLarge.
  const std::filesystem::path& path() const { return path_; }
  // The message of Read and Write; empty otherwise.
  const std::string& detail() const { return detail_; }
  // The field of Verify and of a too_long Write; empty otherwise.
  const std::string& field() const { return field_; }
  // The limit in characters of a too_long Write; 0 otherwise.
  std::size_t limit() const { return limit_; }
  // The system error of Replace and Io; empty otherwise.
  const std::error_code& source() const { return source_; }

 private:
  explicit TagError(TagErrorKind kind) : kind_(kind) {}
  TagErrorKind kind_;
  std::filesystem::path path_;
  std::string detail_;
  std::string field_;
  std::size_t limit_ = 0;
  std::error_code source_;
};

template <class T> using TagResult = tl::expected<T, TagError>;

} // namespace tembro_library::tags
