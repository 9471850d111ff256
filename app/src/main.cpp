// The program's entry point. It runs the start-up steps that exist so far: the logger,
// the settings with their saver and the interface language.
#include <chrono>
#include <cstdio>

#include <base/thread.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/logging/logger.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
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

} // namespace

int main() {
  base::name_current_thread({"main", "main"});
  auto log_path = tembro_core::logging::init("tembro", ui::is_routine_error_record);

  settings::Settings current = settings::Settings::load();
  i18n::current_language.store(interface_language(current));

  std::optional<settings::JsonSaver> saver;
  if (auto path = tembro_core::paths::settings_path()) {
    auto spawned = settings::JsonSaver::spawn(*path, 400ms);
    if (spawned) {
      saver.emplace(std::move(*spawned));
    } else {
      TEMBRO_LOG_WARN("tembro::app", "cannot start the settings saver: {}",
                      spawned.error().message());
    }
  }

  TEMBRO_LOG_INFO("tembro::app", "started");
  std::printf("Tembrox started: settings loaded, interface language %s.\n",
              i18n::current_language.load() == i18n::Language::Vietnamese ? "Vietnamese"
                                                                          : "English");
  if (log_path) std::printf("Log file: %s\n", log_path->c_str());
  std::printf("The window is not built yet; nothing more to do.\n");
  return 0;
}
