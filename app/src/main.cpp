// The program's entry point: the logger, the single-instance decision, the command line,
// the settings with their saver and the language, then the UI platform and the main
// window; it returns when the event loop ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <base/thread.hpp>
#include <tembro/app/globals.hpp>
#include <tembro/app/launch.hpp>
#include <tembro/app/main_window.hpp>
#include <tembro/views/common/app_icons.hpp>
#include <tembro/cli/exit.hpp>
#include <tembro/instance/instance.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/logging/logger.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
#include <kelvane/icon.hpp>
#include <ui/app.hpp>
#include <ui/log_filter.hpp>

namespace {

using namespace std::chrono_literals;
namespace i18n = tembro_core::i18n;
namespace settings = tembro_core::settings;

i18n::Language interface_language(const settings::Settings& s) {
  if (!s.language) return i18n::detect_language();
  switch (*s.language) {
  case settings::Language::Vi:
    return i18n::Language::Vietnamese;
  case settings::Language::En:
    return i18n::Language::English;
  }
  return i18n::Language::English;
}

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

int main(int argc, char** argv) {
  base::name_current_thread({"main", "main"});
  (void)tembro_core::logging::init("tembro", ui::is_routine_error_record);

  if (tembro::instance::acquire_or_forward()) return 0;

  const std::vector<std::string> raw(argv, argv + argc);
  const std::vector<std::string> args = tembro::app::lossy_args(raw);
  auto command_line = tembro::app::parse_command_line(args);
  if (!command_line) tembro::cli::exit_with_message(command_line.error());

  if (!has_display()) {
    std::fprintf(stderr, "tembrox: no display: set DISPLAY or WAYLAND_DISPLAY\n");
    return 1;
  }

  tembro::app::LaunchOptions options;
  options.settings = settings::Settings::load();
  i18n::current_language.store(interface_language(options.settings));
  if (auto path = tembro_core::paths::settings_path()) {
    auto spawned = settings::JsonSaver::spawn(*path, 400ms);
    if (spawned) {
      options.settings_saver.emplace(std::move(*spawned));
    } else {
      TEMBRO_LOG_WARN("tembro::app", "settings saver: {}", spawned.error().message());
    }
  } else {
    TEMBRO_LOG_WARN("tembro::app", "settings saver: {}", path.error().message());
  }
  options.display = command_line->display;
  options.keys = std::move(command_line->keys);
  options.background = command_line->background;
  options.args = args;

  ui::Application application(ui::desktop_platform(), {.app_id = tembro::app::kAppId});
  application.set_asset_source(kelvane::icon::asset_source(tembro::views::app_icon_source()));
  bool opened = false;
  application.run([&](ui::App& app) {
    tembro::app::build_main_window(std::move(options), app);
    opened = tembro::app::MainWindow::get(app).has_value();
  });
  if (!opened) {
    std::fprintf(stderr, "tembrox: cannot open the main window (see the log)\n");
    return 1;
  }
  return 0;
}
