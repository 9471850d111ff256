/*
 * Checks how key text becomes chords and how chords become text again. parse_sequence splits the
 * text at white space into at most two chords, folds case and resolves aliases, and
 * normalize_key_name does the like for a single pressed key. Chords then go out in two forms, one
 * for display and a canonical one that the parser reads back to an equal sequence.
 */
#include <tembro_core/keymap/key_chord.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tembro_core::keymap {
namespace {

// The flags come in the order ctrl, alt, shift, so chord("x", false, true) is alt+x. Keys are
// given already normalised, as nothing here folds case.
KeyChord chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false) {
  return KeyChord{std::move(key), ctrl, alt, shift};
}

struct SequenceCase {
  const char* name;
  std::string_view text;
  tl::expected<KeySequence, KeyTextError> expected;
};

// The modifier text is set only for UnknownModifier and holds the piece after lower-casing,
// "hyper" for "Hyper+k".
KeyTextError failure(KeyTextErrorKind kind, std::string modifier = {}) {
  return KeyTextError{kind, std::move(modifier)};
}

TEST(ParseSequence, Cases) {
  using K = KeyTextErrorKind;
  // A plus sign is both separator and key. At the end of a chord "++" means the plus key, so
  // "ctrl++" is ctrl with "+", but in "ctrl++k" the gap between the signs is an empty modifier and
  // an error. White space is split before plus signs are looked at: "alt+ left" becomes "alt+" and
  // "left", and the first has no key.
  const SequenceCase kCases[] = {
      {"ctrl and a key", "ctrl+k", KeySequence{chord("k", true)}},
      {"case folded", "CTRL+K", KeySequence{chord("k", true)}},
      {"meta is ctrl", "meta+k", KeySequence{chord("k", true)}},
      {"all modifiers, repeated", "Shift+alt+ctrl+shift+x",
       KeySequence{chord("x", true, true, true)}},
      {"two plus signs are the plus key", "ctrl++", KeySequence{chord("+", true)}},
      {"lone plus", "+", KeySequence{chord("+")}},
      {"leading plus ignored", "+k", KeySequence{chord("k")}},
      {"two chords", " g   m ", KeySequence{chord("g"), chord("m")}},
      {"chords split at any white space", "g\u3000m", KeySequence{chord("g"), chord("m")}},
      {"alias esc", "esc", KeySequence{chord("escape")}},
      {"alias up", "alt+up", KeySequence{chord("arrowup", false, true)}},
      {"alias spacebar", "spacebar", KeySequence{chord("space")}},
      {"non-ASCII key lower-cased", "É", KeySequence{chord("é")}},
      {"ctrl without key", "ctrl+", tl::unexpected(failure(K::MissingKey))},
      {"modifier alone", "shift", tl::unexpected(failure(K::MissingKey))},
      {"modifiers only", "ctrl+shift", tl::unexpected(failure(K::MissingKey))},
      {"key is a modifier name", "alt+cmd", tl::unexpected(failure(K::MissingKey))},
      {"unknown modifier", "Hyper+k", tl::unexpected(failure(K::UnknownModifier, "hyper"))},
      {"empty modifier piece", "ctrl++k", tl::unexpected(failure(K::UnknownModifier, ""))},
      {"empty text", "", tl::unexpected(failure(K::Empty))},
      {"spaces only", " \t ", tl::unexpected(failure(K::Empty))},
      {"three chords", "a b c", tl::unexpected(failure(K::TooManyChords))},
      {"space splits a chord", "alt+ left", tl::unexpected(failure(K::MissingKey))},
      // The first chord's error wins over the count of chords.
      {"error before count", "a hyper+b c", tl::unexpected(failure(K::UnknownModifier, "hyper"))},
  };
  for (const SequenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_sequence(c.text), c.expected);
  }
}

TEST(NormalizeKeyName, ModifierKeysAloneGiveNoChord) {
  for (std::string_view name : {"Control", "SHIFT", "meta", "Super", "win", "cmd", "fn", "platform",
                                "function", "alt", "ctrl", ""}) {
    SCOPED_TRACE(name);
    // Ctrl is passed as held to show that a modifier flag doesn't turn a modifier key into a
    // chord. An empty name gives none either.
    EXPECT_FALSE(normalize_key_name(name, true, false, false).has_value());
  }
  // The space character gets a name because parse_sequence treats a raw space as the gap between
  // two chords.
  EXPECT_EQ(normalize_key_name(" ", false, false, true), chord("space", false, false, true));
  EXPECT_EQ(normalize_key_name("Enter", true, true, false), chord("enter", true, true));
  // Only exact aliases are resolved.
  EXPECT_EQ(normalize_key_name("upper", false, false, false), chord("upper"));
}

struct FormatCase {
  const char* name;
  KeyChord chord;
  std::string_view shown;
  std::string_view canonical;
};

// Display text upper-cases the key and may make it longer, as "ß" becomes "SS", so it is no base
// for comparing chords. Canonical text keeps the lower-case key. Both put modifiers in the order
// ctrl, alt, shift, whatever order was typed.
TEST(FormatChord, DisplayAndCanonicalTexts) {
  const FormatCase kCases[] = {
      {"arrow with alt", chord("arrowleft", false, true), "Alt+←", "alt+arrowleft"},
      {"space", chord("space"), "Space", "space"},
      {"modifier order", chord("k", true, true, true), "Ctrl+Alt+Shift+K", "ctrl+alt+shift+k"},
      {"function key", chord("f5"), "F5", "f5"},
      {"upper-case of one character may be two", chord("ß", true), "Ctrl+SS", "ctrl+ß"},
      {"plus key", chord("+", true), "Ctrl++", "ctrl++"},
      {"empty key", chord(""), "", ""},
  };
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_chord(c.chord), c.shown);
    // canonical_text works on a whole sequence, so the single chord is wrapped in a list of one.
    EXPECT_EQ(canonical_text(std::vector<KeyChord>{c.chord}), c.canonical);
  }
  KeySequence g_m = {chord("g"), chord("m")};
  EXPECT_EQ(format_sequence(g_m), "G M");
  EXPECT_EQ(canonical_text(g_m), "g m");
  // Canonical text reads back as the same sequence.
  auto meta = parse_sequence("Meta+Shift+K");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(canonical_text(*meta), "ctrl+shift+k");
  EXPECT_EQ(parse_sequence(canonical_text(*meta)), *meta);
}

} // namespace
} // namespace tembro_core::keymap
