// ui/path_prompt.hpp: asking the user for files or folders to open, or for a file to save.
//
// A prompt asks the desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus that DBUS_SESSION_BUS_ADDRESS names); when no portal takes the request
// it runs `zenity --file-selection` from PATH, without a shell; with neither it asks the
// program's own prompt (OwnPathPrompt) when one is installed, and otherwise fails with
// NoFileChooser. The log says which of them serves, once, and again only when that
// changes. Each chooser runs on a thread of its own ("ui-path-prompt"). A prompt yields
// the chosen paths, or none when the user cancelled. A chooser that ends in any other way fails
// with a Platform error that says how. The portal answers with file URIs: only local file URIs
// become paths. Dropping the prompt's task closes the dialog that is still open (the portal's, or
// zenity).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ui/error.hpp>
#include <ui/task.hpp>

namespace ui {

class App;

struct PathPromptOptions {
  bool files = true, directories = false, multiple = false;
  std::optional<std::string> prompt; // the chooser's title
};

using PromptedPaths = Result<std::optional<std::vector<std::filesystem::path>>>;

using PromptedPath = Result<std::optional<std::filesystem::path>>;

// The program's own path prompt: the last road, for a desktop with neither a portal nor
// zenity. The framework draws no dialogs; the program installs one as this global. It
// answers like the others: the chosen paths, none for a cancel, or an error. Called on
// the main thread.
struct OwnPathPrompt {
  std::shared_ptr<std::function<Task<PromptedPaths>(App&, PathPromptOptions)>> ask;
};

Task<PromptedPaths> prompt_for_paths(App& app, PathPromptOptions options);
// A file to save, starting in `directory` with `name` suggested.
Task<PromptedPath> prompt_for_new_path(App& app, std::filesystem::path directory, std::string name);

namespace detail {
// The first executable `name` in the directories of `path_variable` (PATH's syntax).
std::optional<std::filesystem::path> find_executable(std::string_view name,
                                                     std::string_view path_variable);
// Runs zenity and reads its answer; blocks until it exits, or until `cancel_fd` (when
// given) becomes readable: then zenity is ended and the answer is a cancel.
PromptedPaths run_zenity(const std::filesystem::path& zenity, const PathPromptOptions& options,
                         int cancel_fd = -1);
PromptedPath run_zenity_save(const std::filesystem::path& zenity, const std::filesystem::path& directory,
                             const std::string& name, int cancel_fd = -1);
// The local path a file URI names ("file:///a%20b" is "/a b"); none for another scheme, a
// remote host, a bad escape or an escaped NUL or "/".
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);
} // namespace detail

} // namespace ui
