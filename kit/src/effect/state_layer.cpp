/*
 * Builds a circular, absolutely positioned layer that carries a control's focus or hover tint and,
 * while the control is interactive, its press ripple.
 */
#include <kelvane/effect/state_layer.hpp>

#include <kelvane/effect/ripple.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>

namespace kelvane::effect {

ui::Div state_layer(float size, float scale, bool focus_visible, bool interactive,
                    ui::Hsla ripple_color, const ripple::RippleTrigger& trigger, ui::App& app) {
  const theme::SelectionColors colors =
      theme::selection_control_colors(theme::Theme::global(app).colors);
  const float d = size * scale;
  // The scaled circle stays centred on the box: size 20 and scale 2 give d = 40 and an offset of
  // -10.
  const float offset = (size - d) / 2;
  ui::Div layer = ui::div();
  layer.id("state").absolute().top(ui::px(offset)).left(ui::px(offset)).size(ui::px(d)).rounded_full();
  // Focus takes precedence, so a focused layer gets no hover style.
  if (focus_visible) {
    layer.bg(colors.neutral_400_34);
  } else if (interactive) {
    layer.group_hover("kelvane-control", ui::style().bg(colors.neutral_400_20));
  }
  if (interactive) {
    ripple::RippleOptions options;
    options.radius = d / 2;
    options.color = ripple_color;
    options.centered = true;
    ripple::attach_ripple(layer, options, trigger);
  }
  return layer;
}

} // namespace kelvane::effect
