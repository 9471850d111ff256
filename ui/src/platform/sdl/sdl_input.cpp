/*
 * Turns SDL's key codes, modifier bits, buttons and wheel steps into the framework's input values,
 * keeping no state between calls. A key event goes through sdl_keystroke, which joins the key's
 * name, the modifiers held and the text it types. An empty result means the framework has no term
 * for the input, and the platform's dispatch then drops that event.
 */
#include "platform/sdl/sdl_input.hpp"

#include <cctype>

#include <fmt/format.h>

#include <base/utf8.hpp>

namespace ui::detail {

std::optional<std::string> sdl_key_name(SDL_Keycode key) {
  switch (key) {
  case SDLK_SPACE:
    return "space";
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    return "enter";
  case SDLK_TAB:
    return "tab";
  case SDLK_ESCAPE:
    return "escape";
  case SDLK_BACKSPACE:
    return "backspace";
  case SDLK_DELETE:
    return "delete";
  case SDLK_INSERT:
    return "insert";
  case SDLK_HOME:
    return "home";
  case SDLK_END:
    return "end";
  case SDLK_PAGEUP:
    return "pageup";
  case SDLK_PAGEDOWN:
    return "pagedown";
  case SDLK_UP:
    return "up";
  case SDLK_DOWN:
    return "down";
  case SDLK_LEFT:
    return "left";
  case SDLK_RIGHT:
    return "right";
  case SDLK_LSHIFT:
  case SDLK_RSHIFT:
    return "shift";
  case SDLK_LCTRL:
  case SDLK_RCTRL:
    return "control";
  case SDLK_LALT:
  case SDLK_RALT:
    return "alt";
  case SDLK_LGUI:
  case SDLK_RGUI:
    return "platform";
  case SDLK_KP_DIVIDE:
    return "/";
  case SDLK_KP_MULTIPLY:
    return "*";
  case SDLK_KP_MINUS:
    return "-";
  case SDLK_KP_PLUS:
    return "+";
  case SDLK_KP_PERIOD:
    return ".";
  default:
    break;
  }
  // Names follow from the distance to the range's first key: SDLK_F5 - SDLK_F1 + 1 gives "f5". F13
  // starts a range of its own because its code does not follow F12's.
  if (key >= SDLK_F1 && key <= SDLK_F12) return fmt::format("f{}", key - SDLK_F1 + 1);
  if (key >= SDLK_F13 && key <= SDLK_F24) return fmt::format("f{}", key - SDLK_F13 + 13);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return std::string(1, char('1' + (key - SDLK_KP_1)));
  // SDL places keypad 0 after keypad 9, so the arithmetic above cannot reach it.
  if (key == SDLK_KP_0) return "0";
  if (key > 32 && key < 127) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<int>(key))));
  }
  // Keys of other layouts that type one character carry it as their code point.
  if (key >= 0xA0 && key < SDLK_SCANCODE_MASK) {
    const auto cp = static_cast<char32_t>(key);
    if (cp >= 0x10000) return std::nullopt;
    // UTF-8 of two or three bytes, such as C3 A9 for 0xE9; sdl_keystroke knows these names by
    // their first byte, 0x80 or above.
    return base::utf8::encode(cp);
  }
  return std::nullopt;
}

Modifiers sdl_modifiers(std::uint16_t mod) {
  Modifiers m;
  m.control = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.platform = (mod & KMOD_GUI) != 0;
  return m;
}

std::optional<Keystroke> sdl_keystroke(const SDL_KeyboardEvent& event,
                                       const std::optional<std::string>& typed) {
  std::optional<std::string> name = sdl_key_name(event.keysym.sym);
  if (!name) return std::nullopt;
  Keystroke keystroke;
  keystroke.key = std::move(*name);
  keystroke.modifiers = sdl_modifiers(event.keysym.mod);
  // A modifier key alone is the key itself, not a chord with itself.
  if (keystroke.key == "shift") keystroke.modifiers.shift = false;
  if (keystroke.key == "control") keystroke.modifiers.control = false;
  if (keystroke.key == "alt") keystroke.modifiers.alt = false;
  if (keystroke.key == "platform") keystroke.modifiers.platform = false;
  // Queued text wins, since it already reflects layout and shift. Otherwise the text is derived
  // from the name, on releases too; names such as "enter" get none.
  if (typed) {
    keystroke.key_char = *typed;
  } else if (keystroke.key == "space") {
    keystroke.key_char = " ";
  } else if (keystroke.key.size() == 1 || static_cast<unsigned char>(keystroke.key[0]) >= 0x80) {
    std::string text = keystroke.key;
    // Only ASCII letters change: shift with "a" gives "A", while "1" stays "1" whatever the layout
    // prints there.
    if (keystroke.modifiers.shift && text.size() == 1)
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    keystroke.key_char = std::move(text);
  }
  return keystroke;
}

std::optional<MouseButton> sdl_button(std::uint8_t button) {
  switch (button) {
  case SDL_BUTTON_LEFT:
    return MouseButton::Left;
  case SDL_BUTTON_RIGHT:
    return MouseButton::Right;
  case SDL_BUTTON_MIDDLE:
    return MouseButton::Middle;
  default:
    return std::nullopt;
  }
}

ScrollDelta sdl_wheel_delta(const SDL_MouseWheelEvent& event) {
  float x = event.preciseX, y = event.preciseY;
  // Flipped values are negated first, so x = 1, y = -2 becomes -1, 2 and is returned as 1, 2.
  if (event.direction == SDL_MOUSEWHEEL_FLIPPED) {
    x = -x;
    y = -y;
  }
  // SDL's x grows to the right; a step right moves the content left.
  return ScrollDelta{ScrollDelta::Unit::Lines, {-x, y}};
}

} // namespace ui::detail
