// ui/platform/desktop_settings.hpp: the desktop's colour scheme and animation switch.
//
// The desktop-settings thread ("ui-desktop") runs a GLib main context of its own on the
// session bus. It reads the XDG desktop portal's settings ("org.freedesktop.appearance"
// "color-scheme", where 1 means dark, and "org.gnome.desktop.interface"
// "enable-animations"), follows their SettingChanged signals, and falls back to
// GSettings (org.gnome.desktop.interface) when no portal answers. What it learns is
// posted to the main thread, where apply_desktop_settings() hands it to the app: the
// colour scheme becomes App::system_appearance and every window's appearance (their
// appearance observers are told), and the animation switch feeds App::reduced_motion.
//
// Nothing here blocks the main thread: connecting and reading happen on the thread.
// Without a session bus the thread does not start, and the defaults (light, animations
// on) apply.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <ui/executor.hpp>
#include <ui/window_options.hpp>

namespace ui {

class App;

// What the desktop said; a field is empty while it has not said it.
struct DesktopSettingsValues {
  std::optional<Appearance> color_scheme; // Light or Dark
  std::optional<bool> enable_animations;
  friend bool operator==(const DesktopSettingsValues&, const DesktopSettingsValues&) = default;
};

class DesktopSettings {
 public:
  // Starts the thread on the bus at `bus_address`, or the session bus that
  // DBUS_SESSION_BUS_ADDRESS names. Null, and no thread, when there is no address or the
  // thread cannot start. Each change is posted through `poster`.
  static std::unique_ptr<DesktopSettings> start(Poster poster,
                                                std::optional<std::string> bus_address = {});
  // Stops the thread and joins it; changes it had not posted are dropped.
  ~DesktopSettings();
  DesktopSettings(const DesktopSettings&) = delete;
  DesktopSettings& operator=(const DesktopSettings&) = delete;

  struct Thread;

 private:
  explicit DesktopSettings(std::unique_ptr<Thread> thread);
  std::unique_ptr<Thread> thread_;
};

// Starts the desktop-settings thread for `app`, which keeps it until it ends (the desktop
// application does this when it starts). False when no thread started.
bool start_desktop_settings(App& app, std::optional<std::string> bus_address = {});

// Applies what the desktop said; main thread.
void apply_desktop_settings(App& app, const DesktopSettingsValues& values);

} // namespace ui
