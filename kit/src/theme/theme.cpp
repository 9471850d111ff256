/*
 * Keeps the current theme as an app-wide global and replaces it whole whenever it changes. A new
 * config, or a new system light/dark setting, leads to a fresh Theme whose colours are derived
 * from the config and the resolved darkness. That Theme goes through install, which updates the
 * widget package and then the global. The update paths read the installed theme first, so one has
 * to be in place before they run.
 */
#include <kelvane/theme/theme.hpp>

#include <cmath>
#include <utility>

#include <kelvane/color.hpp>
#include <ui/window.hpp>

#include "theme/widget_theme.hpp"

namespace kelvane::theme {
namespace {

bool appearance_is_dark(ui::Appearance appearance) {
  return appearance == ui::Appearance::Dark || appearance == ui::Appearance::VibrantDark;
}

} // namespace

bool Theme::is_dark() const {
  return is_dark(config, system_dark);
}

bool Theme::is_dark(const ThemeConfig& config, bool system_dark) {
  switch (config.mode) {
  case ThemeMode::Light:
    return false;
  case ThemeMode::Dark:
    return true;
  case ThemeMode::System:
    return system_dark;
  }
  // Reached only when mode holds a value outside the three enumerators.
  return system_dark;
}

ThemeColors Theme::derive(const ThemeConfig& config, bool dark) {
  return derive_colors(config, dark);
}

const Theme& Theme::global(const ui::App& app) {
  return app.global<Theme>();
}

void Theme::install(Theme theme, ui::App& app) {
  // This has to come before the move below, which leaves theme's contents unspecified.
  detail::push_widget_theme(theme, app);
  app.set_global<Theme>(std::move(theme));
}

void Theme::set_config(ThemeConfig config, ui::App& app) {
  const Theme& installed = global(app);
  // The old values are copied out here, because install replaces the global that installed refers
  // to.
  const float old_text_size = installed.config.text_size;
  const bool system_dark = installed.system_dark;
  const float new_text_size = config.text_size;
  Theme next;
  next.colors = derive(config, is_dark(config, system_dark));
  next.config = std::move(config);
  next.system_dark = system_dark;
  install(std::move(next), app);
  // The rem size depends on text_size alone, so a change of colours skips the walk over the
  // windows.
  if (old_text_size != new_text_size || std::isnan(old_text_size) || std::isnan(new_text_size)) {
    // The callback captures no size and reads the global when it runs, so after several quick
    // changes it applies the latest one.
    app.defer([](ui::App& cx) { refresh_rem_size(cx); });
  }
  app.refresh_windows();
}

void Theme::update_config(const ThemeOverrides& overrides, ui::App& app) {
  ThemeConfig config = global(app).config;
  overrides.apply(config);
  set_config(std::move(config), app);
}

// Palette and roles go back to their defaults first, so colours of an earlier preset do not
// linger. Only the colour parts of overrides are then applied; a text size it may carry is ignored
// and the installed one stays.
void Theme::apply_preset(const ThemeOverrides& overrides, ui::App& app) {
  ThemeConfig config = global(app).config;
  const ThemeConfig defaults = ThemeConfig::defaults();
  config.palette = defaults.palette;
  std::array<RoleColor*, kRoleCount> roles = config.roles();
  std::array<const RoleColor*, kRoleCount> default_roles = defaults.roles();
  for (std::size_t i = 0; i < kRoleCount; ++i) *roles[i] = *default_roles[i];
  ThemeOverrides colours_only;
  colours_only.palette = overrides.palette;
  colours_only.roles = overrides.roles;
  colours_only.apply(config);
  set_config(std::move(config), app);
}

void Theme::sync_system_appearance(ui::Appearance appearance, ui::App& app) {
  const bool dark = appearance_is_dark(appearance);
  const Theme& installed = global(app);
  if (dark == installed.system_dark) return;
  const bool was_dark = installed.is_dark();
  Theme next;
  next.config = installed.config;
  next.system_dark = dark;
  next.colors = derive(next.config, next.is_dark());
  // With the mode fixed to Light or Dark the new system flag is stored, but the resolved darkness
  // is the same and no redraw is needed.
  const bool changed = next.is_dark() != was_dark;
  install(std::move(next), app);
  if (changed) app.refresh_windows();
}

// A text size of 14 gives a rem of 16, and 21 gives 24.
float rem_size_for(float text_size) {
  return text_size * 16.0f / 14.0f;
}

void refresh_rem_size(ui::App& app) {
  const float rem = rem_size_for(Theme::global(app).config.text_size);
  for (const ui::AnyWindowHandle& handle : app.windows()) {
    // A window that closed meanwhile has nothing to resize.
    (void)handle.update(app, [rem](ui::Window& window, ui::App&) { window.set_rem_size(rem); });
  }
}

ui::Hsla half_alpha(const ui::App& app) {
  return color::mix_oklab(Theme::global(app).colors.primary, ui::transparent_black(), 0.5f);
}

} // namespace kelvane::theme
