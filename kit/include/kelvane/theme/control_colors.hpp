// kelvane/theme/control_colors.hpp: the fixed colour sets that families of controls ask
// for, computed from the installed theme at every render and never cached.
#pragma once

#include <kelvane/theme/colors.hpp>
#include <ui/color.hpp>

namespace kelvane::theme {

// The 13 tones of a seed colour S with its label colour O.
struct AccentPalette {
  ui::Hsla solid;          // S
  ui::Hsla on_solid;       // O
  ui::Hsla solid_hover;    // 88% S + 12% white
  ui::Hsla solid_pressed;  // 88% S + 12% black
  ui::Hsla content;        // S toward on_surface (85% light, 70% dark)
  ui::Hsla ghost_hover;    // S at alpha 0.09
  ui::Hsla ghost_pressed;  // 0.12
  ui::Hsla tonal;          // 0.12
  ui::Hsla tonal_hover;    // 0.20
  ui::Hsla tonal_pressed;  // 0.26
  ui::Hsla border;         // 0.40
  ui::Hsla border_hover;   // 0.70
  ui::Hsla border_pressed; // S
};
AccentPalette accent_palette(ui::Hsla seed, ui::Hsla label, ui::Hsla on_surface, bool dark);

struct DisabledColors {
  ui::Hsla label;     // base at alpha 0.30
  ui::Hsla container; // base at alpha 0.036
  ui::Hsla outline;   // base at alpha 0.15
};
DisabledColors disabled_colors(ui::Hsla base);

struct FieldColors {
  ui::Hsla on_surface, on_surface_variant, surface, neutral_alpha_100, outline, outline_strong,
      primary_muted;
  ui::Hsla outline_strong_10; // outline_strong at alpha 0.10
  ui::Hsla primary_12;        // primary at alpha 0.12
  ui::Hsla error_soft;        // 72% error + 28% surface
  ui::Hsla error_soft_20, error_soft_30;
  ui::Hsla warning_soft; // 72% warning + 28% surface
  ui::Hsla warning_soft_20, warning_soft_30;
};
FieldColors field_colors(const ThemeColors& colors);

struct SelectionColors {
  ui::Hsla primary, on_primary, neutral_400, neutral_300, surface;
  ui::Hsla neutral_400_20; // neutral_400 at alpha 0.20
  ui::Hsla neutral_400_34; // 0.34
  // on_surface_variant at the least alpha from 0.40 up that contrasts 3:1 with the
  // surface; neutral_400 at 0.40 on light surfaces.
  ui::Hsla unselected_outline;
};
SelectionColors selection_control_colors(const ThemeColors& colors);

// c with its alpha multiplied by k, through the Oklab mix with transparent black.
ui::Hsla at_alpha(ui::Hsla c, float k);

} // namespace kelvane::theme
