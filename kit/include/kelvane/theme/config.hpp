// kelvane/theme/config.hpp: the theme's configuration, its overrides and the presets.
//
// A configuration holds nine colour roles, an eight-colour palette, the font family,
// the base text size, two text weights and the mode. Colours are gamma-encoded sRGB;
// each role is one colour for both modes or a light/dark pair. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <ui/color.hpp>
#include <ui/shared_string.hpp>

namespace kelvane::theme {

struct RoleColor {
  ui::Rgba light;
  ui::Rgba dark;

  static constexpr RoleColor both(ui::Rgba color) { return {color, color}; }
  static constexpr RoleColor pair(ui::Rgba light, ui::Rgba dark) { return {light, dark}; }
  ui::Rgba resolve(bool is_dark) const { return is_dark ? dark : light; }

  friend constexpr bool operator==(const RoleColor&, const RoleColor&) = default;
};

// The settings values "light", "dark" and "system" map to these in order.
enum class ThemeMode : std::uint8_t { Light = 0, Dark = 1, System = 2 };

inline constexpr std::size_t kPaletteSize = 8;
inline constexpr std::size_t kRoleCount = 9;

struct ThemeConfig {
  std::array<RoleColor, kPaletteSize> palette;
  ui::SharedString font_family;
  // The nine roles, always handled in this order.
  RoleColor primary;
  RoleColor error;
  RoleColor warning;
  RoleColor success;
  RoleColor surface;
  RoleColor on_surface;
  RoleColor on_surface_variant;
  RoleColor surface_variant;
  RoleColor outline;
  float text_size = 14.0f; // px
  float medium_weight = 500.0f;
  float strong_weight = 600.0f;
  ThemeMode mode = ThemeMode::System;

  // The defaults, with mode system.
  static ThemeConfig defaults();

  std::array<RoleColor*, kRoleCount> roles();
  std::array<const RoleColor*, kRoleCount> roles() const;
};

// Optional changes to a configuration; unset fields leave it as it is.
struct ThemeOverrides {
  std::optional<std::vector<RoleColor>> palette;
  std::optional<ui::SharedString> font_family;
  std::optional<float> text_size;
  std::optional<float> medium_weight;
  std::optional<float> strong_weight;
  std::array<std::optional<RoleColor>, kRoleCount> roles; // primary .. outline
  std::optional<ThemeMode> mode;

  // Roles, then the mode, then the first min(length, 8) palette entries, then text size,
  // font family and the two weights.
  void apply(ThemeConfig& config) const;
};

struct ThemePreset {
  ui::SharedString name;
  ui::SharedString label; // the caption; starts as the name, the owner may translate it
  ThemeOverrides overrides;
};

// "default", "deeppink", "rose-red", "rebecca-purple", in this order.
std::vector<ThemePreset> presets();

} // namespace kelvane::theme
