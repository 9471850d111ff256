// The application's commands: the host through which they reach the Shell and the
// settings, and the command center that holds the active key map.
//
// CommandCenter is an application global, installed once by the main window build before
// the window handles any key. Its key map is built from the settings' custom bindings
// (or the eleven defaults when none are set) and rebuilt by the key interceptor when
// those change. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tembro/route/route.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>
#include <ui/focus.hpp>

namespace tembro::commands {

using tembro_core::keymap::Command;
using tembro_core::settings::KeyBinding;
using tembro_core::settings::ThemeChoice;

// What the commands need of the rest of the application. The application's host works
// on the Shell and the settings; tests give their own.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual void open_search(ui::App& app) = 0;
  virtual void navigate(route::Route route, ui::App& app) = 0;
  virtual std::uint32_t seek_step(ui::App& app) = 0;  // seconds
  virtual std::uint8_t volume_step(ui::App& app) = 0; // percentage points
  // The settings' custom bindings; none when unset (an empty list stays empty).
  virtual std::optional<std::vector<KeyBinding>> custom_bindings(ui::App& app) = 0;
  virtual ThemeChoice theme(ui::App& app) = 0;
  // Stores the mode in the settings, which saves them; the theme follows the settings.
  virtual void set_theme(ThemeChoice mode, ui::App& app) = 0;
};

// The custom bindings when present (even an empty list), else the defaults; bad lines are
// skipped, and one warning counts them.
tembro_core::keymap::Keymap build_keymap(const std::optional<std::vector<KeyBinding>>& custom);

struct CommandCenter {
  tembro_core::keymap::Keymap keymap;
  tembro_core::keymap::SequenceMatcher matcher;
  // What keymap was built from.
  std::optional<std::vector<KeyBinding>> custom_bindings;
  // The element that held focus after the last Tab key.
  std::optional<ui::FocusHandle> tab_focus;
  std::shared_ptr<CommandHost> host;

  // Builds the key map from the host's custom bindings and installs the global.
  static void install(ui::App& app, std::shared_ptr<CommandHost> host);
  // Aborts when the global was never installed.
  static const CommandCenter& global(const ui::App& app);
  // f(CommandCenter&) -> R: the key layer's and the Tab observer's access.
  template <class F> static decltype(auto) update(ui::App& app, F f) {
    return app.update_global<CommandCenter>(
        [&](CommandCenter& center, ui::App&) { return f(center); });
  }

  // The display text of the first binding that runs `command`, in key-map order; none
  // when no binding runs it.
  std::optional<std::string> key_hint(Command command) const;
};

// The application's host: the Shell for search and navigation, the settings for the rest.
class AppCommandHost : public CommandHost {
 public:
  void open_search(ui::App& app) override;
  void navigate(route::Route route, ui::App& app) override;
  std::uint32_t seek_step(ui::App& app) override;
  std::uint8_t volume_step(ui::App& app) override;
  std::optional<std::vector<KeyBinding>> custom_bindings(ui::App& app) override;
  ThemeChoice theme(ui::App& app) override;
  void set_theme(ThemeChoice mode, ui::App& app) override;
};

// The main window build's step: the command center over the application's host, the
// keystroke interceptor and the Tab observer.
void install_commands(ui::App& app);

// key_hint of the installed command center; none without one.
std::optional<std::string> key_hint_for(Command command, const ui::App& app);

} // namespace tembro::commands
