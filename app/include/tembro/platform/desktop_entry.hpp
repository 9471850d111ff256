// The program's desktop entry: how the desktop lists and starts it, and its one action,
// the picture-in-picture window (the desktop's counterpart of a jump-list task).
//
// The entry "tembrox.desktop" is written to $XDG_DATA_HOME/applications with the texts of
// the current language, and written again whenever the language changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace tembro::platform::desktop_entry {

inline constexpr const char* kLogTarget = "tembro::platform::desktop_entry";
inline constexpr std::string_view kDesktopId = "tembrox.desktop";
// The window-system id of the program's windows, which the entry's StartupWMClass names.
inline constexpr std::string_view kWindowClass = "tembrox";
// The audio types the program opens.
inline constexpr std::string_view kMimeTypes =
    "audio/mpeg;audio/flac;audio/x-flac;audio/wav;audio/x-wav;audio/mp4;audio/x-m4a;audio/ogg;";

// One argument of an Exec line, quoted when it holds a reserved character.
std::string exec_argument(std::string_view arg);

// The entry's text for the program at `executable`, with the given names.
std::string entry_text(const std::filesystem::path& executable, std::string_view name,
                       std::string_view pip_action_name);

// Where the entry is written: $XDG_DATA_HOME/applications/tembrox.desktop.
std::optional<std::filesystem::path> entry_path();

// Writes the entry (atomically) for this process's executable with the catalogue texts of
// the current language; the path written, or the reason it could not be.
[[nodiscard]] tl::expected<std::filesystem::path, std::string>
install(std::optional<std::filesystem::path> target = std::nullopt);

} // namespace tembro::platform::desktop_entry
