// kelvane/kbd/shortcut.hpp: what the user sees of shortcut texts and key names. Pure
// functions, callable from any render.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::kbd {

// "Ctrl+K" → "Ctrl", "K". A plus sign where a key is expected is the plus key
// ("Ctrl++" → "Ctrl", "+"); parts are trimmed of Unicode white space and kept as written.
std::vector<std::string> split_shortcut(std::string_view text);

} // namespace kelvane::kbd

namespace kelvane::menu {

// The label of a key name as the keymap writes it: "pagedown" → "PgDn", "a" → "A",
// "f10" → "F10", "tab" → "Tab".
std::string key_label(std::string_view key);

} // namespace kelvane::menu
