/*
 * Turns a button's variant and kind into container, label and outline colours for rest, hover and
 * pressed. ButtonVariant::colors yields two accent palettes, one for rest and one for the active
 * states, and content_colors picks the tones that the kind needs from them. Nothing is stored, so
 * the result follows the theme colours passed in.
 */
#include <kelvane/button/colors.hpp>

#include <kelvane/color.hpp>
#include <kelvane/theme/theme.hpp>

namespace kelvane::button {

ButtonVariant::Palettes ButtonVariant::colors(const ui::App& app) const {
  const theme::Theme& installed = theme::Theme::global(app);
  return colors(installed.colors, installed.is_dark());
}

ButtonVariant::Palettes ButtonVariant::colors(const theme::ThemeColors& t, bool dark) const {
  using theme::accent_palette;
  if (const Role* role = std::get_if<Role>(&choice)) {
    // Primary is the starting value, so its case has nothing to set.
    ui::Hsla seed = t.primary, label = t.on_primary;
    switch (*role) {
    case Role::Primary:
      break;
    case Role::Error:
      seed = t.error, label = t.on_error;
      break;
    case Role::Warning:
      seed = t.warning, label = t.on_warning;
      break;
    case Role::Success:
      seed = t.success, label = t.on_success;
      break;
    }
    const theme::AccentPalette p = accent_palette(seed, label, t.on_surface, dark);
    return {p, p};
  }
  if (std::holds_alternative<Neutral>(choice)) {
    // The one choice with two different palettes: a neutral button rests in the on_surface colour
    // and turns to primary when hovered or pressed.
    return {accent_palette(t.on_surface, color::label_color_for(t.on_surface), t.on_surface, dark),
            accent_palette(t.primary, t.on_primary, t.on_surface, dark)};
  }
  const ui::Hsla custom = std::get<ui::Hsla>(choice);
  const theme::AccentPalette p =
      accent_palette(custom, color::label_color_for(custom), t.on_surface, dark);
  return {p, p};
}

// Each row lists container, label and outline. Rest draws on r, hover and pressed on a; swapping
// them would show a neutral button in primary at rest.
ButtonStateColors content_colors(ButtonKind kind, const theme::AccentPalette& r,
                                 const theme::AccentPalette& a, ui::Hsla surface,
                                 ui::Hsla on_surface, bool dark) {
  const ui::Hsla none = ui::transparent_black();
  switch (kind) {
  case ButtonKind::Text:
    return {{none, r.content, none}, {a.ghost_hover, a.content, none},
            {a.ghost_pressed, a.content, none}};
  case ButtonKind::Filled:
    return {{r.solid, r.on_solid, none}, {a.solid_hover, a.on_solid, none},
            {a.solid_pressed, a.on_solid, none}};
  case ButtonKind::Tonal:
    return {{r.tonal, r.content, none}, {a.tonal_hover, a.content, none},
            {a.tonal_pressed, a.content, none}};
  case ButtonKind::Outlined:
  case ButtonKind::Dashed:
    return {{none, r.content, r.border}, {a.ghost_hover, a.content, a.border_hover},
            {a.ghost_pressed, a.content, a.border_pressed}};
  case ButtonKind::Elevated: {
    // Dark themes tint the resting card with 4% on_surface to set it off from the surface; light
    // ones use the surface as it is. Hover and pressed go on to 6% and 10% in both.
    const ui::Hsla rest = dark ? color::mix_oklab(on_surface, surface, 0.04f) : surface;
    return {{rest, r.content, none},
            {color::mix_oklab(on_surface, surface, 0.06f), a.content, none},
            {color::mix_oklab(on_surface, surface, 0.10f), a.content, none}};
  }
  }
  return {};
}

} // namespace kelvane::button
