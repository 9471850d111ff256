/*
 * Tells whether this program is the desktop's default audio player and opens the desktop's own
 * settings for changing that. DesktopEnvironment holds what is read from the process: desktop
 * names, search path and running executable. The check asks GIO about the installed entry and its
 * audio types, then compares the program the entry starts with the running one. The settings side
 * picks a command by desktop name and hands it to a Launcher. Environment and launcher are
 * parameters, and the functions in sys supply the real ones.
 */
#include <tembro/platform/default_player.hpp>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <base/thread.hpp>
#include <tembro/platform/desktop_entry.hpp>

extern char** environ;

namespace tembro::platform::default_player {
namespace {

// Empty parts are dropped, so "a::b" gives "a" and "b", and an empty text gives nothing. When no
// separator is left, end is clamped to the text's size and the next start lies past it, which ends
// the loop.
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

// An unset variable and an empty one both take the fallback. Relative entries are skipped, so a
// lookup does not depend on the working directory; the order is kept, as it decides which folder
// wins.
std::vector<std::filesystem::path> folder_list(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::vector<std::filesystem::path> folders;
  for (const std::string& part : split(value && *value ? value : fallback, ':')) {
    if (std::filesystem::path(part).is_absolute()) folders.emplace_back(part);
  }
  return folders;
}

// Drops the one reference the pointer owns, so GObjectPtr may only take objects whose reference
// was handed to the caller.
template <class T> struct GObjectFree {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

// Finds a program as a shell would: a name with a slash is returned unchecked, any other is looked
// up folder by folder. The first regular file with an execute bit for anyone wins; stat follows
// symbolic links, so a link to a program counts.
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

// Desktop names are lowered here because default_apps_command compares them with lower-case names.
// If the link to the running executable cannot be read, executable stays empty and check_default
// answers Unknown.
DesktopEnvironment DesktopEnvironment::from_process() {
  DesktopEnvironment env;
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

// Gives the desktop id of the type's default application, or nothing if there is none or it has no
// id.
std::optional<std::string> default_entry(const std::string& mime_type) {
  GObjectPtr<GAppInfo> chosen(g_app_info_get_default_for_type(mime_type.c_str(), FALSE));
  if (!chosen) return std::nullopt;
  const char* id = g_app_info_get_id(chosen.get());
  // The id belongs to the GAppInfo, so it is copied into a string before chosen lets go of it.
  return id ? std::optional<std::string>(id) : std::nullopt;
}

// IsDefault needs an installed entry, at least one audio type in it, our entry as the default for
// each of those types, and an Exec line that starts this very executable.
DefaultPlayerStatus check_default(const DesktopEnvironment& env) {
  // GIO reads the mimeapps lists and the applications folders of the XDG data and config
  // folders the way the desktop's own file managers do, desktop ids with "-" included.
  const std::string ours(desktop_entry::kDesktopId);
  GObjectPtr<GDesktopAppInfo> installed(g_desktop_app_info_new(ours.c_str()));
  if (!installed) return DefaultPlayerStatus::NotInstalled;
  if (!env.executable) return DefaultPlayerStatus::Unknown;
  // The default player is the default for every audio type our entry offers to open.
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(installed.get()));
  // Without this, an entry that lists no audio type would pass the loop with nothing checked.
  bool any_audio = false;
  for (; types && *types; ++types) {
    const std::string_view type(*types);
    if (!type.starts_with("audio/")) continue;
    any_audio = true;
    const std::optional<std::string> chosen = default_entry(std::string(type));
    if (!chosen || *chosen != ours) return DefaultPlayerStatus::NotDefault;
  }
  if (!any_audio) return DefaultPlayerStatus::NotDefault;
  // The program as the Exec line's first argument, unquoted: GIO's own executable is the
  // text up to the first space, which cuts a quoted path with a space in it.
  std::optional<std::string> program;
  // The string and the argument vector are both the caller's to free; program takes its own copy
  // of the first argument before that. A failed parse leaves argv null, which g_strfreev accepts.
  if (char* exec = g_desktop_app_info_get_string(installed.get(), "Exec")) {
    gint argc = 0;
    gchar** argv = nullptr;
    if (g_shell_parse_argv(exec, &argc, &argv, nullptr) && argc > 0) program = argv[0];
    g_strfreev(argv);
    g_free(exec);
  }
  // An entry with our id may start another copy of the program, which does not make the running
  // one the default.
  std::optional<std::filesystem::path> started =
      program && !program->empty() ? on_search_path(env, *program) : std::nullopt;
  return started && same_file(*started, *env.executable) ? DefaultPlayerStatus::IsDefault
                                                         : DefaultPlayerStatus::NotDefault;
}

// The returned launcher needs at least one argument, the program's name, and reports only a
// failure to start: how the program ends later is not passed on.
Launcher spawn_launcher() {
  return [](const std::vector<std::string>& args) -> tl::expected<void, std::string> {
    // The pointers borrow the strings in args, which outlive the spawn call; the list must end in
    // a null pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself and not through errno.
    if (const int failed = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        failed != 0)
      return tl::unexpected(fmt::format("{}: {}", args[0], std::strerror(failed)));
    // The settings tool runs on its own; a small thread reaps it when it ends.
    auto reaper =
        base::spawn_thread({"default-apps", "default-apps"}, [pid] { ::waitpid(pid, nullptr, 0); });
    // A reaper that could not be started does not fail the launch, as the tool is already running
    // by then.
    if (reaper) reaper->detach();
    return {};
  };
}

// Goes through the desktop's names in their given order and takes the first known one whose tool
// is installed. For "ubuntu:GNOME", "ubuntu" matches nothing and "gnome" gives
// gnome-control-center if it is on the search path.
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
