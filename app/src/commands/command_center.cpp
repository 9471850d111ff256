/*
 * Sets up the global CommandCenter, which holds the keymap, the bindings it was built from and the
 * host through which commands reach the shell and the settings. AppCommandHost is the host for the
 * running app and reads the settings anew on each call, so a changed step or theme needs no notice
 * here.
 */
#include <tembro/commands/command_center.hpp>

#include <tembro/commands/key_dispatch.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/keymap/bindings.hpp>
#include <tembro_core/logging/log.hpp>

#include "commands/log_target.hpp"

namespace tembro::commands {

namespace keymap = tembro_core::keymap;

keymap::Keymap build_keymap(const std::optional<std::vector<KeyBinding>>& custom) {
  const std::vector<KeyBinding> effective = custom ? *custom : keymap::default_bindings();
  // The problems are only counted for the log; from_bindings receives the whole list, bad lines
  // included.
  const std::vector<keymap::BindingProblem> problems = keymap::validate_bindings(effective);
  if (!problems.empty()) {
    TEMBRO_LOG_WARN(kLogTarget, "custom keybindings: {} bad lines ignored", problems.size());
  }
  return keymap::Keymap::from_bindings(effective);
}

void CommandCenter::install(ui::App& app, std::shared_ptr<CommandHost> host) {
  CommandCenter center;
  // Kept beside the keymap so that intercept_keystroke can tell when the settings have changed.
  // The host must be asked before it is moved into the center below.
  center.custom_bindings = host->custom_bindings(app);
  center.keymap = build_keymap(center.custom_bindings);
  center.host = std::move(host);
  app.set_global(std::move(center));
}

const CommandCenter& CommandCenter::global(const ui::App& app) {
  return app.global<CommandCenter>();
}

std::optional<std::string> CommandCenter::key_hint(Command command) const {
  for (const keymap::Keymap::Entry& entry : keymap.entries()) {
    // The first matching entry wins when a command has several bindings.
    if (entry.command == command) return keymap::format_sequence(entry.sequence);
  }
  return std::nullopt;
}

void AppCommandHost::open_search(ui::App& app) {
  shell::open_search(app);
}

void AppCommandHost::navigate(route::Route route, ui::App& app) {
  shell::navigate(app, route);
}

std::uint32_t AppCommandHost::seek_step(ui::App& app) {
  return state::SettingsStore::global(app).read(app).seek_step;
}

std::uint8_t AppCommandHost::volume_step(ui::App& app) {
  return state::SettingsStore::global(app).read(app).volume_step;
}

std::optional<std::vector<KeyBinding>> AppCommandHost::custom_bindings(ui::App& app) {
  return state::SettingsStore::global(app).read(app).custom_keybindings;
}

ThemeChoice AppCommandHost::theme(ui::App& app) {
  return state::SettingsStore::global(app).read(app).theme;
}

void AppCommandHost::set_theme(ThemeChoice mode, ui::App& app) {
  state::SettingsStore::update(
      app, [mode](tembro_core::settings::Settings& settings) { settings.theme = mode; });
}

void install_commands(ui::App& app) {
  // The center comes first, because the key hooks read it through the global.
  CommandCenter::install(app, std::make_shared<AppCommandHost>());
  install_key_dispatch(app);
}

std::optional<std::string> key_hint_for(Command command, const ui::App& app) {
  // Before the center is installed there is simply no hint, where CommandCenter::global expects it
  // to exist.
  const CommandCenter* center = app.try_global<CommandCenter>();
  if (!center) return std::nullopt;
  return center->key_hint(command);
}

} // namespace tembro::commands
