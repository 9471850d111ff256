#include <ui/path_prompt.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ui/app.hpp>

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
          (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_variable.remove_prefix(colon + 1);
  }
}

PromptedPaths run_zenity(const std::filesystem::path& zenity, const PathPromptOptions& options) {
  std::vector<std::string> args = {zenity.string(), "--file-selection"};
  if (options.directories && !options.files) args.emplace_back("--directory");
  if (options.multiple) {
    args.emplace_back("--multiple");
    args.emplace_back("--separator=\n");
  }
  if (options.prompt) args.push_back("--title=" + *options.prompt);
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
  for (;;) {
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
  if (!WIFEXITED(status))
    return tl::unexpected(Error::platform("zenity: ended by signal " + std::to_string(WTERMSIG(status))));
  // zenity answers 1 when the user cancelled or closed the dialog.
  if (WEXITSTATUS(status) == 1) return std::optional<std::vector<std::filesystem::path>>();
  if (WEXITSTATUS(status) != 0)
    return tl::unexpected(Error::platform("zenity: exit status " + std::to_string(WEXITSTATUS(status))));
  std::vector<std::filesystem::path> paths;
  std::string_view rest = answer;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (!line.empty()) paths.emplace_back(std::string(line));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>();
  if (!options.multiple) paths.resize(1);
  return std::optional<std::vector<std::filesystem::path>>(std::move(paths));
}

} // namespace detail

namespace {
Task<PromptedPaths> ready(PromptedPaths result) {
  co_return result;
}
} // namespace

// Not a coroutine itself: the options move into the background closure from a plain
// function frame.
Task<PromptedPaths> prompt_for_paths(App& app, PathPromptOptions options) {
  const char* path = std::getenv("PATH");
  std::optional<std::filesystem::path> zenity =
      detail::find_executable("zenity", path ? std::string_view(path) : std::string_view());
  if (!zenity) return ready(tl::unexpected(Error::no_file_chooser()));
  return app.background().spawn([zenity = std::move(*zenity), options = std::move(options)] {
    return detail::run_zenity(zenity, options);
  });
}

} // namespace ui
