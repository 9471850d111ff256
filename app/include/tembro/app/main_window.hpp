// The main window build: from the launch options that main prepared to the running
// application. It initialises the kit and the appearance, makes the settings an entity
// with its global, opens the main window with the Shell, starts the library, the engine
// and the player, installs the views into the Shell's slots and the desktop integration,
// and starts an input script when there is one. Nothing started here is awaited; every
// thread belongs to the object that owns it and ends with its release at quit.
//
// Each view has one install step (main_window_steps.cpp); a step that fails is logged,
// leaves its slot empty and the next step runs. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tembro/dev/keys.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>

namespace tembro::app {

// The --display option: the primary display, the second one, or one by its index in the
// platform's list.
struct DisplayChoice {
  enum class Kind : std::uint8_t { Primary, Secondary, Index };
  Kind kind = Kind::Primary;
  std::uint64_t index = 0; // for Kind::Index

  friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;
};

// "Primary", "Secondary" or "Index(n)", as the messages write a choice.
std::string debug_form(const DisplayChoice& choice);

struct LaunchOptions {
  tembro_core::settings::Settings settings;
  std::optional<DisplayChoice> display;
  std::vector<dev::KeyStep> keys;
  bool background = false; // show the window without activating it
  std::optional<tembro_core::settings::JsonSaver> settings_saver;
  // The process's arguments, program path first (for --pip and --dock-action).
  std::vector<std::string> args;
};

// The application id: the window class, the desktop entry's name and the media
// session's desktop entry.
inline constexpr const char* kAppId = "tembrox";

void build_main_window(LaunchOptions options, ui::App& app);

// The quit hook of the build: at quit the settings saver writes what is pending at once,
// and the quit waits for it, before anything is released. Later edits stay in memory.
void write_settings_at_quit(ui::App& app);

// Theme mode, the preset (the first one when none has the name, compared byte for byte)
// and the font, with both font weights at 400.
void apply_appearance(tembro_core::settings::ThemeChoice theme, const std::string& preset,
                      tembro_core::settings::Font font, ui::App& app);

} // namespace tembro::app
