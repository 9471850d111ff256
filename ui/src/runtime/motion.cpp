// Reduced motion and the system appearance: what the desktop says, what the environment
// and the tests override.
#include <ui/app.hpp>

#include <cstdlib>
#include <string_view>

#include <ui/platform/desktop_settings.hpp>
#include <ui/window.hpp>

#include "runtime/services.hpp"

namespace ui {

namespace {

// Only the exact texts "1" and "0" count. Anything else, "true" or an empty value included, is as
// good as unset and leaves the choice to the desktop.
std::optional<bool> reduced_motion_from_env() {
  const char* value = std::getenv("UI_REDUCED_MOTION");
  if (!value) return std::nullopt;
  const std::string_view text(value);
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

} // namespace

// The first source with an answer wins: the override, the environment, then the desktop. With
// UI_REDUCED_MOTION=0 motion stays full even if the desktop turns animations off.
bool App::reduced_motion() const {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  const detail::AppServices& s = *services_;
  if (s.reduced_motion_override) return *s.reduced_motion_override;
  if (s.reduced_motion_from_env) return *s.reduced_motion_from_env;
  if (s.animations_enabled) return !*s.animations_enabled;
  return false;
}

// An empty value lifts the override and lets the other sources decide again.
void App::set_reduced_motion_override(std::optional<bool> reduced) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  if (services_->reduced_motion_override == reduced) return;
  services_->reduced_motion_override = reduced;
  refresh_windows();
}

Appearance App::system_appearance() const {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  return services_->system_appearance;
}

namespace detail {

void init_motion(AppServices& services) {
  services.reduced_motion_from_env = reduced_motion_from_env();
}

} // namespace detail

void apply_desktop_settings(App& app, const DesktopSettingsValues& values) {
  detail::AppServices& s = detail::AppAccess::services(app);
  bool redraw = false;
  // A value the desktop did not report leaves the stored one alone. Before the first report the
  // stored one is empty and differs from either answer, so that report causes a redraw.
  if (values.enable_animations && s.animations_enabled != values.enable_animations) {
    s.animations_enabled = values.enable_animations;
    redraw = true;
  }
  if (values.color_scheme && *values.color_scheme != s.system_appearance) {
    // Stored before the loop, which passes this field on to each window.
    s.system_appearance = *values.color_scheme;
    // Every window follows the desktop; each reports the change to its observers.
    for (const AnyWindowHandle& handle : app.windows()) {
      (void)handle.update(app, [&](Window& window, App&) {
        window.platform_window().set_appearance(s.system_appearance);
      });
    }
  }
  if (redraw) app.refresh_windows();
}

} // namespace ui
