/*
 * Translates the kit's derived colours and fixed timings into the widget package's own theme
 * global, so both draw alike.
 */
#include "theme/widget_theme.hpp"

#include <chrono>

#include <ui/widgets/theme.hpp>

namespace kelvane::theme::detail {

void push_widget_theme(const Theme& theme, ui::App& app) {
  using namespace std::chrono_literals;
  const ThemeColors& t = theme.colors;
  // Starts from a copy of the package's current theme, so fields not assigned below keep their
  // values. After a switch between light and dark, the colours set here follow the kit while the
  // untouched ones stay as they were.
  ui::widgets::Theme w = ui::widgets::Theme::get(app);
  w.dark = theme.is_dark();
  w.caret_blink_period = 1s;
  w.scrollbar_hide_delay = 0ms;
  w.transition = 160ms;
  w.hover_delay = 0ms;
  w.scrollbar_always_visible = false;
  w.shadows = false;
  w.background = t.surface;
  w.foreground = t.on_surface;
  w.popover = t.surface;
  w.popover_foreground = t.on_surface;
  w.primary = t.primary;
  w.primary_foreground = t.on_primary;
  // secondary and its foreground stay the package's own.
  w.muted = t.neutral_100;
  w.muted_foreground = t.on_surface_variant;
  // accent and its foreground stay the package's own.
  w.danger = t.error;
  w.danger_foreground = t.on_error;
  w.input = t.surface_variant;
  w.border = t.outline;
  w.selection = t.primary_muted;
  app.set_global(std::move(w));
}

} // namespace kelvane::theme::detail
