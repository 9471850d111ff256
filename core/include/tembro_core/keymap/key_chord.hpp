// Key chords and key texts: how the user writes a shortcut ("ctrl+k", "g m"), how it
// reads, and how it shows ("Ctrl+K", "G M").
//
// A chord is a normalised key name with three modifier flags; a key sequence is one or
// two chords. The platform key folds into ctrl. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace tembro_core::keymap {

struct KeyChord {
  std::string key; // normalised: lower-case, aliases resolved ("space", "arrowup", "+")
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  // Key texts byte for byte, and all three flags.
  bool operator==(const KeyChord&) const = default;
};

// One or two chords.
using KeySequence = std::vector<KeyChord>;

// Why a key text does not read.
enum class KeyTextErrorKind : std::uint8_t {
  Empty,           // no chord at all
  TooManyChords,   // more than two chords
  MissingKey,      // a chord without a key, or whose key is only a modifier
  UnknownModifier, // a modifier part that is not ctrl, meta, alt or shift
};

struct KeyTextError {
  KeyTextErrorKind kind = KeyTextErrorKind::Empty;
  std::string modifier; // UnknownModifier only: the offending piece, lower-cased

  bool operator==(const KeyTextError&) const = default;
};

// The chord for a key event, or none when the name is empty or names a modifier key
// pressed alone ("ctrl", "shift", "meta", "fn", ...). Lower-cases the name and resolves
// the aliases " " and "spacebar" (space), "up"/"down"/"left"/"right" (arrow...), "esc".
std::optional<KeyChord> normalize_key_name(std::string_view name, bool ctrl, bool alt, bool shift);

// One chord: modifiers and the key joined by "+", case-insensitive ("Ctrl+K", "ctrl++").
[[nodiscard]] tl::expected<KeyChord, KeyTextError> parse_chord(std::string_view text);

// One or two chords separated by white space ("g m"). The first error wins, except that
// too many chords is reported only once every chord has read.
[[nodiscard]] tl::expected<KeySequence, KeyTextError> parse_sequence(std::string_view text);

// Display texts: "Ctrl+Shift+K", "Alt+←", "Space"; chords of a sequence joined by a space.
std::string format_chord(const KeyChord& chord);
std::string format_sequence(std::span<const KeyChord> chords);

// The canonical key text that problems show: "ctrl+shift+k", "g m".
std::string canonical_text(std::span<const KeyChord> chords);

} // namespace tembro_core::keymap
