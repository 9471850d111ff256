/*
 * Turns text such as "ctrl-shift-a" into a keystroke and back. Parsing splits the text at dashes,
 * reads all parts but the last as modifiers, normalizes the last into a key name and derives the
 * character it types. Writing uses one fixed modifier order, so equivalent spellings come out the
 * same.
 */
#include <ui/keystroke.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include <base/ascii.hpp>

namespace ui {

namespace {

constexpr std::array kNamedKeys = {
    "space", "enter", "tab",     "escape", "backspace", "delete",   "insert",
    "home",  "end",   "pageup",  "up",     "pagedown",  "down",     "left",
    "right", "shift", "control", "alt",    "platform",  "function",
};

// One UTF-8 code point.
bool is_single_char(std::string_view s) {
  if (s.empty()) return false;
  const auto lead = static_cast<unsigned char>(s[0]);
  // The length is read from the lead byte alone: 0xC3 calls for two bytes. Continuation bytes are
  // not checked.
  std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  return s.size() == len;
}

// Sets the flag and returns true through the assignment; an unknown token returns false and
// changes nothing. Expects lower case.
bool set_modifier(std::string_view token, Modifiers& m) {
  if (token == "ctrl") return m.control = true;
  if (token == "alt") return m.alt = true;
  if (token == "shift") return m.shift = true;
  if (token == "fn") return m.function = true;
  if (token == "cmd" || token == "super" || token == "win") return m.platform = true;
  return false;
}

} // namespace

bool is_key_name(std::string_view key) {
  if (is_single_char(key)) return true;
  if (std::find(kNamedKeys.begin(), kNamedKeys.end(), key) != kNamedKeys.end()) return true;
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + (c - '0');
    }
    // Accepts f1 to f24. The test on the first digit rejects padded forms such as f05, which would
    // otherwise count as 5.
    return n >= 1 && n <= 24 && key[1] != '0';
  }
  return false;
}

Result<Keystroke> Keystroke::parse(std::string_view text) {
  auto fail = [&] { return tl::unexpected(Error::invalid_keystroke(text)); };
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // A trailing "--" is the key '-' after the modifiers; "-" alone is that key too.
  bool minus_key = false;
  if (rest == "-") {
    minus_key = true;
    rest = {};
  } else if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "--") {
    minus_key = true;
    rest.remove_suffix(2);
    // "--" alone has no modifier in front of the key, so it is rejected; "ctrl--" leaves "ctrl"
    // here and becomes ctrl with the minus key.
    if (rest.empty()) return fail();
  }
  if (!rest.empty()) {
    for (;;) {
      std::size_t dash = rest.find('-');
      parts.push_back(rest.substr(0, dash));
      if (dash == std::string_view::npos) break;
      rest.remove_prefix(dash + 1);
    }
  }
  Keystroke keystroke;
  std::string_view key_part;
  if (minus_key) {
    key_part = "-";
  } else {
    if (parts.empty()) return fail();
    key_part = parts.back();
    parts.pop_back();
  }
  for (std::string_view part : parts) {
    // An empty part comes from a stray dash, as in "ctrl--a", and fails like an unknown modifier.
    if (part.empty() || !set_modifier(base::ascii::lower(part), keystroke.modifiers)) return fail();
  }
  if (key_part.empty()) return fail();
  std::string key = is_single_char(key_part) ? std::string(key_part) : base::ascii::lower(key_part);
  if (key == "ctrl") key = "control";
  if (key == "cmd" || key == "super" || key == "win") key = "platform";
  // "A" becomes the key "a" without setting shift. Single characters of several bytes keep their
  // case.
  if (key.size() == 1) key = base::ascii::lower(key);
  if (!is_key_name(key)) return fail();
  keystroke.key = std::move(key);
  if (keystroke.key == "space") {
    keystroke.key_char = " ";
  } else if (is_single_char(keystroke.key)) {
    std::string typed = keystroke.key;
    // Only single-byte characters are raised: shift-a keeps the key "a" and types "A", while
    // shift-1 still types "1".
    if (keystroke.modifiers.shift && typed.size() == 1)
      typed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0])));
    keystroke.key_char = std::move(typed);
  }
  return keystroke;
}

// Aliases collapse to one name, so "shift-cmd-a" is written as "shift-super-a".
std::string Keystroke::to_string() const {
  std::string out;
  if (modifiers.control) out += "ctrl-";
  if (modifiers.alt) out += "alt-";
  if (modifiers.shift) out += "shift-";
  if (modifiers.function) out += "fn-";
  if (modifiers.platform) out += "super-";
  out += key;
  return out;
}

} // namespace ui
