// ui/keystroke.hpp: keys, modifiers and keystrokes.
//
// Keys are named in lower case: letters and digits as themselves, punctuation as its
// character, and "space", "enter", "tab", "escape", "backspace", "delete", "insert",
// "home", "end", "pageup", "pagedown", "up", "down", "left", "right", "f1" ... "f24". A
// modifier key pressed alone is "shift", "control", "alt" or "platform".
//
// The text form joins modifiers and a key with '-': "ctrl-shift-p", "shift-f10",
// "pageup", "ctrl--" (a trailing "--" is the key '-'). Modifiers are ctrl, alt, shift, fn
// and cmd, super or win, which all three mean the platform key (Super on Linux).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ui/error.hpp>

namespace ui {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false; // the Super / Windows key
  bool function = false;

  bool any() const { return control || alt || shift || platform || function; }
  // Control, alt or platform: the key makes a chord, not text.
  bool chords() const { return control || alt || platform; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Keystroke {
  Modifiers modifiers;
  std::string key;
  // The text the key would type, when it types any.
  std::optional<std::string> key_char;

  // Fails with InvalidKeystroke on an empty part, an unknown modifier, an empty key or an
  // unknown key name.
  [[nodiscard]] static Result<Keystroke> parse(std::string_view text);
  // The text form, modifiers in the order ctrl, alt, shift, fn, super.
  std::string to_string() const;
  // Same modifiers and key; the typed text does not take part.
  bool matches(const Keystroke& other) const {
    return modifiers == other.modifiers && key == other.key;
  }
};

// Whether `key` is one of the names above (or a single character).
bool is_key_name(std::string_view key);

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_repeat = false;
};

struct KeyUpEvent {
  Keystroke keystroke;
};

// What interceptors and observers of keystrokes get.
struct KeystrokeEvent {
  Keystroke keystroke;
  // A focused text client would take this key as text (or a composition is under way).
  bool will_type_text = false;
};

struct InterceptResult {
  bool stop = false;           // the key goes no further: no binding, listener or text
  bool keep_registered = true; // false ends this interceptor
};

} // namespace ui
