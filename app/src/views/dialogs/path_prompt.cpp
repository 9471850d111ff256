// The program's own path prompt: completion, checks, the dialog and its installation.
#include <tembro/views/dialogs/path_prompt.hpp>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/ui.hpp>

namespace tembro::views::dialogs::path_prompt {

namespace fs = std::filesystem;
namespace i18n = tembro_core::i18n;
using kelvane::field::input::TextField;

namespace {

// Log lines from this dialog carry this target, so they can be filtered apart from those of other
// views.
constexpr std::string_view kLogTarget = "tembro::views::path_prompt";

// An unset HOME and an empty one both give "/", so the callers below get a non-empty folder in
// either case.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) : std::string("/");
}

// The text the field starts with: the home folder, ready for a name.
std::string start_text() {
  std::string home = home_folder();
  // HOME "/home/me" becomes "/home/me/", while "/" stays as it is. The closing slash matters to
  // complete(): with it the folder's contents are listed, without it "me" would be matched as a
  // prefix inside "/home".
  if (home.empty() || home.back() != '/') home.push_back('/');
  return home;
}

// Turns the reply channel into the task an asker awaits. The receiver is taken by value, so the
// coroutine owns it while it is suspended and the caller's copy may go out of scope.
ui::Task<ui::PromptedPaths> await_answer(base::oneshot::Receiver<ui::PromptedPaths> reply) {
  std::optional<ui::PromptedPaths> answer = co_await ui::recv(std::move(reply));
  // The dialog went away with the window: nothing was chosen.
  if (!answer) co_return std::optional<std::vector<fs::path>>();
  // Paths, a cancel and an error pass through unchanged. Only a channel that closed without an
  // answer is turned into a cancel above.
  co_return std::move(*answer);
}

} // namespace

// Replaces the tilde only when it stands alone or before a slash: with HOME "/home/me", "~/music"
// gives "/home/me/music". A text such as "~other/x" is kept literally, and a relative path stays
// relative to the process's working folder.
fs::path expand(std::string_view typed) {
  if (typed == "~") return fs::path(home_folder());
  // Both characters of "~/" are dropped. If the slash stayed, the right side would be an absolute
  // path, and joining an absolute path discards the left side, here the home folder.
  if (typed.starts_with("~/")) return fs::path(home_folder()) / typed.substr(2);
  return fs::path(typed);
}

// Splits the typed text at its last slash: the left part is the folder to list, the right part the
// prefix its names must have. For "~/mus" the folder is "~/" and the prefix "mus". The matches are
// then filtered, sorted and cut to the limit.
Completion complete(std::string_view typed, bool folders_only, std::size_t limit) {
  Completion out;
  const std::size_t slash = typed.rfind('/');
  // Without a slash there is no folder part to list, so a bare "mus" offers nothing.
  if (slash == std::string_view::npos) return out;
  // Kept as typed, tilde included and slash at the end, because choose_completion() puts this text
  // and a name together as the field's new value. Only the listing below uses the expanded form.
  out.folder = std::string(typed.substr(0, slash + 1));
  const std::string_view rest = typed.substr(slash + 1);
  std::error_code ec;
  // A folder that cannot be listed is normal while its name is half typed, so the error goes into
  // ec and the result simply has no names instead of an exception.
  fs::directory_iterator it(expand(out.folder), fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(rest)) continue;
    // Hidden names are offered only once the prefix itself begins with a dot: "~/" leaves out
    // ".config", "~/." shows it.
    if (name.starts_with('.') && !rest.starts_with('.')) continue;
    std::error_code kind_ec;
    // Links are followed, so a link to a folder counts as a folder. When the kind cannot be read
    // the answer is false and the entry is treated as a file.
    const bool folder = entry.is_directory(kind_ec);
    if (folders_only && !folder) continue;
    // With the slash in the name, choosing "Music/" leaves a text that ends in a slash, and the
    // next completion lists what is inside that folder.
    if (folder) name.push_back('/');
    out.names.push_back(std::move(name));
  }
  // Sorting comes before the cut: a directory listing has no set order, so cutting first would
  // keep an arbitrary choice of names.
  std::sort(out.names.begin(), out.names.end());
  if (out.names.size() > limit) out.names.resize(limit);
  return out;
}

// Runs from the broadest question to the narrowest, and the first one that fails decides the
// message. Links are followed. A status that cannot be read, for example below a folder without
// search permission, counts as Missing too.
PathProblem check(const fs::path& path, bool folder) {
  if (path.empty()) return PathProblem::Empty;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return PathProblem::Missing;
  const bool is_folder = fs::is_directory(status);
  if (folder && !is_folder) return PathProblem::NotAFolder;
  if (!folder && is_folder) return PathProblem::NotAFile;
  // A folder is read by listing it: it needs search as well as read permission.
  const int mode = folder ? (R_OK | X_OK) : R_OK;
  // AT_EACCESS asks with the effective user and group, which are the ones that count when the file
  // is opened; without it the real ids would be used.
  if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return PathProblem::Unreadable;
  return PathProblem::None;
}

// The path is shown as submit() expanded it, so a message about "~/x" names the full path under
// the home folder.
std::string problem_text(PathProblem problem, const fs::path& path) {
  const std::string shown = path.string();
  switch (problem) {
  case PathProblem::None:
    return {};
  case PathProblem::Empty:
    return std::string(i18n::t("platform.path_prompt.empty"));
  case PathProblem::Missing:
    return i18n::t_with("platform.path_prompt.not_found", {{"path", shown}});
  case PathProblem::NotAFolder:
    return i18n::t_with("platform.path_prompt.not_a_folder", {{"path", shown}});
  case PathProblem::NotAFile:
    return i18n::t_with("platform.path_prompt.not_a_file", {{"path", shown}});
  case PathProblem::Unreadable:
    return i18n::t_with("platform.path_prompt.unreadable", {{"path", shown}});
  }
  // Reached only for a value outside the enumerators, as each case above returns.
  return {};
}

// Builds the dialog inside new_entity so that its weak handle can be given to the field's
// callbacks before the dialog object is finished. The handle is weak because the dialog owns the
// field: a strong one would make the two keep each other alive.
ui::Entity<PathPromptDialog> PathPromptDialog::create(ui::Window& window, ui::App& app) {
  return app.new_entity<PathPromptDialog>([&](Cx& cx) {
    ui::WeakEntity<PathPromptDialog> self = cx.weak_entity();
    PathPromptDialog dialog;
    dialog.dialog_ = kelvane::overlay::dialog::DialogState::create(app);
    dialog.field_.emplace(app.new_entity<TextField>([&](ui::Context<TextField>& fcx) {
      return TextField::create("path-prompt-field", window, fcx)
          .label(i18n::t("platform.path_prompt.label"))
          .on_change(kelvane::field::text_callback(
              [self](const ui::SharedString& text, ui::Window&, ui::App& a) {
                (void)self.update(a, [&](PathPromptDialog& d, Cx& dcx) { d.on_typed(text.view(), dcx); });
              }))
          .on_submit(kelvane::field::text_callback(
              [self](const ui::SharedString&, ui::Window& w, ui::App& a) {
                // The field is reporting Enter from its own update; a refusal writes its
                // message into it, so the check runs after.
                a.defer([self, window = w.handle()](ui::App& app) {
                  (void)window.update(app, [&](ui::Window& win, ui::App& wa) {
                    (void)self.update(wa, [&](PathPromptDialog& d, Cx& dcx) { d.submit(win, dcx); });
                  });
                });
              }));
    }));
    return dialog;
  });
}

// Starts a question and hands back the end on which its answer arrives. The sending end stays in
// pending_, and a filled pending_ is what marks a question as open for submit(), answer() and
// render().
base::oneshot::Receiver<ui::PromptedPaths>
PathPromptDialog::ask(ui::PathPromptOptions options, ui::Window& window, Cx& cx) {
  answer(std::optional<std::vector<fs::path>>()); // an earlier question ends as a cancel
  auto [sender, receiver] = base::oneshot::channel<ui::PromptedPaths>();
  pending_.emplace(std::move(sender));
  // Stored before on_typed() runs below, since that reads the options to decide whether files are
  // offered.
  options_ = std::move(options);
  const std::string start = start_text();
  field_->update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_value(start, window, fcx);
    f.set_error(std::nullopt, fcx);
  });
  // Fills the completions for the start text, so the home folder's contents are listed before
  // anything is typed.
  on_typed(start, cx);
  // When an earlier question left the dialog open, it is reused for the new one and not opened a
  // second time.
  if (!dialog_->is_open()) dialog_->on_open(window, cx.app());
  TextField::focus(*field_, window, cx.app());
  cx.notify();
  // The move has to be written out: a name from a structured binding is not moved implicitly on
  // return.
  return std::move(receiver);
}

bool PathPromptDialog::has_message(const ui::App& app) const {
  return field_ && field_->read(app).error().has_value();
}

// Each way a question ends comes through here. Without an open question it does nothing, so a
// second call, such as the cancel in render() after a submit, sends no second answer.
void PathPromptDialog::answer(ui::PromptedPaths paths) {
  if (!pending_) return;
  // The asker may have given up already; a failed send is normal here.
  (void)pending_->send(std::move(paths));
  // Emptied after the send, which is what makes a later call return at the top.
  pending_.reset();
}

void PathPromptDialog::on_typed(std::string_view text, Cx& cx) {
  // Files are hidden only when folders alone were asked for; options that allow both list both.
  const bool folders_only = options_.directories && !options_.files;
  completion_ = complete(text, folders_only);
  // A name typed after an error is a new try: the old message no longer fits it. The
  // field may be reporting this very edit, so it is told after its update.
  cx.defer([](PathPromptDialog& d, Cx& dcx) {
    d.field_->update(dcx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
      if (f.error()) f.set_error(std::nullopt, fcx);
    });
  });
  cx.notify();
}

// Replaces the whole field text with the folder part and the chosen name: folder "~/" and name
// "Music/" give "~/Music/", whose contents are offered next.
void PathPromptDialog::choose_completion(std::size_t index, ui::Window& window, Cx& cx) {
  // The index was fixed when the row was drawn, and the list may have become shorter before the
  // click is handled.
  if (index >= completion_.names.size()) return;
  // Built as a string of its own, because on_typed() below replaces completion_ while the text is
  // still in use.
  const std::string text = completion_.folder + completion_.names[index];
  field_->update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_value(text, window, fcx);
  });
  on_typed(text, cx);
  // The field gets the focus back, so that typing can go on after the click.
  TextField::focus(*field_, window, cx.app());
}

// Serves Enter and the OK button alike. A refused path leaves the question open with the reason
// under the field; an accepted one is sent as a list with a single entry.
void PathPromptDialog::submit(ui::Window& window, Cx& cx) {
  // Enter is handled through a deferred call, and the question may have ended before that runs.
  if (!pending_) return;
  std::string typed = field_->read(cx.app()).text(cx.app()).str();
  const bool folder = options_.directories && !options_.files;
  fs::path path = expand(typed);
  // "/music/" and "/music" name the same folder.
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  const PathProblem problem = check(path, folder);
  if (problem != PathProblem::None) {
    field_->update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
      f.set_error(ui::SharedString(problem_text(problem, path)), fcx);
    });
    cx.notify();
    return;
  }
  // The answer goes out before the dialog closes. In the other order a closed dialog with an open
  // question would stand for a moment, which render() takes for a cancel.
  answer(std::optional<std::vector<fs::path>>(std::vector<fs::path>{path}));
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  cx.notify();
}

void PathPromptDialog::cancel(ui::Window& window, Cx& cx) {
  answer(std::optional<std::vector<fs::path>>());
  if (dialog_->is_open()) dialog_->on_close(window, cx.app());
  cx.notify();
}

ui::AnyElement PathPromptDialog::render(ui::Window& window, Cx& cx) {
  // Closed by Escape or a press outside: that is a cancel.
  if (pending_ && !dialog_->is_open()) answer(std::optional<std::vector<fs::path>>());
  ui::WeakEntity<PathPromptDialog> self = cx.weak_entity();
  // Makes a click handler out of a member function. It holds the weak handle, so a button does not
  // keep the dialog alive.
  auto on = [self](void (PathPromptDialog::*handler)(ui::Window&, Cx&)) {
    return [self, handler](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
      (void)self.update(app, [&](PathPromptDialog& d, Cx& dcx) { (d.*handler)(w, dcx); });
    };
  };
  const auto& colors = kelvane::theme::Theme::global(cx.app()).colors;
  ui::Div names = ui::div().id("path-prompt-completions").flex_col().min_h(ui::px(0));
  for (std::size_t i = 0; i < completion_.names.size(); ++i) {
    names.child(ui::div()
                    .id(ui::ElementId("path-prompt-completion", i))
                    .h(ui::px(28))
                    .flex_none()
                    .flex_row()
                    .items_center()
                    .p_x(ui::rems(0.5f))
                    .rounded(ui::px(6))
                    .cursor_pointer()
                    .hover(ui::style().bg(colors.on_surface.opacity(0.08f)))
                    .on_click([self, i](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                      (void)self.update(app, [&](PathPromptDialog& d, Cx& dcx) {
                        d.choose_completion(i, w, dcx);
                      });
                    })
                    .child(ui::div()
                               .flex_1()
                               .min_w(ui::px(0))
                               .truncate()
                               .child(ui::SharedString(completion_.names[i]))));
  }
  // Picks the fallback title; a prompt text given by the asker is used instead when there is one.
  const bool folder = options_.directories && !options_.files;
  return std::move(kelvane::overlay::dialog::Dialog("path-prompt", dialog_)
                       .title(ui::SharedString(options_.prompt.value_or(std::string(i18n::t(
                           folder ? "platform.path_prompt.title_folder"
                                  : "platform.path_prompt.title_file")))))
                       .width(440)
                       .child(ui::div()
                                  .flex_col()
                                  .gap(ui::rems(0.5f))
                                  .child(*field_)
                                  .child(std::move(names)))
                       .action(kelvane::button::Button("path-prompt-cancel", i18n::t("common.cancel"))
                                   .kind(kelvane::button::ButtonKind::Text)
                                   .on_click(on(&PathPromptDialog::cancel)))
                       .action(kelvane::button::Button("path-prompt-ok", i18n::t("common.ok"))
                                   .kind(kelvane::button::ButtonKind::Filled)
                                   .on_click(on(&PathPromptDialog::submit))))
      .render(window, cx.app());
}

// Creates the one dialog in the main window, gives it to the shell as a view, and only then
// publishes the callback that asks through it.
void install_path_prompt(ui::AnyWindowHandle main_window, ui::App& app) {
  auto installed = main_window.update(app, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<PathPromptDialog> dialog = PathPromptDialog::create(window, cx);
    ui::Entity<tembro::shell::Shell> shell = tembro::shell::ShellHandle::get(cx);
    shell.update(cx, [&](tembro::shell::Shell& s, tembro::shell::Shell::Cx& scx) {
      s.install_view(tembro::shell::ShellSlot::PathPrompt, ui::AnyView(dialog), scx);
    });
    // The published callback holds a weak handle, so it does not itself keep the dialog alive.
    ui::WeakEntity<PathPromptDialog> weak = dialog.downgrade();
    auto ask = [weak, main_window](ui::App& a,
                                   ui::PathPromptOptions options) -> ui::Task<ui::PromptedPaths> {
      // Filled only when both the window update and the dialog update really ran. Still empty
      // afterwards means there was nobody to ask.
      std::optional<base::oneshot::Receiver<ui::PromptedPaths>> reply;
      (void)main_window.update(a, [&](ui::Window& w, ui::App& wa) {
        (void)weak.update(wa, [&](PathPromptDialog& d, PathPromptDialog::Cx& dcx) {
          reply.emplace(d.ask(std::move(options), w, dcx));
        });
      });
      if (!reply) {
        // Builds a channel that is answered with an error at once. The caller gets a task in this
        // case too, and await_answer() handles both cases the same way.
        auto [sender, receiver] = base::oneshot::channel<ui::PromptedPaths>();
        (void)sender.send(tl::unexpected(ui::Error::no_file_chooser()));
        reply.emplace(std::move(receiver));
      }
      return await_answer(std::move(*reply));
    };
    cx.set_global(ui::OwnPathPrompt{
        std::make_shared<std::function<ui::Task<ui::PromptedPaths>(ui::App&, ui::PathPromptOptions)>>(
            std::move(ask))});
  });
  if (!installed)
    TEMBRO_LOG_ERROR(kLogTarget, "cannot install the path prompt: {}", installed.error().full_text());
}

} // namespace tembro::views::dialogs::path_prompt
