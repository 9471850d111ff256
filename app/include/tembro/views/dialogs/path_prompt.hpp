// The program's own path prompt: the last road to a folder or a file when the desktop has
// neither a file-chooser portal nor zenity. A dialog with one path field that starts at
// the home folder and lists the names that complete what is typed (folders, or folders
// and files), an error line under the field for a path that cannot be used, and OK and
// Cancel. It answers the framework's prompt_for_paths through the OwnPathPrompt global,
// like the other choosers, so the callers do not know which one served. UI thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <base/oneshot.hpp>
#include <kelvane/field/input.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/path_prompt.hpp>
#include <ui/window.hpp>

namespace tembro::views::dialogs::path_prompt {

// What the field's text completes to: the folder it names so far, and the names in that
// folder that start with the rest, sorted, folders ending in "/". Hidden names show only
// when the rest starts with a dot; at most `limit` names.
struct Completion {
  std::string folder; // as typed, up to and including its last "/"
  std::vector<std::string> names;
};
Completion complete(std::string_view typed, bool folders_only, std::size_t limit = 8);

// "~" and "~/…" name the home folder.
std::filesystem::path expand(std::string_view typed);

enum class PathProblem { None, Empty, Missing, NotAFolder, NotAFile, Unreadable };
// Whether the path can be the answer: it exists, is a folder (or a file), and can be read
// (a folder listed); asked of the kernel for this process, never read off mode bits.
PathProblem check(const std::filesystem::path& path, bool folder);
// The catalogue text for a problem, naming the path.
std::string problem_text(PathProblem problem, const std::filesystem::path& path);

class PathPromptDialog {
 public:
  using Cx = ui::Context<PathPromptDialog>;

  static ui::Entity<PathPromptDialog> create(ui::Window& window, ui::App& app);

  // Opens the dialog for one question. A question still open is answered as a cancel.
  base::oneshot::Receiver<ui::PromptedPaths> ask(ui::PathPromptOptions options, ui::Window& window,
                                                 Cx& cx);
  void submit(ui::Window& window, Cx& cx);
  void cancel(ui::Window& window, Cx& cx);
  void choose_completion(std::size_t index, ui::Window& window, Cx& cx);

  bool is_open() const { return dialog_ && dialog_->is_open(); }
  // Whether the field shows a message about the path typed.
  bool has_message(const ui::App& app) const;
  const Completion& completion() const { return completion_; }
  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  void answer(ui::PromptedPaths paths);
  void on_typed(std::string_view text, Cx& cx);

  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  std::optional<ui::Entity<kelvane::field::input::TextField>> field_;
  std::optional<base::oneshot::Sender<ui::PromptedPaths>> pending_;
  ui::PathPromptOptions options_;
  Completion completion_;
};

// Creates the dialog in the main window, places it in the shell's overlays and installs it
// as the framework's own path prompt.
void install_path_prompt(ui::AnyWindowHandle main_window, ui::App& app);

} // namespace tembro::views::dialogs::path_prompt
