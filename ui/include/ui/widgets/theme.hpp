// ui/widgets/theme.hpp: the widget package's theme, an application global.
//
// The package's own controls (scrollbars, text inputs, ...) draw with it. An application
// or its kit fills it in; widgets::init installs the defaults below when none is set.
// The colour slots are in a fixed order (background first, selection last), the order in
// which a kit fills them.
#pragma once

#include <chrono>

#include <ui/clock.hpp>
#include <ui/color.hpp>

namespace ui {
class App;
}

namespace ui::widgets {

struct Theme {
  bool dark = false;

  // Durations.
  Duration caret_blink_period = std::chrono::milliseconds(500);
  Duration scrollbar_hide_delay = std::chrono::milliseconds(1000);
  Duration transition = std::chrono::milliseconds(150);
  Duration hover_delay = std::chrono::milliseconds(500);

  // Switches.
  bool scrollbar_always_visible = false;
  bool shadows = true;

  // Colour slots, in this order.
  Hsla background = rgb(0xffffff);
  Hsla foreground = rgb(0x0f172a);
  Hsla popover = rgb(0xffffff);
  Hsla popover_foreground = rgb(0x0f172a);
  Hsla primary = rgb(0x1d4ed8);
  Hsla primary_foreground = rgb(0xffffff);
  Hsla secondary = rgb(0xf1f5f9);
  Hsla secondary_foreground = rgb(0x0f172a);
  Hsla muted = rgb(0xf1f5f9);
  Hsla muted_foreground = rgb(0x64748b);
  Hsla accent = rgb(0xe2e8f0);
  Hsla accent_foreground = rgb(0x0f172a);
  Hsla danger = rgb(0xdc2626);
  Hsla danger_foreground = rgb(0xffffff);
  Hsla input = rgb(0xcbd5e1);
  Hsla border = rgb(0xe2e8f0);
  Hsla selection = rgba(0x1d4ed84d);

  // The installed theme, or the defaults when none is installed.
  static const Theme& get(const App& app);
};

} // namespace ui::widgets
