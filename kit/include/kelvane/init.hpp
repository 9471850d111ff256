// kelvane/init.hpp: preparing the kit for an application.
#pragma once

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane {

// Call once, while the application builds its main window and before any kit component
// renders. It brings up the widget package, installs the first theme (the default
// configuration, following the system's light or dark appearance), makes every new
// window's root follow the theme (rem size) and its own appearance, registers the
// embedded fonts and installs the kit's key bindings. Nothing is undone later.
void init(ui::App& app);

// The key-binding groups the kit installs at start, in this order: radio group, colour
// picker, virtual list, popover, dialog, menu, select list, tabs. The virtual grid and
// slider groups come with the first grid or slider drawn.
void install_key_bindings(ui::App& app);

} // namespace kelvane

namespace kelvane::theme {

// What the kit does for each new window root: the window's rem size from the theme's
// text size, and the theme following that window's appearance from now on.
void attach_window(ui::Window& window, ui::App& app);
// The window's appearance observer: the theme follows the window's current appearance.
// Always true, which keeps the observer.
bool follow_window_appearance(ui::Window& window, ui::App& app);

} // namespace kelvane::theme
