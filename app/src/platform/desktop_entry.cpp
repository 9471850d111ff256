/*
 * Builds the program's desktop entry and writes it to the user's applications folder. entry_text
 * fills in the running executable's path, the translated names and the types the program opens.
 * Values pass through up to two layers of escaping: exec_argument quotes a command's argument, and
 * entry_value then escapes the result as a desktop-entry string. install puts the text in place
 * and returns where it went, or a message that says which step failed.
 */
#include <tembro/platform/desktop_entry.hpp>

#include <fmt/format.h>

#include <base/file.hpp>
#include <base/xdg.hpp>
#include <tembro_core/i18n/translate.hpp>

#include <unistd.h>

namespace tembro::platform::desktop_entry {
namespace {

// The value of a desktop-entry key: backslashes, line ends and tabs escaped.
std::string entry_value(std::string_view text) {
  // The backslash has to be escaped too, or a name holding a backslash and an "n" would be read
  // back as a line end.
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

// Quotes one argument for an Exec line, only if it needs it. "/opt/my app" gets double quotes,
// "/opt/100%" becomes "/opt/100%%" in quotes, and an empty argument becomes a bare pair of quotes
// so that it still counts as one.
std::string exec_argument(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=%";
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos)
    return std::string(arg);
  std::string quoted = "\"";
  for (const char c : arg) {
    // These four keep a special meaning inside double quotes, so each gets a backslash; the other
    // reserved characters are covered by the quotes alone.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A literal percent sign is written twice, or it would read as a field code.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string entry_text(const std::filesystem::path& executable, std::string_view name,
                       std::string_view pip_action_name) {
  // Quoted here and escaped again by entry_value below, as a reader undoes the two layers in turn:
  // /a$b is quoted as "/a\$b" and stands in the file as "/a\\$b". TryExec is a plain path and not
  // a command line, so it gets only the string escape.
  const std::string exec = exec_argument(executable.string());
  return fmt::format("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Version=1.4\n"
                     "Name={name}\n"
                     "Exec={exec} %F\n"
                     "TryExec={try_exec}\n"
                     "Icon=tembrox\n"
                     "Terminal=false\n"
                     "Categories=AudioVideo;Audio;Player;\n"
                     "MimeType={mime}\n"
                     "StartupWMClass={wm_class}\n"
                     "Actions=pip;\n"
                     "\n"
                     "[Desktop Action pip]\n"
                     "Name={pip}\n"
                     "Exec={exec} --dock-action 0\n",
                     fmt::arg("name", entry_value(name)), fmt::arg("exec", entry_value(exec)),
                     fmt::arg("try_exec", entry_value(executable.string())),
                     fmt::arg("mime", kMimeTypes), fmt::arg("wm_class", kWindowClass),
                     fmt::arg("pip", entry_value(pip_action_name)));
}

// Empty when there is no data folder to be found, which install reports as an error.
std::optional<std::filesystem::path> entry_path() {
  std::optional<std::filesystem::path> data = base::xdg::data_home();
  if (!data) return std::nullopt;
  return *data / "applications" / kDesktopId;
}

// Writes the entry to target, or to the user's applications folder when none is given.
tl::expected<std::filesystem::path, std::string>
install(std::optional<std::filesystem::path> target) {
  if (!target) target = entry_path();
  if (!target) return tl::unexpected(std::string("no data folder"));
  std::error_code error;
  // The entry names the executable that is running now, so after the program is moved it has to be
  // installed again.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return tl::unexpected(fmt::format("cannot read the executable's path: {}", error.message()));
  // Folders that exist already are no error here.
  std::filesystem::create_directories(target->parent_path(), error);
  if (error)
    return tl::unexpected(
        fmt::format("cannot make {}: {}", target->parent_path().string(), error.message()));
  const std::string text = entry_text(executable, tembro_core::i18n::t("common.app_name"),
                                      tembro_core::i18n::t("player.bar.pip"));
  // The temporary file sits beside the target, and the process id in its name keeps two processes
  // that install at once from writing to the same one.
  const std::filesystem::path temp =
      target->parent_path() / fmt::format(".tembrox.desktop.{}.tmp", ::getpid());
  if (auto written = base::replace_file(*target, temp, text); !written)
    return tl::unexpected(
        fmt::format("cannot write {}: {}", target->string(), written.error().message()));
  return *target;
}

} // namespace tembro::platform::desktop_entry
