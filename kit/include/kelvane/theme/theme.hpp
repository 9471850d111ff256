// kelvane/theme/theme.hpp: the application's one theme.
//
// The Theme is an application global: the configuration, the colours derived from it
// for the effective mode, and the system appearance seen last. It is replaced as a
// whole on every change, so readers never see half of one; colours are derived again
// from the configuration whenever it or the system appearance changes, and every window
// is redrawn. UI thread only.
#pragma once

#include <kelvane/theme/colors.hpp>
#include <kelvane/theme/config.hpp>
#include <ui/app.hpp>
#include <ui/window_options.hpp>

namespace kelvane::theme {

class Theme {
 public:
  ThemeConfig config;
  ThemeColors colors;
  bool system_dark = false; // the system appearance seen last

  // The effective mode: the configured one, or the system's for mode system.
  bool is_dark() const;
  static bool is_dark(const ThemeConfig& config, bool system_dark);

  // The colours of a configuration for one mode.
  static ThemeColors derive(const ThemeConfig& config, bool dark);

  // The installed theme; aborts when the kit has not installed one yet.
  static const Theme& global(const ui::App& app);
  // Makes `theme` the current theme; its observers run after the call returns.
  static void install(Theme theme, ui::App& app);
  // Derives and installs a theme for `config`, keeping the system appearance; a changed
  // text size gives every window a new rem size after the current update. Redraws.
  static void set_config(ThemeConfig config, ui::App& app);
  static void update_config(const ThemeOverrides& overrides, ui::App& app);
  // Resets palette and roles to the defaults and applies only those of `overrides`;
  // font, text size, weights and mode stay as installed.
  static void apply_preset(const ThemeOverrides& overrides, ui::App& app);
  // Follows the system's light or dark appearance; a report equal to the stored one
  // does nothing.
  static void sync_system_appearance(ui::Appearance appearance, ui::App& app);
};

// The rem size that goes with a base text size: 14 px text gives a 16 px rem.
float rem_size_for(float text_size);
// Every open window's rem size from the installed theme's text size; windows that are
// gone are skipped.
void refresh_rem_size(ui::App& app);
// The installed primary at half its alpha, for focus rings.
ui::Hsla half_alpha(const ui::App& app);

} // namespace kelvane::theme
