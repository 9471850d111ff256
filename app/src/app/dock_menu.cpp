#include <tembro/app/dock_menu.hpp>

#include <tembro/platform/desktop_entry.hpp>
#include <tembro_core/logging/log.hpp>

#include <mutex>

namespace tembro::app {

namespace i18n = tembro_core::i18n;

void install_dock_menu(ui::App& app) {
  // The write syncs twice, which can take long on a busy disk: never on the UI thread.
  app.background()
      .spawn([] {
        // One write at a time, each reading the language when its turn comes, so the last
        // one written has the language chosen last.
        static std::mutex writing;
        std::lock_guard lock(writing);
        auto installed = platform::desktop_entry::install();
        if (!installed)
          TEMBRO_LOG_WARN(platform::desktop_entry::kLogTarget, "cannot write the desktop entry: {}",
                          installed.error());
      })
      .detach();
}

i18n::Language resolved_language(const tembro_core::settings::Settings& settings) {
  if (!settings.language) return i18n::detect_language();
  return *settings.language == tembro_core::settings::Language::Vi ? i18n::Language::Vietnamese
                                                                   : i18n::Language::English;
}

void on_settings_changed(AppliedSettings& applied, const tembro_core::settings::Settings& settings,
                         SettingsFollowUp& follow_up, ui::App& app) {
  const i18n::Language language = resolved_language(settings);
  if (settings.theme != applied.theme || settings.font != applied.font ||
      settings.theme_preset != applied.theme_preset) {
    if (follow_up.apply_appearance)
      follow_up.apply_appearance(settings.theme, settings.theme_preset, settings.font, app);
  }
  if (language != applied.language) {
    i18n::current_language.store(language);
    if (follow_up.install_dock_menu) follow_up.install_dock_menu(app);
    if (follow_up.refresh_windows) follow_up.refresh_windows(app);
  } else if (settings.layout_style != applied.layout_style) {
    if (follow_up.refresh_windows) follow_up.refresh_windows(app);
  }
  applied = {settings.theme_preset, language, settings.font, settings.theme, settings.layout_style};
}

} // namespace tembro::app
