/*
 * Builds the empty themed div that a floating panel starts from, leaving id, content and position
 * to the caller.
 */
#include <kelvane/overlay/panel_surface.hpp>

#include <algorithm>

#include <kelvane/theme/theme.hpp>
#include <ui/window.hpp>

namespace kelvane::overlay {

ui::Div panel_surface(ui::Window& window, ui::App& app) {
  const theme::Theme& theme = theme::Theme::global(app);
  // kPanelWindowInset is the total taken off the window width, not an amount per side, so in a
  // narrow window the panel shrinks with it.
  const float max_width = std::min(kPanelMaxWidth, window.viewport_size().width - kPanelWindowInset);
  ui::Div div = ui::div();
  div.bg(theme.colors.surface)
      .text_color(theme.colors.on_surface)
      .text_size(ui::px(theme.config.text_size))
      .rounded(ui::px(kPanelRadius))
      .shadow(std::vector<ui::BoxShadow>{{ui::hsla(0, 0, 0, 0.2f), {0, 12}, 28, 0},
                                         {ui::hsla(0, 0, 0, 0.1f), {0, 2}, 4, 0}})
      .max_w(ui::px(max_width));
  if (theme.is_dark()) div.border(1).border_color(theme.colors.surface_variant);
  return div;
}

} // namespace kelvane::overlay
