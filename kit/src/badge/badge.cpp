/*
 * Picks the colours of a small text badge and builds its element. badge_colors turns a tone into
 * an accent palette, takes either a tinted fill or a bare outline from it, and then shifts the
 * label toward on_surface until contrast_ratio is satisfied. Badge::render reads the installed
 * theme on each call, so a new theme shows at the next render.
 */
#include <kelvane/badge/badge.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/color.hpp>
#include <kelvane/font.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/elements/text.hpp>

namespace kelvane::badge {

namespace {

// The weights apply to linear light, so each sRGB channel is linearised first. Alpha is ignored: a
// translucent colour must be flattened before it comes here.
float luminance(ui::Hsla c) {
  const ui::Rgba rgb = c.to_rgba();
  auto lin = [](float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  return 0.2126f * lin(rgb.r) + 0.7152f * lin(rgb.g) + 0.0722f * lin(rgb.b);
}

} // namespace

// Argument order does not matter, as the lighter colour goes on top: equal colours give 1, white
// and black 1.05 / 0.05 = 21.
float contrast_ratio(ui::Hsla a, ui::Hsla b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

BadgeColors badge_colors(const theme::ThemeColors& t, bool dark, BadgeTone tone, bool outlined) {
  const radio::ToneColors role = radio::tone_colors(t, static_cast<std::uint8_t>(tone));
  const theme::AccentPalette p = theme::accent_palette(role.color, role.on_color, t.on_surface, dark);
  BadgeColors c;
  c.fill = outlined ? ui::transparent_black() : p.tonal;
  c.outline = outlined ? p.border : ui::transparent_black();
  ui::Hsla background = t.surface;
  // The tinted fill is translucent, so contrast is measured against the fill laid over the
  // surface: at alpha 0.12, a channel of 0 over 1 becomes 0.88.
  if (!outlined) {
    const ui::Rgba f = c.fill.to_rgba(), s = t.surface.to_rgba();
    const float a = f.a;
    background = ui::Rgba{f.r * a + s.r * (1 - a), f.g * a + s.g * (1 - a), f.b * a + s.b * (1 - a), 1}
                     .to_hsla();
  }
  const ui::Hsla text = p.content;
  ui::Hsla label = text;
  float k = 0;
  // At most ten steps of 0.1. Each mixes from the original text colour, not from the last label,
  // so the shares do not compound. Rounding can carry k just past 1, hence the min; the loop then
  // ends on on_surface even if 4.5 was not reached.
  while (contrast_ratio(label, background) < 4.5f && k < 1) {
    k += 0.1f;
    label = color::mix_oklab(t.on_surface, text, std::min(k, 1.0f));
  }
  c.label = label;
  return c;
}

ui::Div Badge::render(ui::Window& window, ui::App& app) && {
  const theme::Theme& installed = theme::Theme::global(app);
  const BadgeColors c = badge_colors(installed.colors, installed.is_dark(), tone, outlined);
  const float size = installed.config.text_size * 13 / 14;
  const float offset = font::cap_center_offset(window, size);
  // The 1 px border is there for filled badges too, only transparent, so both looks take the same
  // space.
  return std::move(ui::div()
                       .flex_none()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .h(ui::rems(1.25f))
                       .p_l(ui::rems(0.375f))
                       .p_r(ui::rems(0.375f))
                       .rounded(ui::rems(0.25f))
                       .border(1)
                       .border_color(c.outline)
                       .bg(c.fill)
                       .text_size(ui::px(size))
                       .font_weight(ui::FontWeight{weight.value_or(installed.config.medium_weight)})
                       .line_height(ui::rems(1))
                       .text_color(c.label)
                       .whitespace_nowrap()
                       .child(ui::div().relative().top(ui::px(-offset)).child(ui::text(label))));
}

ui::AnyElement Badge::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::badge
