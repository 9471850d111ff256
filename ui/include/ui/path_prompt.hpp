// ui/path_prompt.hpp: asking the user for files or folders to open.
//
// prompt_for_paths asks through `zenity --file-selection` when zenity is on PATH, run on
// the background executor without a shell, and fails with NoFileChooser when no chooser
// is available. It yields the chosen paths, or none when the user cancelled. A chooser
// that ends in any other way fails with a Platform error that says how.
#pragma once

#include <filesystem>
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

Task<PromptedPaths> prompt_for_paths(App& app, PathPromptOptions options);

namespace detail {
// The first executable `name` in the directories of `path_variable` (PATH's syntax).
std::optional<std::filesystem::path> find_executable(std::string_view name,
                                                     std::string_view path_variable);
// Runs zenity and reads its answer; blocks until it exits.
PromptedPaths run_zenity(const std::filesystem::path& zenity, const PathPromptOptions& options);
} // namespace detail

} // namespace ui
