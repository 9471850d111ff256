#include <ui/path_prompt.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <base/oneshot.hpp>
#include <base/thread.hpp>
#include <ui/app.hpp>

#include "log.hpp"

#include "platform/linux/file_portal.hpp"

extern char** environ;

namespace ui {

namespace detail {

std::optional<std::filesystem::path> find_executable(std::string_view name,
                                                     std::string_view path_variable) {
  while (true) {
    const std::size_t colon = path_variable.find(':');
    const std::string_view dir = path_variable.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      const auto status = std::filesystem::status(candidate, ec);
      if (!ec && std::filesystem::is_regular_file(status) &&
          (status.permissions() & std::filesystem::perms::owner_exec) !=
              std::filesystem::perms::none)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_variable.remove_prefix(colon + 1);
  }
}

namespace {

struct ZenityAnswer {
  int status = 0;
  std::string text; // what zenity printed, as it printed it
};

Result<ZenityAnswer> run_zenity_with(std::vector<std::string> args, int cancel_fd) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return tl::unexpected(Error::platform(std::string("zenity: pipe: ") + std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return tl::unexpected(Error::platform(std::string("zenity: ") + std::strerror(spawned)));
  }
  std::string answer;
  char buffer[4096];
  bool given_up = false;
  for (;;) {
    // The prompt given up ends the dialog: the fd becomes readable when it is cancelled.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    if (poll(fds, cancel_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (cancel_fd >= 0 && (fds[1].revents & POLLIN)) {
      given_up = true;
      kill(pid, SIGTERM);
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (given_up) return ZenityAnswer{1, {}};
  if (!WIFEXITED(status))
    return tl::unexpected(
        Error::platform("zenity: ended by signal " + std::to_string(WTERMSIG(status))));
  // zenity answers 1 when the user cancelled or closed the dialog.
  if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)
    return tl::unexpected(
        Error::platform("zenity: exit status " + std::to_string(WEXITSTATUS(status))));
  ZenityAnswer result{WEXITSTATUS(status), std::move(answer)};
  return result;
}

// One chosen path: everything zenity printed but its final line end, so that a name that
// holds a line break comes back whole.
std::string one_path(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Several chosen paths, one a line. zenity's paths are absolute, so a line that does not
// start with "/" is the rest of a name that holds a line break: such an answer is refused
// rather than read as other paths.
Result<std::vector<std::filesystem::path>> several_paths(std::string_view rest) {
  std::vector<std::filesystem::path> paths;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.front() != '/')
      return tl::unexpected(
          Error::platform("zenity: a chosen name holds a line break; choose that file on its own"));
    if (!line.empty()) paths.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return paths;
}

} // namespace

PromptedPaths run_zenity(const std::filesystem::path& zenity, const PathPromptOptions& options,
                         int cancel_fd) {
  std::vector<std::string> args = {zenity.string(), "--file-selection"};
  if (options.directories && !options.files) args.emplace_back("--directory");
  if (options.multiple) {
    args.emplace_back("--multiple");
    args.emplace_back("--separator=\n");
  }
  if (options.prompt) args.push_back("--title=" + *options.prompt);
  Result<ZenityAnswer> answer = run_zenity_with(std::move(args), cancel_fd);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  if (answer->status == 1) return std::optional<std::vector<std::filesystem::path>>();
  std::vector<std::filesystem::path> paths;
  if (options.multiple) {
    auto several = several_paths(answer->text);
    if (!several) return tl::unexpected(std::move(several.error()));
    paths = std::move(*several);
  } else if (std::string path = one_path(std::move(answer->text)); !path.empty()) {
    paths.emplace_back(std::move(path));
  }
  if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>();
  return std::optional<std::vector<std::filesystem::path>>(std::move(paths));
}

PromptedPath run_zenity_save(const std::filesystem::path& zenity,
                             const std::filesystem::path& directory, const std::string& name,
                             int cancel_fd) {
  // One argument each, never through a shell: the name may hold anything.
  Result<ZenityAnswer> answer = run_zenity_with(
      {zenity.string(), "--file-selection", "--save", "--filename=" + (directory / name).string()},
      cancel_fd);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  if (answer->status == 1) return std::optional<std::filesystem::path>();
  std::string path = one_path(std::move(answer->text));
  if (path.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(path));
}

} // namespace detail

namespace {

// The choosers there are, in the order they are asked.
struct Choosers {
  std::optional<std::string> bus; // the session bus, where a portal may answer
  std::optional<std::filesystem::path> zenity;
  bool any() const { return bus || zenity; }
};

Choosers find_choosers() {
  Choosers choosers;
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus) choosers.bus = bus;
  const char* path = std::getenv("PATH");
  choosers.zenity =
      detail::find_executable("zenity", path ? std::string_view(path) : std::string_view());
  return choosers;
}

// Which chooser answered prompts last; the log names it when it changes.
enum class Serving { None, Portal, Zenity, Own };
std::atomic<Serving> g_serving{Serving::None};

// Called from the chooser's thread too: the logger takes records from any thread.
void note_serving(Serving serving) {
  if (g_serving.exchange(serving) == serving) return;
  switch (serving) {
  case Serving::Portal:
    UI_LOG_INFO("path prompts: the desktop portal's file chooser serves them");
    break;
  case Serving::Zenity:
    UI_LOG_INFO("path prompts: no portal answered, zenity serves them");
    break;
  case Serving::Own:
    UI_LOG_INFO("path prompts: neither a portal nor zenity is there, the program's own prompt "
                "serves them");
    break;
  case Serving::None:
    break;
  }
}

template <class R> Task<R> ready(R result) {
  co_return result;
}

template <class R> Task<R> await_answer(base::oneshot::Receiver<R> reply) {
  std::optional<R> answer = co_await recv(std::move(reply));
  if (!answer)
    co_return tl::unexpected(Error::platform("the file chooser ended without an answer"));
  co_return std::move(*answer);
}

// Runs the chooser on a thread of its own: a dialog stays open as long as the person
// likes, and must hold neither one of the few shared workers nor the UI thread.
template <class R, class F> Task<R> on_own_thread(F ask) {
  auto [sender, receiver] = base::oneshot::channel<R>();
  auto thread = base::spawn_thread(
      {"ui-path-prompt", "ui-prompt"},
      [ask = std::move(ask), reply = std::move(sender)]() mutable { reply.send(ask()); });
  if (!thread)
    return ready<R>(tl::unexpected(
        Error::platform("cannot start the file chooser: " + thread.error().message())));
  // It owns all it uses and ends when the dialog closes, which dropping the prompt forces.
  thread->detach();
  return await_answer<R>(std::move(receiver));
}

// Awaits the chooser; when the prompt's task is dropped first, the chooser is told to go.
template <class R>
Task<R> until_dropped(Task<R> chooser, std::shared_ptr<detail::PromptCancel> cancel) {
  struct CancelOnExit {
    std::shared_ptr<detail::PromptCancel> cancel;
    ~CancelOnExit() { cancel->cancel(); }
  } guard{std::move(cancel)};
  co_return co_await std::move(chooser);
}

using OwnAsk = std::shared_ptr<std::function<Task<PromptedPaths>(App&, PathPromptOptions)>>;

Task<PromptedPaths> ask_own(OwnAsk own, App& app, PathPromptOptions options) {
  note_serving(Serving::Own);
  return (*own)(app, std::move(options));
}

// The chooser's answer, or, when it found no chooser after all (a bus with no portal on
// it, and no zenity), the own prompt's. The app outlives every task it runs.
Task<PromptedPaths> or_own(Task<PromptedPaths> chooser, OwnAsk own, App& app,
                           PathPromptOptions options) {
  PromptedPaths answer = co_await std::move(chooser);
  if (answer || answer.error().kind() != ErrorKind::NoFileChooser) co_return answer;
  Task<PromptedPaths> asked = ask_own(std::move(own), app, std::move(options));
  co_return co_await std::move(asked);
}

} // namespace

// Not coroutines themselves: the options move into the chooser's closure from a plain
// function frame.
Task<PromptedPaths> prompt_for_paths(App& app, PathPromptOptions options) {
  OwnAsk own;
  if (const auto* installed = app.try_global<OwnPathPrompt>(); installed && installed->ask)
    own = installed->ask;
  Choosers choosers = find_choosers();
  if (!choosers.any()) {
    if (own) return ask_own(std::move(own), app, std::move(options));
    return ready<PromptedPaths>(tl::unexpected(Error::no_file_chooser()));
  }
  const PathPromptOptions asked = options;
  auto cancel = std::make_shared<detail::PromptCancel>();
  Task<PromptedPaths> chooser = on_own_thread<PromptedPaths>(
      [choosers = std::move(choosers), options = std::move(options), cancel]() -> PromptedPaths {
        if (choosers.bus) {
          detail::PortalRequest request{detail::PortalRequest::Kind::Open, options, {}, {}};
          if (auto answer = detail::ask_portal(*choosers.bus, request, *cancel)) {
            note_serving(Serving::Portal);
            return std::move(*answer);
          }
        }
        // A prompt dropped before its turn shows no dialog.
        if (cancel->cancelled()) return std::optional<std::vector<std::filesystem::path>>();
        if (choosers.zenity) {
          note_serving(Serving::Zenity);
          return detail::run_zenity(*choosers.zenity, options, cancel->fd());
        }
        return tl::unexpected(Error::no_file_chooser());
      });
  Task<PromptedPaths> answered = until_dropped(std::move(chooser), std::move(cancel));
  if (!own) return answered;
  return or_own(std::move(answered), std::move(own), app, asked);
}

Task<PromptedPath> prompt_for_new_path(App&, std::filesystem::path directory, std::string name) {
  Choosers choosers = find_choosers();
  if (!choosers.any()) return ready<PromptedPath>(tl::unexpected(Error::no_file_chooser()));
  auto cancel = std::make_shared<detail::PromptCancel>();
  Task<PromptedPath> chooser =
      on_own_thread<PromptedPath>([choosers = std::move(choosers), directory = std::move(directory),
                                   name = std::move(name), cancel]() -> PromptedPath {
        if (choosers.bus) {
          detail::PortalRequest request{detail::PortalRequest::Kind::Save, {}, directory, name};
          if (auto answer = detail::ask_portal(*choosers.bus, request, *cancel)) {
            if (!*answer) return tl::unexpected(std::move(answer->error()));
            if (!**answer) return std::optional<std::filesystem::path>();
            return std::optional<std::filesystem::path>((**answer)->front());
          }
        }
        if (cancel->cancelled()) return std::optional<std::filesystem::path>();
        if (choosers.zenity)
          return detail::run_zenity_save(*choosers.zenity, directory, name, cancel->fd());
        return tl::unexpected(Error::no_file_chooser());
      });
  return until_dropped(std::move(chooser), std::move(cancel));
}

} // namespace ui
