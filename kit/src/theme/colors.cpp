/*
 * Turns a theme configuration into the full set of colours for light or dark mode. derive_colors
 * resolves each role for the mode, blends on_surface into surface for the neutral steps, and works
 * out a translucent twin for each step. resolve_role picks black or white as the colour to put on
 * an accent. as_array and names expose the result as two parallel lists, matched by position
 * alone.
 */
#include <kelvane/theme/colors.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/color.hpp>

namespace kelvane::theme {
namespace {

using color::mix_oklab;

// One number for the three channels lets derive_colors solve for a single alpha. The colour's own
// alpha is left out.
float channel_sum(ui::Rgba c) {
  return c.r + c.g + c.b;
}

// A colour mixed in OKLab can come back slightly outside 0 to 1, which would skew the channel sum.
ui::Rgba clamped(ui::Rgba c) {
  return {color::clamp01(c.r), color::clamp01(c.g), color::clamp01(c.b), color::clamp01(c.a)};
}

} // namespace

// A new colour goes at the same place here and in names(), and kThemeColorCount has to grow with
// it. Too few entries would still compile and leave default values at the end.
std::array<ui::Hsla, kThemeColorCount> ThemeColors::as_array() const {
  return {palette[0], palette[1], palette[2], palette[3], palette[4], palette[5], palette[6],
          palette[7], neutral_50, neutral_100, neutral_200, neutral_300, neutral_400, neutral_500,
          neutral_600, neutral_700, neutral_800, neutral_900, neutral_alpha_50, neutral_alpha_100,
          neutral_alpha_200, neutral_alpha_300, neutral_alpha_400, neutral_alpha_500,
          neutral_alpha_600, neutral_alpha_700, neutral_alpha_800, neutral_alpha_900, primary,
          on_primary, error, on_error, warning, on_warning, success, on_success, surface,
          on_surface, on_surface_variant, surface_variant, outline, outline_strong,
          primary_muted, primary_on_surface};
}

const std::array<std::string_view, kThemeColorCount>& ThemeColors::names() {
  // Built once, on the first call, so the returned reference stays valid for the rest of the
  // program.
  static const std::array<std::string_view, kThemeColorCount> list{
      "palette_0", "palette_1", "palette_2", "palette_3", "palette_4", "palette_5", "palette_6",
      "palette_7", "neutral_50", "neutral_100", "neutral_200", "neutral_300", "neutral_400",
      "neutral_500", "neutral_600", "neutral_700", "neutral_800", "neutral_900",
      "neutral_alpha_50", "neutral_alpha_100", "neutral_alpha_200", "neutral_alpha_300",
      "neutral_alpha_400", "neutral_alpha_500", "neutral_alpha_600", "neutral_alpha_700",
      "neutral_alpha_800", "neutral_alpha_900", "primary", "on_primary", "error", "on_error",
      "warning", "on_warning", "success", "on_success", "surface", "on_surface",
      "on_surface_variant", "surface_variant", "outline", "outline_strong", "primary_muted",
      "primary_on_surface"};
  return list;
}

ResolvedRole resolve_role(const RoleColor& role, bool dark) {
  const ui::Rgba rgba = role.resolve(dark);
  const ui::Hsla color = color::rgba_to_hsla(rgba);
  // Only the lightness decides; the role's own alpha does not.
  const float lightness = color::srgb_to_oklab(rgba).l;
  // The cut is at an OKLab lightness of 0.7: white, at 1, takes black on top, and black, at 0,
  // takes white.
  return {color, lightness >= 0.7f ? ui::black() : ui::white()};
}

ThemeColors derive_colors(const ThemeConfig& config, bool dark) {
  const ui::Rgba primary = config.primary.resolve(dark);
  const ui::Rgba surface = config.surface.resolve(dark);
  const ui::Rgba on_surface = config.on_surface.resolve(dark);
  const ui::Rgba outline = config.outline.resolve(dark);

  ThemeColors t{};
  for (std::size_t i = 0; i < kPaletteSize; ++i)
    t.palette[i] = color::rgba_to_hsla(config.palette[i].resolve(dark));

  // The two pointer lists follow the order of kNeutralSteps, because the loop joins all three by
  // index. A step added there needs an entry in both lists, or the loop reads past their end.
  ui::Hsla* neutrals[] = {&t.neutral_50,  &t.neutral_100, &t.neutral_200, &t.neutral_300,
                          &t.neutral_400, &t.neutral_500, &t.neutral_600, &t.neutral_700,
                          &t.neutral_800, &t.neutral_900};
  ui::Hsla* alphas[] = {&t.neutral_alpha_50,  &t.neutral_alpha_100, &t.neutral_alpha_200,
                        &t.neutral_alpha_300, &t.neutral_alpha_400, &t.neutral_alpha_500,
                        &t.neutral_alpha_600, &t.neutral_alpha_700, &t.neutral_alpha_800,
                        &t.neutral_alpha_900};
  // Painting on_surface at some alpha over the surface gives a channel sum of s + alpha * d, so
  // the alpha for a wanted sum m is (m - s) / d. For black on white, s is 3 and d is -3; a step
  // with a sum of 2.4 needs an alpha of 0.2.
  const float s = channel_sum(surface);
  const float d = channel_sum(on_surface) - s;
  const ui::Hsla on_surface_hsla = color::rgba_to_hsla(on_surface);
  for (std::size_t i = 0; i < kNeutralSteps.size(); ++i) {
    // The second value of a step is the percentage of on_surface in the mix.
    const float weight = kNeutralSteps[i].second / 100.0f;
    const ui::Hsla step = mix_oklab(on_surface, surface, weight);
    *neutrals[i] = step;
    // The alpha at which on_surface over the surface matches the opaque step.
    float alpha = 0.0f;
    // When the two sums nearly agree, the division would blow up or be undefined, so the alpha
    // stays 0.
    if (std::fabs(d) >= 0.0001f) {
      const float m = channel_sum(clamped(color::hsla_to_rgba(step)));
      alpha = color::clamp01((m - s) / d);
    }
    *alphas[i] = {on_surface_hsla.h, on_surface_hsla.s, on_surface_hsla.l, alpha};
  }

  // Each accent is resolved together with its text colour, so the two come from the same mode.
  const ResolvedRole p = resolve_role(config.primary, dark);
  const ResolvedRole e = resolve_role(config.error, dark);
  const ResolvedRole w = resolve_role(config.warning, dark);
  const ResolvedRole su = resolve_role(config.success, dark);
  t.primary = p.color;
  t.on_primary = p.on_color;
  t.error = e.color;
  t.on_error = e.on_color;
  t.warning = w.color;
  t.on_warning = w.on_color;
  t.success = su.color;
  t.on_success = su.on_color;
  t.surface = color::rgba_to_hsla(surface);
  t.on_surface = on_surface_hsla;
  t.on_surface_variant = color::rgba_to_hsla(config.on_surface_variant.resolve(dark));
  t.surface_variant = color::rgba_to_hsla(config.surface_variant.resolve(dark));
  t.outline = color::rgba_to_hsla(outline);
  // The last argument is the share of the first colour: this is 80 percent outline and 20 percent
  // on_surface.
  t.outline_strong = mix_oklab(outline, on_surface, 0.8f);
  t.primary_muted = mix_oklab(primary, outline, 0.7f);
  // Light mode uses the primary colour unchanged. Dark mode mixes in 30 percent of on_surface.
  t.primary_on_surface = dark ? mix_oklab(primary, on_surface, 0.7f) : t.primary;
  return t;
}

} // namespace kelvane::theme
