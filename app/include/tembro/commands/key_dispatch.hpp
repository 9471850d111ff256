// Key dispatch: the application-wide keystroke interceptor that turns key presses into
// commands, and the Tab observer it reads.
//
// The interceptor sees every key-down of every window before the framework's own
// bindings, actions and element handlers. Keys that belong to an open dialog, a text
// field or a focused component are left to them; the rest go to the command center's
// two-chord matcher, and a match stops the key and runs the command. Main thread only.
#pragma once

#include <optional>

#include <tembro_core/keymap/key_chord.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <ui/app.hpp>
#include <ui/keystroke.hpp>
#include <ui/window.hpp>

namespace tembro::commands {

// The chord of a keystroke: ctrl is control or the platform key, the function key does
// not count. None for a modifier key pressed alone or an empty key.
std::optional<tembro_core::keymap::KeyChord> chord_of(const ui::Keystroke& keystroke);

// What the key may do here: nothing while a modal layer is open, focus is in a dialog,
// the key types text or a component binds it; only the search shortcut while a text
// field has focus; every binding otherwise.
tembro_core::keymap::MatchMode match_mode(const ui::KeystrokeEvent& event, ui::Window& window,
                                          ui::App& app);

// The interceptor's body: stops the key and dispatches when a binding matches.
ui::InterceptResult intercept_keystroke(const ui::KeystrokeEvent& event, ui::Window& window,
                                        ui::App& app);

// The Tab observer's body: after a Tab key, the focused element becomes tab_focus.
void observe_tab(const ui::KeystrokeEvent& event, ui::Window& window, ui::App& app);

// Registers the interceptor and the Tab observer for the rest of the run. Needs the
// CommandCenter global before the first key.
void install_key_dispatch(ui::App& app);

} // namespace tembro::commands
