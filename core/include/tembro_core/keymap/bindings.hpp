// The key bindings as the settings dialog's panel shows and edits them: a JSON list of
// {"key", "command"} objects, read back with the panel's error kinds, and checked
// before an edit is accepted. Each error and problem names the catalogue key of its
// text. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_core/keymap/key_chord.hpp>
#include <tembro_core/settings/settings.hpp>

namespace tembro_core::keymap {

// Why the panel's text is not a list of bindings.
enum class BindingsJsonErrorKind : std::uint8_t {
  Empty,        // nothing but white space
  Syntax,       // not JSON; line and column from 1
  NotArray,     // JSON, but not an array
  MissingField, // the item at index lacks a non-blank "key" or "command" string
};

struct BindingsJsonError {
  BindingsJsonErrorKind kind = BindingsJsonErrorKind::Empty;
  std::size_t line = 0;   // Syntax only
  std::size_t column = 0; // Syntax only
  std::size_t index = 0;  // MissingField only, from 0

  bool operator==(const BindingsJsonError&) const = default;

  // "settings.keys.error.empty", ".syntax", ".not_array", ".missing_field"
  std::string_view text_key() const;
};

// Problems of one binding in a list. Indices count from 0; the dialog adds 1.
struct UnknownCommand {
  std::size_t index;
  std::string command; // as written
  bool operator==(const UnknownCommand&) const = default;
};
struct InvalidKey {
  std::size_t index;
  std::string key; // as written
  KeyTextError error;
  bool operator==(const InvalidKey&) const = default;
};
struct Duplicate {
  std::size_t index;
  std::string key;     // canonical text of the sequence
  std::size_t earlier; // the item that has the same sequence
  bool operator==(const Duplicate&) const = default;
};
struct Unreachable {
  std::size_t index;  // the two-chord item
  std::string key;    // its canonical text
  std::size_t prefix; // the item that binds its first chord alone
  bool operator==(const Unreachable&) const = default;
};
using BindingProblem = std::variant<UnknownCommand, InvalidKey, Duplicate, Unreachable>;

std::size_t problem_index(const BindingProblem& problem);
// "settings.keys.error.unknown_command", ".invalid_key", ".duplicate", ".unreachable"
std::string_view text_key(const BindingProblem& problem);

// Reads the panel's text. Command names and key texts are not checked here.
[[nodiscard]] tl::expected<std::vector<settings::KeyBinding>, BindingsJsonError>
parse_bindings_json(std::string_view text);

// Every problem of the list, sorted by item index (for one item: an unknown command
// before its key problem, an unreachable problem last). Empty when acceptable.
std::vector<BindingProblem> validate_bindings(std::span<const settings::KeyBinding> bindings);

// Pretty JSON, two spaces per level, "key" before "command"; "[]" for an empty list.
// Ill-formed UTF-8 in a text is written as U+FFFD.
std::string bindings_to_json(std::span<const settings::KeyBinding> bindings);

} // namespace tembro_core::keymap
