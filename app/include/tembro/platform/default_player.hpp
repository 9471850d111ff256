// Whether this program is the desktop's default player for MP3 files, and the desktop's
// own page for choosing default applications.
//
// The program cannot make itself the default; it only asks, and opens that page. GIO gives
// the answers the desktop itself acts on, from the XDG data and config folders of the
// process's environment. "Installed" means the desktop knows the program: GIO finds its
// entry "tembrox.desktop". It is the default player when GIO's default for every audio type
// the entry lists is that entry, and the entry's Exec line starts this very executable.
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

// The settings the answer depends on beside the XDG folders, which GIO reads itself.
struct DesktopEnvironment {
  std::vector<std::string> desktops; // $XDG_CURRENT_DESKTOP, lower-cased, in order
  std::vector<std::filesystem::path> search_path; // $PATH
  // This process's executable; none when it cannot be read.
  std::optional<std::filesystem::path> executable;

  static DesktopEnvironment from_process();
};

// The id of GIO's default application for `mime_type`, if any.
std::optional<std::string> default_entry(const std::string& mime_type);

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
