/*
 * Derives the colours of control parts, such as fields, disabled labels and selection marks, from
 * the theme colours. Most are fixed mixes with white, black, the surface or, through at_alpha,
 * transparency. The outline of an unselected control is different: on a dark surface its alpha is
 * searched for until the contrast suffices. The results are filled in by position, so the
 * initialisers must follow the field order of each struct.
 */
#include <kelvane/theme/control_colors.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/color.hpp>

namespace kelvane::theme {
namespace {

using color::mix_oklab;

// Relative luminance as WCAG 2.0 defines it, of the clamped channels.
float luminance(float r, float g, float b) {
  // Undoes the sRGB curve: values near black use the straight piece, the rest the power.
  auto linear = [](float c) {
    c = color::clamp01(c);
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  };
  return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

// The order of the arguments does not matter. Equal luminances give 1, and black against white
// gives 1.05 / 0.05 = 21.
float contrast(float y1, float y2) {
  return (std::max(y1, y2) + 0.05f) / (std::min(y1, y2) + 0.05f);
}

ui::Hsla unselected_outline(const ThemeColors& t) {
  const ui::Rgba s = color::hsla_to_rgba(t.surface);
  const ui::Rgba c = color::hsla_to_rgba(t.on_surface_variant);
  const float surface_y = luminance(s.r, s.g, s.b);
  // Contrast with black reaches 4.5 at a luminance of 0.175, so a surface at least that light
  // takes the fixed neutral outline and skips the search.
  if (contrast(surface_y, 0.0f) >= 4.5f) return at_alpha(t.neutral_400, 0.40f);
  float alpha = 1.0f;
  // Counts upwards in whole percents, so the first hit is the faintest outline with a contrast of
  // 3. If none up to 99 reaches it, the alpha stays at 1.
  for (int k = 40; k <= 99; ++k) {
    const float a = static_cast<float>(k) / 100.0f;
    // Blends the channels as painting over the surface would: at 0.5, a channel of 0.6 over 0.1
    // gives 0.35.
    const float y = luminance(a * c.r + (1 - a) * s.r, a * c.g + (1 - a) * s.g,
                              a * c.b + (1 - a) * s.b);
    if (contrast(y, surface_y) >= 3.0f) {
      alpha = a;
      break;
    }
  }
  return at_alpha(t.on_surface_variant, alpha);
}

} // namespace

ui::Hsla at_alpha(ui::Hsla c, float k) {
  // Here k is the share of c, so an opaque colour with k = 0.4 ends up with an alpha of 0.4.
  return mix_oklab(c, ui::transparent_black(), k);
}

// Dark mode mixes more of on_surface into the fifth colour, 30 percent against 15.
AccentPalette accent_palette(ui::Hsla seed, ui::Hsla label, ui::Hsla on_surface, bool dark) {
  return {seed,
          label,
          mix_oklab(seed, ui::white(), 0.88f),
          mix_oklab(seed, ui::black(), 0.88f),
          mix_oklab(seed, on_surface, dark ? 0.70f : 0.85f),
          at_alpha(seed, 0.09f),
          at_alpha(seed, 0.12f),
          at_alpha(seed, 0.12f),
          at_alpha(seed, 0.20f),
          at_alpha(seed, 0.26f),
          at_alpha(seed, 0.40f),
          at_alpha(seed, 0.70f),
          seed};
}

DisabledColors disabled_colors(ui::Hsla base) {
  return {at_alpha(base, 0.30f), at_alpha(base, 0.036f), at_alpha(base, 0.15f)};
}

FieldColors field_colors(const ThemeColors& t) {
  // The soft tones keep 72 percent of the role and take the rest from the surface. Their
  // translucent versions below start from the soft tone and not from the full role colour.
  const ui::Hsla error_soft = mix_oklab(t.error, t.surface, 0.72f);
  const ui::Hsla warning_soft = mix_oklab(t.warning, t.surface, 0.72f);
  return {t.on_surface,
          t.on_surface_variant,
          t.surface,
          t.neutral_alpha_100,
          t.outline,
          t.outline_strong,
          t.primary_muted,
          at_alpha(t.outline_strong, 0.10f),
          at_alpha(t.primary, 0.12f),
          error_soft,
          at_alpha(error_soft, 0.20f),
          at_alpha(error_soft, 0.30f),
          warning_soft,
          at_alpha(warning_soft, 0.20f),
          at_alpha(warning_soft, 0.30f)};
}

// The last colour runs the contrast search on each call, at up to 60 steps on a dark surface.
SelectionColors selection_control_colors(const ThemeColors& t) {
  return {t.primary,
          t.on_primary,
          t.neutral_400,
          t.neutral_300,
          t.surface,
          at_alpha(t.neutral_400, 0.20f),
          at_alpha(t.neutral_400, 0.34f),
          unselected_outline(t)};
}

} // namespace kelvane::theme
