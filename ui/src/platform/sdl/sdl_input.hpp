// SDL's keyboard, text and pointer events in the framework's terms. Private to the
// SDL platform.
#pragma once

#include <optional>
#include <string>

#include <SDL.h>

#include <ui/input.hpp>
#include <ui/keystroke.hpp>

namespace ui::detail {

// The framework's name of a key ("a", "enter", "up", "f5", "shift"...), or none for keys
// it has no name for.
std::optional<std::string> sdl_key_name(SDL_Keycode key);
Modifiers sdl_modifiers(std::uint16_t mod);
// A key-down or key-up; `typed` is the text SDL queued right behind a key-down, when a
// text client is focused.
std::optional<Keystroke> sdl_keystroke(const SDL_KeyboardEvent& event,
                                       const std::optional<std::string>& typed);
std::optional<MouseButton> sdl_button(std::uint8_t button);
// A wheel step in lines, positive y away from the user (scrolling up).
ScrollDelta sdl_wheel_delta(const SDL_MouseWheelEvent& event);

} // namespace ui::detail
