// kelvane/theme/colors.hpp: the 44 colours derived from a configuration for one mode.
//
// Every kit control and most views read these instead of the configuration, so the
// derivation is the one place where the look of light and dark mode is decided. A pure
// function of the configuration's roles and palette and the dark flag.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include <kelvane/theme/config.hpp>
#include <ui/color.hpp>

namespace kelvane::theme {

inline constexpr std::size_t kThemeColorCount = 44;

struct ThemeColors {
  std::array<ui::Hsla, kPaletteSize> palette;
  ui::Hsla neutral_50, neutral_100, neutral_200, neutral_300, neutral_400, neutral_500,
      neutral_600, neutral_700, neutral_800, neutral_900;
  ui::Hsla neutral_alpha_50, neutral_alpha_100, neutral_alpha_200, neutral_alpha_300,
      neutral_alpha_400, neutral_alpha_500, neutral_alpha_600, neutral_alpha_700,
      neutral_alpha_800, neutral_alpha_900;
  ui::Hsla primary, on_primary, error, on_error, warning, on_warning, success, on_success;
  ui::Hsla surface, on_surface, on_surface_variant, surface_variant, outline;
  ui::Hsla outline_strong, primary_muted, primary_on_surface;

  // The colours in their fixed order, and their names in the same order.
  std::array<ui::Hsla, kThemeColorCount> as_array() const;
  static const std::array<std::string_view, kThemeColorCount>& names();

  friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
};

// The neutral steps: (step number, share of on_surface in percent).
inline constexpr std::array<std::pair<int, float>, 10> kNeutralSteps{{{50, 2.0f},
                                                                      {100, 4.0f},
                                                                      {200, 9.0f},
                                                                      {300, 16.5f},
                                                                      {400, 36.5f},
                                                                      {500, 56.2f},
                                                                      {600, 70.0f},
                                                                      {700, 79.3f},
                                                                      {800, 90.9f},
                                                                      {900, 100.0f}}};

// Every colour of the theme for one mode.
ThemeColors derive_colors(const ThemeConfig& config, bool dark);

struct ResolvedRole {
  ui::Hsla color;
  ui::Hsla on_color; // the label colour on it
};
ResolvedRole resolve_role(const RoleColor& role, bool dark);

} // namespace kelvane::theme
