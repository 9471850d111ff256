// The program's entry in the desktop's launcher with its picture-in-picture action, and
// the main window's follow-up of settings changes (language, appearance, layout).
#pragma once

#include <string>

#include <tembro_core/i18n/language.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>
#include <ui/fn.hpp>

namespace tembro::app {

// Writes the desktop entry in the current language on a background worker; a failure is
// logged.
void install_dock_menu(ui::App& app);

// What the settings observer last applied.
struct AppliedSettings {
  std::string theme_preset;
  tembro_core::i18n::Language language = tembro_core::i18n::Language::English; // never NotChosen
  tembro_core::settings::Font font = tembro_core::settings::Font::MonaSans;
  tembro_core::settings::ThemeChoice theme = tembro_core::settings::ThemeChoice::Dark;
  tembro_core::settings::LayoutStyle layout_style = tembro_core::settings::LayoutStyle::Cards;
};

// The steps the observer takes, given by the main window build.
struct SettingsFollowUp {
  // Re-applies theme mode, theme preset and font.
  ui::Fn<void(tembro_core::settings::ThemeChoice, const std::string&, tembro_core::settings::Font,
              ui::App&)>
      apply_appearance;
  ui::Fn<void(ui::App&)> install_dock_menu;
  ui::Fn<void(ui::App&)> refresh_windows;
};

// The settings' language, or the detected one when none is set.
tembro_core::i18n::Language resolved_language(const tembro_core::settings::Settings& settings);

// One notification of the settings entity: appearance, language (with the desktop entry
// and a redraw) and layout, each only when it changed; then remembers what it read.
void on_settings_changed(AppliedSettings& applied, const tembro_core::settings::Settings& settings,
                         SettingsFollowUp& follow_up, ui::App& app);

} // namespace tembro::app
