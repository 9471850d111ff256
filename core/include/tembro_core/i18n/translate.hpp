// tembro_core/i18n/translate.hpp - looking up the texts the user sees.
//
// Every label, tooltip, dialog text, toast and error message is found by a dotted key
// ("player.bar.play") in the catalogue of the current language. A key missing in
// Vietnamese falls back to English, and a key in neither shows as the key itself, so a
// missing entry is visible on screen. Safe to call from any thread; the catalogues are
// built on first use and never change afterwards.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <tembro_core/i18n/language.hpp>

namespace tembro_core::i18n {

// One "{name}" marker and the text that replaces it.
struct Arg {
  std::string_view name;
  std::string_view value;
};

// The text of `key` in the current language (detecting the language first when none is
// chosen). The view stays valid until the program ends, except when the key is found in no
// catalogue: then it is `key` itself and lives as long as the caller's text. Does not
// allocate once the catalogues are built.
[[nodiscard]] std::string_view t(std::string_view key);

// t(key) with every "{name}" of each argument replaced by its value, argument by argument
// in the given order. Markers without an argument stay as they are.
[[nodiscard]] std::string t_with(std::string_view key, std::initializer_list<Arg> args);

// The replacement step of t_with on any text: for each argument in order, every
// occurrence of "{name}" is replaced, left to right without overlaps. A value is not
// searched again for its own marker, but later arguments see it, so a value holding
// "{other}" is filled by a later argument named other.
[[nodiscard]] std::string fill_placeholders(std::string text, std::initializer_list<Arg> args);

} // namespace tembro_core::i18n
