#include <tembro/platform/default_player.hpp>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include <base/thread.hpp>
#include <base/xdg.hpp>
#include <tembro/platform/desktop_entry.hpp>

extern char** environ;

namespace tembro::platform::default_player {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find(separator, from), text.size());
    if (end > from) parts.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

std::vector<std::filesystem::path> folder_list(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::vector<std::filesystem::path> folders;
  for (const std::string& part : split(value && *value ? value : fallback, ':')) {
    if (std::filesystem::path(part).is_absolute()) folders.emplace_back(part);
  }
  return folders;
}

std::filesystem::path home_folder(const char* variable, std::string_view below_home) {
  if (const char* value = std::getenv(variable);
      value && std::filesystem::path(value).is_absolute())
    return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / below_home;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The program an entry's Exec line starts (its first argument, unquoted), or none.
std::optional<std::string> exec_program(const std::string& entry_text) {
  bool in_main_group = false;
  std::istringstream lines(entry_text);
  for (std::string line; std::getline(lines, line);) {
    line = trim(line);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || !line.starts_with("Exec")) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || trim(line.substr(4, equals - 4)) != "") continue;
    std::string value = trim(line.substr(equals + 1));
    // The string-level escapes first, then the argument quoting.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
        unescaped += '\\';
        ++i;
      } else {
        unescaped += value[i];
      }
    }
    std::string program;
    if (!unescaped.empty() && unescaped[0] == '"') {
      for (std::size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
        program += unescaped[i];
      }
    } else {
      program = unescaped.substr(0, unescaped.find_first_of(" \t"));
    }
    return program;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> on_search_path(const DesktopEnvironment& env,
                                                    const std::string& program) {
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  for (const std::filesystem::path& folder : env.search_path) {
    const std::filesystem::path candidate = folder / program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111))
      return candidate;
  }
  return std::nullopt;
}

// Two names of one executable file: the same file on disk, not two look-alike paths.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

DesktopEnvironment DesktopEnvironment::from_process() {
  DesktopEnvironment env;
  env.config_home = home_folder("XDG_CONFIG_HOME", ".config");
  env.config_dirs = folder_list("XDG_CONFIG_DIRS", "/etc/xdg");
  env.data_home = base::xdg::data_home().value_or(home_folder("XDG_DATA_HOME", ".local/share"));
  env.data_dirs = folder_list("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
    for (std::string name : split(desktops, ':')) {
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      env.desktops.push_back(name);
    }
  }
  env.search_path = folder_list("PATH", "/usr/local/bin:/usr/bin:/bin");
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) env.executable = exe;
  return env;
}

std::vector<std::filesystem::path> mimeapps_files(const DesktopEnvironment& env) {
  std::vector<std::filesystem::path> files;
  auto add_folder = [&](const std::filesystem::path& folder) {
    for (const std::string& desktop : env.desktops)
      files.push_back(folder / (desktop + "-mimeapps.list"));
    files.push_back(folder / "mimeapps.list");
  };
  add_folder(env.config_home);
  for (const std::filesystem::path& folder : env.config_dirs)
    add_folder(folder);
  add_folder(env.data_home / "applications");
  for (const std::filesystem::path& folder : env.data_dirs)
    add_folder(folder / "applications");
  return files;
}

std::vector<std::string> listed_defaults(const std::string& text, const std::string& mime_type) {
  std::vector<std::string> listed;
  bool in_defaults = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[')) {
      in_defaults = line == "[Default Applications]";
      continue;
    }
    if (!in_defaults) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || trim(line.substr(0, equals)) != mime_type) continue;
    for (const std::string& id : split(line.substr(equals + 1), ';')) {
      const std::string entry = trim(id);
      if (!entry.empty()) listed.push_back(entry);
    }
  }
  return listed;
}

std::optional<std::filesystem::path> find_entry(const DesktopEnvironment& env,
                                                const std::string& desktop_id) {
  // An id names no folders of its own: refuse one that tries to.
  if (desktop_id.empty() || desktop_id.find('/') != std::string::npos ||
      desktop_id.starts_with('.'))
    return std::nullopt;
  std::vector<std::filesystem::path> folders{env.data_home / "applications"};
  for (const std::filesystem::path& data : env.data_dirs)
    folders.push_back(data / "applications");
  for (const std::filesystem::path& folder : folders) {
    if (names_regular_file(folder / desktop_id)) return folder / desktop_id;
  }
  return std::nullopt;
}

std::optional<std::string> default_entry(const DesktopEnvironment& env,
                                         const std::string& mime_type) {
  for (const std::filesystem::path& file : mimeapps_files(env)) {
    std::optional<std::string> text = read_text(file);
    if (!text) continue;
    for (const std::string& id : listed_defaults(*text, mime_type)) {
      if (find_entry(env, id)) return id;
    }
  }
  return std::nullopt;
}

DefaultPlayerStatus check_default(const DesktopEnvironment& env) {
  const std::string ours(desktop_entry::kDesktopId);
  if (!find_entry(env, ours)) return DefaultPlayerStatus::NotInstalled;
  if (!env.executable) return DefaultPlayerStatus::Unknown;
  const std::optional<std::string> chosen = default_entry(env, "audio/mpeg");
  if (!chosen || *chosen != ours) return DefaultPlayerStatus::NotDefault;
  std::optional<std::string> text = read_text(*find_entry(env, ours));
  std::optional<std::string> program = text ? exec_program(*text) : std::nullopt;
  std::optional<std::filesystem::path> started =
      program ? on_search_path(env, *program) : std::nullopt;
  return started && same_file(*started, *env.executable) ? DefaultPlayerStatus::IsDefault
                                                         : DefaultPlayerStatus::NotDefault;
}

Launcher spawn_launcher() {
  return [](const std::vector<std::string>& args) -> tl::expected<void, std::string> {
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int failed = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        failed != 0)
      return tl::unexpected(fmt::format("{}: {}", args[0], std::strerror(failed)));
    // The settings tool runs on its own; a small thread reaps it when it ends.
    auto reaper =
        base::spawn_thread({"default-apps", "default-apps"}, [pid] { ::waitpid(pid, nullptr, 0); });
    if (reaper) reaper->detach();
    return {};
  };
}

std::optional<std::vector<std::string>> default_apps_command(const DesktopEnvironment& env) {
  struct Known {
    const char* desktop;
    std::vector<std::string> command;
  };
  const Known known[] = {
      {"gnome", {"gnome-control-center", "default-apps"}},
      {"unity", {"gnome-control-center", "default-apps"}},
      {"kde", {"systemsettings", "kcm_componentchooser"}},
      {"xfce", {"xfce4-mime-settings"}},
      {"lxqt", {"lxqt-config-file-associations"}},
      {"mate", {"mate-default-applications-properties"}},
  };
  for (const std::string& desktop : env.desktops) {
    for (const Known& k : known) {
      if (desktop == k.desktop && on_search_path(env, k.command[0])) return k.command;
    }
  }
  return std::nullopt;
}

tl::expected<void, std::string> open_default_apps(const DesktopEnvironment& env,
                                                  const Launcher& launch) {
  std::optional<std::vector<std::string>> command = default_apps_command(env);
  if (!command)
    return tl::unexpected(
        std::string("the default-applications settings are not available on this desktop"));
  return launch(*command);
}

namespace sys {

DefaultPlayerStatus check_default() {
  return default_player::check_default(DesktopEnvironment::from_process());
}

tl::expected<void, std::string> open_default_apps() {
  return default_player::open_default_apps(DesktopEnvironment::from_process(), spawn_launcher());
}

} // namespace sys

} // namespace tembro::platform::default_player
