// Where the program keeps its files, and how two path texts are compared.
//
// The path key decides which library rows match a file, so every module that compares
// paths goes through path_key and is_under. On Linux the key keeps case and backslashes:
// "Song.mp3" and "song.mp3" are two files here, and a folded key would merge them.
//
// The folder functions never create a folder; the code that writes a file creates what
// it needs. Everything here is a free function without shared state, safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace tembro_core::paths {

// A folder the system could not tell us.
class FolderError {
 public:
  // "OS did not report a {which}", with which being "data dir" or "cache dir".
  static FolderError not_reported(std::string_view which);

  std::errc kind() const { return kind_; } // always no_such_file_or_directory
  const std::string& message() const { return message_; }

 private:
  FolderError(std::errc kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  std::errc kind_;
  std::string message_;
};

template <class T> using FolderResult = tl::expected<T, FolderError>;

inline constexpr std::string_view kAppFolder = "Tembro X";
inline constexpr std::string_view kCoversFolder = "covers";
inline constexpr std::string_view kLibraryDbFile = "library.db";
inline constexpr std::string_view kSessionFile = "session.json";
inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kLegacyFolder = "com.halvik.tembrox";
inline constexpr std::string_view kLegacyDbFile = "tembrox.db";
inline constexpr std::string_view kLogsFolder = "logs";

// The extensions the library accepts, in this order.
inline constexpr std::string_view kAudioExtensions[] = {"mp3", "flac", "wav", "m4a", "m4r", "ogg"};

// The user's data folder (XDG data home) joined with "Tembro X".
[[nodiscard]] FolderResult<std::filesystem::path> data_dir();
// The user's cache folder (XDG cache home) joined with "Tembro X".
[[nodiscard]] FolderResult<std::filesystem::path> cache_dir();
[[nodiscard]] FolderResult<std::filesystem::path> covers_dir();
[[nodiscard]] FolderResult<std::filesystem::path> library_db_path();
[[nodiscard]] FolderResult<std::filesystem::path> session_path();
[[nodiscard]] FolderResult<std::filesystem::path> settings_path();
// The earlier version's database: XDG data home / "com.halvik.tembrox" / "tembrox.db".
// Fails as data_dir does.
[[nodiscard]] FolderResult<std::filesystem::path> legacy_db_path();

// True for one of the six audio extensions, ASCII case-insensitively. The extension is
// given without its dot.
bool is_audio_extension(std::string_view extension);

// The path as UTF-8 text; ill-formed bytes become U+FFFD. This is how paths are stored
// and compared.
std::string path_text(const std::filesystem::path& path);

// The comparison key of a path text: trailing "/" removed, unless the text is made only
// of slashes (or is empty), which stays whole. Case and backslashes are kept. Keys
// compare byte for byte.
std::string path_key(std::string_view path);

// True when path is root itself or lies below it, by path keys.
bool is_under(std::string_view path, std::string_view root);

// is_under for two platform paths, each turned into its path text first.
bool is_under_text(const std::filesystem::path& path, const std::filesystem::path& root);

} // namespace tembro_core::paths
