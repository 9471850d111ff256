/*
 * Shows the desktop's path prompt for a single file or folder and turns a closing app or a prompt
 * error into an empty result.
 */
#include <tembro/library_ctl/prompt_picker.hpp>

#include <tembro_core/logging/log.hpp>
#include <ui/path_prompt.hpp>

namespace tembro::library_ctl {

ui::Task<std::optional<std::filesystem::path>> PromptPicker::pick(bool files, ui::AsyncApp cx) {
  const ui::PathPromptOptions options{
      .files = files, .directories = !files, .multiple = false, .prompt = std::nullopt};
  // The update only starts the prompt; the answer is awaited after it has returned.
  auto asked = cx.update([&](ui::App& app) { return ui::prompt_for_paths(app, options); });
  if (!asked) co_return std::nullopt; // the app is going away
  ui::PromptedPaths answer = co_await std::move(*asked);
  if (!answer) {
    if (answer.error().kind() == ui::ErrorKind::NoFileChooser)
      TEMBRO_LOG_WARN(kLogTarget, "library ctl: no file chooser is available");
    co_return std::nullopt;
  }
  co_return first_chosen(std::move(*answer));
}

} // namespace tembro::library_ctl
