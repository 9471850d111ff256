// The rules a new file name for a song must pass before anything on disk changes: a name
// only, never a folder, keeping the song's extension, and valid on every system the
// library may be shared with (so Windows' device names and characters are refused too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tembro_library::metadata_ops {

inline constexpr std::size_t kMaxFileNameBytes = 244;

enum class FileNameErrorKind : std::uint8_t {
  Empty,
  ContainsPath,
  ForbiddenCharacter,
  Reserved,
  TrailingDot,
  TooLong,
  ExtensionChanged,
};

class FileNameError {
 public:
  explicit FileNameError(FileNameErrorKind kind, char32_t character = 0)
      : kind_(kind), character_(character) {}
  FileNameErrorKind kind() const { return kind_; }
  // ForbiddenCharacter: the first offending character.
  char32_t character() const { return character_; }
  // "file name is empty", "file name contains the forbidden character ':'", ...
  std::string message() const;

  friend bool operator==(const FileNameError&, const FileNameError&) = default;

 private:
  FileNameErrorKind kind_;
  char32_t character_;
};

// The proposed name trimmed of white space when every rule passes; touches no file.
[[nodiscard]] tl::expected<std::string, FileNameError>
validate_file_name(std::string_view proposed, const std::filesystem::path& current);

} // namespace tembro_library::metadata_ops
