// kelvane/kbd/kbd.hpp: a keyboard shortcut shown as a row of small key caps.
//
// A plain value built, rendered and dropped within one frame: it keeps no state and
// takes no input. Colours come from the installed theme at render time.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace kelvane::kbd {

class Kbd {
 public:
  // One cap per key of the shortcut text ("Ctrl+K" → "Ctrl", "K").
  explicit Kbd(std::string_view shortcut);

  const std::vector<ui::SharedString>& keys() const { return keys_; }
  // Show each key's symbol where it has one ("⌃" for Ctrl) instead of its name.
  Kbd&& glyphs(bool on) && {
    glyphs_ = on;
    return std::move(*this);
  }

  // The label of each cap, one per key part in order: the key's symbol when `glyphs`
  // is set and it has one, else the part's own text.
  static std::vector<ui::SharedString> glyph_parts(std::span<const ui::SharedString> parts,
                                                   bool glyphs);

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  std::vector<ui::SharedString> keys_;
  bool glyphs_ = false;
};

// The symbol of a key name, compared after ASCII lower-casing ("ctrl" → "⌃", "shift" →
// "⇧", "up" → "↑"); none for any other name ("F5", "PgDn", "+").
std::optional<std::string_view> key_glyph(std::string_view name);

} // namespace kelvane::kbd
