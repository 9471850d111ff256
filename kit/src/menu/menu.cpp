/*
 * Decides which menu entry a key press or typed text leads to, and turns keystrokes into readable
 * labels. The search works on a list pairing each entry's label with whether it can be selected,
 * in the same order as the menu's items, so a resulting index is valid for both. Typed text passes
 * from move_highlight through starts_with_ignore_case to find_prefix_match. None of the functions
 * keeps state between calls.
 */
#include <kelvane/menu/menu.hpp>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <base/utf8.hpp>
#include <kelvane/kbd/shortcut.hpp>

namespace kelvane::menu {
namespace {

std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The code points of `text`, each lower-cased on its own: ASCII letters by offset, the
// rest from U+00C0 on by the full mapping (which may give several characters).
std::vector<std::string> lowered_characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_at(text, at);
    const std::string_view character = text.substr(at, d.length);
    // The loop advances by the decoded length alone, so it needs at least one byte per step, for
    // ill-formed input as well.
    at += d.length;
    if (d.valid && d.code_point >= U'A' && d.code_point <= U'Z') {
      out.emplace_back(1, static_cast<char>(d.code_point + 32));
    } else if (d.valid && d.code_point >= 0xC0) {
      out.push_back(lower(character));
    } else {
      out.emplace_back(character); // ASCII, or ill-formed bytes as they are
    }
  }
  return out;
}

} // namespace

bool Menu::has_items() const {
  for (const MenuItem& item : items)
    if (item.as_item() != nullptr) return true;
  return false;
}

Entries entries_of(const Menu& menu) {
  Entries entries;
  entries.reserve(menu.items.size());
  for (const MenuItem& item : menu.items) {
    const Item* i = item.as_item();
    // Entries that are not items keep their place with an empty label; dropping them would shift
    // the later indices.
    entries.emplace_back(i ? std::string(i->label.view()) : std::string(), item.is_selectable());
  }
  return entries;
}

std::optional<std::size_t> move_highlight(const Entries& entries, std::optional<std::size_t> current,
                                          const HighlightMove& move) {
  const std::size_t n = entries.size();
  if (n == 0) return std::nullopt;
  // A highlight left over from a longer menu counts as no highlight.
  if (current && *current >= n) current.reset();
  // Tries each entry once, beginning with start itself and wrapping round. Adding n before
  // subtracting k keeps the unsigned value from going below zero: with n = 5, start = 1 and k = 3
  // the result is 3.
  auto walk = [&](std::size_t start, bool forwards) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = forwards ? (start + k) % n : (start + n - k) % n;
      if (entries[at].second) return at;
    }
    return std::nullopt;
  };
  switch (move.kind) {
  case HighlightMove::Kind::Prev:
    // Stepping back from entry 0 of 5 gives (0 + 4) % 5 = 4, the last one. If the current entry is
    // the only selectable one, the walk comes back to it.
    return walk(current ? (*current + n - 1) % n : n - 1, false);
  case HighlightMove::Kind::Next:
    return walk(current && *current + 1 < n ? *current + 1 : 0, true);
  case HighlightMove::Kind::First:
    return walk(0, true);
  case HighlightMove::Kind::Last:
    return walk(n - 1, false);
  case HighlightMove::Kind::TypeAhead:
    return starts_with_ignore_case(entries, move.text, current);
  }
  return std::nullopt;
}

std::optional<std::size_t> starts_with_ignore_case(const Entries& entries, std::string_view query,
                                                   std::optional<std::size_t> current) {
  if (query.empty()) return std::nullopt;
  const std::vector<std::string> characters = lowered_characters(query);
  bool repeated = true;
  for (const std::string& c : characters) repeated = repeated && c == characters.front();
  // One letter, or the same letter repeated, steps through the entries beginning with it, so the
  // search starts after the current one: "ss" at entry 2 looks for "s" from 3. Mixed text such as
  // "sa" starts at the current entry, which therefore stays highlighted while it still matches.
  if (repeated) {
    const std::size_t start = current ? *current + 1 : 0;
    return find_prefix_match(entries, characters.front(), start);
  }
  return find_prefix_match(entries, query, current.value_or(0));
}

std::optional<std::size_t> find_prefix_match(const Entries& entries, std::string_view query,
                                             std::size_t start) {
  const std::string q = lower(base::utf8::trim_white_space(query));
  const std::size_t n = entries.size();
  if (q.empty() || n == 0) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    // The modulo also covers a start equal to n, which occurs when the current entry is the last.
    const std::size_t at = (start + k) % n;
    if (!entries[at].second) continue;
    const std::string label = lower(base::utf8::trim_white_space(entries[at].first));
    // Both sides are trimmed and lower-cased as whole strings, so comparing bytes is enough.
    if (label.size() >= q.size() && label.compare(0, q.size(), q) == 0) return at;
  }
  return std::nullopt;
}

// The order of the modifiers is fixed: control and shift give "Ctrl+Shift+" followed by the key's
// label, whichever was pressed first.
std::string keystroke_label(const ui::Keystroke& keystroke) {
  const ui::Modifiers& m = keystroke.modifiers;
  std::string out;
  auto add = [&](std::string_view word) {
    if (!out.empty()) out += '+';
    out += word;
  };
  if (m.function) add("Fn");
  if (m.control) add("Ctrl");
  if (m.alt) add("Alt");
  if (m.shift) add("Shift");
  if (m.platform) add("Win");
  add(key_label(keystroke.key));
  return out;
}

std::vector<std::string> keystroke_labels(const std::vector<ui::Keystroke>& keystrokes) {
  std::vector<std::string> out;
  out.reserve(keystrokes.size());
  for (const ui::Keystroke& k : keystrokes) out.push_back(keystroke_label(k));
  return out;
}

} // namespace kelvane::menu
