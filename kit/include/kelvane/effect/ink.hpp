// kelvane/effect/ink.hpp: the bar that marks the active entry of a strip and glides to a
// new entry (250 ms on cubic Bézier (0.35, 0, 0.25, 1)). The caller measures the entry;
// the two moving values live under the ink's id ("ink-start", "ink-len").
#pragma once

#include <optional>

#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::effect::ripple {

struct Ink {
  ui::ElementId id;
  float start = 0;     // px along the strip
  float length = 0;    // px along the strip
  float thickness = 2; // px across it
  std::optional<ui::Hsla> color; // none: the theme's primary
  bool vertical = false;         // along the left edge instead of the bottom
};

// Absolutely placed: a child of the strip's relatively placed container.
ui::Div ink(Ink args, ui::Window& window, ui::App& app);

} // namespace kelvane::effect::ripple
