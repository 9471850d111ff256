// Whether this program is the desktop's default player for MP3 files, and the desktop's
// own page for choosing default applications.
//
// The program cannot make itself the default; it only asks, and opens that page. "Installed"
// means the desktop knows the program: its entry "tembrox.desktop" is in an applications
// folder of the XDG data folders. The default for audio/mpeg is read from the mimeapps.list
// files in the order the XDG MIME applications rules give them; the first listed entry that
// is installed is the default. It is this program when that entry is ours and its Exec line
// starts this very executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace tembro::platform::default_player {

enum class DefaultPlayerStatus : std::uint8_t {
  IsDefault = 0,
  NotDefault = 1,
  NotInstalled = 2,
  Unknown = 3
};

// The folders and settings the answer depends on.
struct DesktopEnvironment {
  std::filesystem::path config_home;              // $XDG_CONFIG_HOME, default ~/.config
  std::vector<std::filesystem::path> config_dirs; // $XDG_CONFIG_DIRS, default /etc/xdg
  std::filesystem::path data_home;                // $XDG_DATA_HOME, default ~/.local/share
  std::vector<std::filesystem::path>
      data_dirs;                     // $XDG_DATA_DIRS, default /usr/local/share:/usr/share
  std::vector<std::string> desktops; // $XDG_CURRENT_DESKTOP, lower-cased, in order
  std::vector<std::filesystem::path> search_path; // $PATH
  // This process's executable; none when it cannot be read.
  std::optional<std::filesystem::path> executable;

  static DesktopEnvironment from_process();
};

// The mimeapps.list files in the order they are consulted.
std::vector<std::filesystem::path> mimeapps_files(const DesktopEnvironment& env);

// The desktop entries listed for `mime_type` under [Default Applications] in one file's
// text, in order.
std::vector<std::string> listed_defaults(const std::string& text, const std::string& mime_type);

// Where the installed entry with this id is, if any.
std::optional<std::filesystem::path> find_entry(const DesktopEnvironment& env,
                                                const std::string& desktop_id);

// The default entry for `mime_type`: the first listed one that is installed.
std::optional<std::string> default_entry(const DesktopEnvironment& env,
                                         const std::string& mime_type);

DefaultPlayerStatus check_default(const DesktopEnvironment& env);

// Starts a program (the first argument found on the search path) without waiting for it.
using Launcher =
    std::function<tl::expected<void, std::string>(const std::vector<std::string>& args)>;
Launcher spawn_launcher();

// The default-applications settings of the current desktop, as a command line; none for
// a desktop we do not know, or whose tool is not installed.
std::optional<std::vector<std::string>> default_apps_command(const DesktopEnvironment& env);

[[nodiscard]] tl::expected<void, std::string> open_default_apps(const DesktopEnvironment& env,
                                                                const Launcher& launch);

namespace sys {
// What the settings panel calls: the process's own environment.
DefaultPlayerStatus check_default();
[[nodiscard]] tl::expected<void, std::string> open_default_apps();
} // namespace sys

} // namespace tembro::platform::default_player
