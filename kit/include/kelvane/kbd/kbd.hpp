// kelvane/kbd/kbd.hpp: a keyboard shortcut shown as a row of small key caps.
//
// A plain value built, rendered and dropped within one frame: it keeps no state and
// takes no input. Colours come from the installed theme at render time.
#pragma once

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

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  std::vector<ui::SharedString> keys_;
};

} // namespace kelvane::kbd
