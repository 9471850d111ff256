/*
 * Builds the locations of the program's files and compares paths as text. The data and cache
 * folders come from the XDG base directories, and a missing base directory travels up as a
 * FolderError through the functions built on them. The comparison helpers work on keys without
 * trailing slashes and never touch the file system.
 */
#include <tembro_core/paths/paths.hpp>

#include <base/ascii.hpp>
#include <base/utf8.hpp>
#include <base/xdg.hpp>

#include <fmt/format.h>

namespace tembro_core::paths {
namespace {

constexpr std::string_view kDataDirName = "data dir";
constexpr std::string_view kCacheDirName = "cache dir";

FolderResult<std::filesystem::path> in_data_dir(std::string_view name) {
  auto dir = data_dir();
  // dir is a local about to go away, so its error can be moved out.
  if (!dir) return tl::unexpected(std::move(dir.error()));
  return *dir / name;
}

} // namespace

FolderError FolderError::not_reported(std::string_view which) {
  return FolderError(std::errc::no_such_file_or_directory,
                     fmt::format("OS did not report a {}", which));
}

FolderResult<std::filesystem::path> data_dir() {
  auto home = base::xdg::data_home();
  if (!home) return tl::unexpected(FolderError::not_reported(kDataDirName));
  return *home / kAppFolder;
}

FolderResult<std::filesystem::path> cache_dir() {
  auto home = base::xdg::cache_home();
  if (!home) return tl::unexpected(FolderError::not_reported(kCacheDirName));
  return *home / kAppFolder;
}

// Covers live under the cache folder, unlike the database, session and settings files, which live
// under the data folder.
FolderResult<std::filesystem::path> covers_dir() {
  auto dir = cache_dir();
  if (!dir) return tl::unexpected(std::move(dir.error()));
  return *dir / kCoversFolder;
}

FolderResult<std::filesystem::path> library_db_path() {
  return in_data_dir(kLibraryDbFile);
}

FolderResult<std::filesystem::path> session_path() {
  return in_data_dir(kSessionFile);
}

FolderResult<std::filesystem::path> settings_path() {
  return in_data_dir(kSettingsFile);
}

FolderResult<std::filesystem::path> legacy_db_path() {
  auto home = base::xdg::data_home();
  if (!home) return tl::unexpected(FolderError::not_reported(kDataDirName));
  // The legacy folder sits beside the current application folder, not inside it, so data_dir()
  // cannot be used here.
  return *home / kLegacyFolder / kLegacyDbFile;
}

// Compares the whole extension, ignoring ASCII case; it must be written in the same form as the
// entries of kAudioExtensions.
bool is_audio_extension(std::string_view extension) {
  for (std::string_view known : kAudioExtensions)
    if (base::ascii::iequals(extension, known)) return true;
  return false;
}

std::string path_text(const std::filesystem::path& path) {
  return base::utf8::to_valid(path.native());
}

std::string path_key(std::string_view path) {
  // Keep case and backslashes: on Linux both are part of a file's name, and two files
  // that differ only there must keep two keys.
  std::size_t end = path.find_last_not_of('/');
  // Nothing but slashes, or an empty text: kept as is, so that the root "/" does not become empty.
  // Otherwise "/music//" gives "/music".
  if (end == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, end + 1));
}

bool is_under(std::string_view path, std::string_view root) {
  std::string p = path_key(path);
  std::string r = path_key(root);
  if (p == r) return true;
  // The slash makes the match end at a folder boundary: "/music/rock" is under "/music", but
  // "/music2/rock" is not. The root "/" already ends in one and must not get a second.
  if (r.empty() || r.back() != '/') r += '/';
  return p.size() >= r.size() && std::string_view(p).substr(0, r.size()) == r;
}

bool is_under_text(const std::filesystem::path& path, const std::filesystem::path& root) {
  return is_under(path_text(path), path_text(root));
}

} // namespace tembro_core::paths
