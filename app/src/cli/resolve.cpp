/*
 * Turns given paths into absolute audio file paths, silently dropping those it cannot use.
 * resolve_audio_paths filters by extension, joins relative paths to the working directory and
 * passes each to rebuild, which works on the text alone, so symbolic links are not followed.
 */
#include <tembro/cli/resolve.hpp>

#include <string>
#include <string_view>

#include <base/utf8.hpp>
#include <tembro_core/paths/paths.hpp>

namespace tembro::cli {
namespace {

bool has_audio_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot is part of the name: ".mp3" is refused, while "a.mp3" goes on to the extension
  // check.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return base::utf8::is_valid(extension) && tembro_core::paths::is_audio_extension(extension);
}

std::filesystem::path rebuild(const std::filesystem::path& absolute) {
  std::vector<std::string> kept;
  for (const std::filesystem::path& part : absolute.relative_path()) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      // At the root there is nothing left to drop, so "/a/../../b" becomes "/b".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(text);
  }
  std::string out;
  for (const std::string& part : kept)
    out += "/" + part;
  return out.empty() ? std::filesystem::path("/") : std::filesystem::path(out);
}

} // namespace

std::vector<std::filesystem::path>
resolve_audio_paths(const std::vector<std::filesystem::path>& paths,
                    const std::filesystem::path& working_dir) {
  std::vector<std::filesystem::path> accepted;
  for (const std::filesystem::path& path : paths) {
    if (!has_audio_extension(path)) continue;
    if (path.native().find('\0') != std::string::npos) continue;
    std::filesystem::path absolute;
    if (path.is_absolute()) {
      absolute = path;
    } else if (working_dir.is_absolute()) {
      // A relative path needs an absolute working directory; without one it is dropped.
      absolute = working_dir / path;
    } else {
      continue;
    }
    accepted.push_back(rebuild(absolute));
  }
  return accepted;
}

} // namespace tembro::cli
