/*
 * Turns key text into chords and chords back into text. parse_sequence splits on white space and
 * gives each piece to parse_chord, which separates the modifiers and passes the key name through
 * normalize_key_name, so different spellings of a key end up as equal chords. Going back,
 * canonical_text writes a lower-case form that parses to the same chords if they came from
 * parse_sequence, and the format functions write the form for display.
 */
#include <tembro_core/keymap/key_chord.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include <tembro_core/text/unicode.hpp>

namespace tembro_core::keymap {
namespace {

// Names that cannot stand as the key of a chord. The list is wider than the modifiers parse_chord
// accepts: "cmd" alone is a missing key, while "cmd+k" is an unknown modifier.
constexpr std::array<std::string_view, 11> kModifierKeys = {
    "fn", "alt", "cmd", "win", "ctrl", "meta", "shift", "super", "control", "platform", "function"};

struct Alias {
  std::string_view from;
  std::string_view to;
};
// Matched after lower-casing, so the left side must be lower case. The " " entry serves direct
// callers of normalize_key_name, since parse_chord trims its input and cannot produce it.
constexpr std::array<Alias, 7> kAliases = {{{" ", "space"},
                                            {"spacebar", "space"},
                                            {"up", "arrowup"},
                                            {"down", "arrowdown"},
                                            {"left", "arrowleft"},
                                            {"right", "arrowright"},
                                            {"esc", "escape"}}};

struct Arrow {
  std::string_view key;
  std::string_view shown;
};
constexpr std::array<Arrow, 4> kArrows = {
    {{"arrowup", "↑"}, {"arrowdown", "↓"}, {"arrowleft", "←"}, {"arrowright", "→"}}};

KeyTextError error(KeyTextErrorKind kind, std::string modifier = {}) {
  return KeyTextError{kind, std::move(modifier)};
}

// Arrows are shown as symbols; other keys get a capital first letter, so "space" becomes "Space".
std::string key_display_name(std::string_view key) {
  for (const Arrow& arrow : kArrows) {
    if (key == arrow.key) return std::string(arrow.shown);
  }
  return text::upper_first(key);
}

} // namespace

std::optional<KeyChord> normalize_key_name(std::string_view name, bool ctrl, bool alt, bool shift) {
  std::string key = text::to_lower(name);
  for (const Alias& alias : kAliases) {
    if (key == alias.from) {
      key = alias.to;
      // One replacement is enough, because no alias leads to another alias.
      break;
    }
  }
  if (key.empty()) return std::nullopt;
  // A modifier by itself makes no chord, whatever flags come with it.
  if (std::find(kModifierKeys.begin(), kModifierKeys.end(), key) != kModifierKeys.end()) {
    return std::nullopt;
  }
  return KeyChord{std::move(key), ctrl, alt, shift};
}

tl::expected<KeyChord, KeyTextError> parse_chord(std::string_view chord_text) {
  // whole, key and modifiers are all views into lowered, so it must stay alive and unchanged until
  // the chord is built.
  std::string lowered = text::to_lower(text::trim(chord_text));
  std::string_view whole = lowered;

  // "+" alone and a trailing "++" both mean the plus key; otherwise the key follows the
  // last plus sign.
  std::string_view key;
  std::string_view modifiers;
  if (whole == "+") {
    key = whole;
  } else if (whole.ends_with("++")) {
    // For "ctrl++" the key is "+" and the modifiers are "ctrl"; both plus signs are cut off, the
    // separator and the key.
    key = whole.substr(whole.size() - 1);
    modifiers = whole.substr(0, whole.size() - 2);
  } else if (auto plus = whole.rfind('+'); plus != std::string_view::npos) {
    // "ctrl+shift+k" splits into the key "k" and the modifiers "ctrl+shift". "ctrl+" leaves an
    // empty key, which is refused below.
    key = whole.substr(plus + 1);
    modifiers = whole.substr(0, plus);
  } else {
    key = whole;
  }

  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  // Without this guard a plain "k" would run the loop once with an empty modifier and be refused.
  if (!modifiers.empty()) {
    std::size_t start = 0;
    while (true) {
      std::size_t end = modifiers.find('+', start);
      std::string_view modifier = modifiers.substr(
          start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // meta is folded into ctrl, so "meta+k" and "ctrl+k" are the same chord and count as
      // duplicates.
      if (modifier == "ctrl" || modifier == "meta") {
        ctrl = true;
      } else if (modifier == "alt") {
        alt = true;
      } else if (modifier == "shift") {
        shift = true;
      } else {
        // An empty part lands here too: "ctrl++k" has the modifiers "ctrl" and "".
        return tl::unexpected(error(KeyTextErrorKind::UnknownModifier, std::string(modifier)));
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  if (key.empty()) return tl::unexpected(error(KeyTextErrorKind::MissingKey));
  auto chord = normalize_key_name(key, ctrl, alt, shift);
  // Reached when the key is itself a modifier name, as in "ctrl+shift".
  if (!chord) return tl::unexpected(error(KeyTextErrorKind::MissingKey));
  return std::move(*chord);
}

tl::expected<KeySequence, KeyTextError> parse_sequence(std::string_view key_text) {
  KeySequence chords;
  for (std::string_view chord_text : text::split_white_space(key_text)) {
    auto chord = parse_chord(chord_text);
    if (!chord) return tl::unexpected(std::move(chord.error()));
    chords.push_back(std::move(*chord));
  }
  if (chords.empty()) return tl::unexpected(error(KeyTextErrorKind::Empty));
  // Counted after parsing, so a bad chord anywhere in a long text is reported before the excess.
  if (chords.size() > 2) return tl::unexpected(error(KeyTextErrorKind::TooManyChords));
  return chords;
}

std::string format_chord(const KeyChord& chord) {
  std::string out;
  if (chord.ctrl) out += "Ctrl+";
  if (chord.alt) out += "Alt+";
  if (chord.shift) out += "Shift+";
  out += key_display_name(chord.key);
  return out;
}

std::string format_sequence(std::span<const KeyChord> chords) {
  std::string out;
  bool first = true;
  for (const KeyChord& chord : chords) {
    if (!first) out += ' ';
    first = false;
    out += format_chord(chord);
  }
  return out;
}

// The fixed order of modifiers gives "shift+ctrl+k" and "ctrl+shift+k" the same text,
// "ctrl+shift+k".
std::string canonical_text(std::span<const KeyChord> chords) {
  std::string out;
  bool first = true;
  for (const KeyChord& chord : chords) {
    if (!first) out += ' ';
    first = false;
    if (chord.ctrl) out += "ctrl+";
    if (chord.alt) out += "alt+";
    if (chord.shift) out += "shift+";
    out += chord.key;
  }
  return out;
}

} // namespace tembro_core::keymap
