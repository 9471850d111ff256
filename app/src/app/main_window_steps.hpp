// The steps of the main window build, one function each, in the order the build runs
// them. Each view's install step is one function here: a view's own code is called from
// its step, and a step whose view does not exist yet leaves its slot empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tembro/app/main_window.hpp>
#include <ui/app.hpp>
#include <ui/window.hpp>

namespace tembro::app {

// ---- Window options and placement
std::optional<ui::WindowBounds> main_window_bounds(const LaunchOptions& options, ui::App& app);
std::optional<ui::DisplayId> main_window_display(const LaunchOptions& options, ui::App& app);
// Remembers the main window's placement whenever it moves and before it closes.
void track_window_placement(ui::App& app);

// ---- After the window opened
// Closing the main window quits; closing another quits when no window is left.
void install_window_rules(ui::AnyWindowHandle main_window, ui::App& app);
// The library, its controller and the library page (slot 1), LibraryGlobal.
void install_library_page(ui::App& app);
// The engine and the player, PlayerHandle. Ends the program when the engine thread
// cannot be started.
void install_player(ui::App& app);
// The command center, the key interceptor and the Tab observer.
void install_commands(ui::App& app);
void install_player_bar(ui::AnyWindowHandle main_window, ui::App& app);
// The taskbar buttons and the media session.
void install_integration(ui::AnyWindowHandle main_window, ui::App& app);
void install_palette(ui::AnyWindowHandle main_window, ui::App& app);
void install_now_playing(ui::AnyWindowHandle main_window, ui::App& app);
void install_settings_dialog(ui::AnyWindowHandle main_window, ui::App& app);
void install_path_prompt(ui::AnyWindowHandle main_window, ui::App& app);
// The picture-in-picture record, the desktop entry, and the window itself when the
// command line asks for it.
void install_picture_in_picture(const std::vector<std::string>& args, ui::App& app);
// Starts the input script's runner when there are steps.
void start_script(std::vector<dev::KeyStep> steps, ui::AnyWindowHandle main_window, ui::App& app);

} // namespace tembro::app
