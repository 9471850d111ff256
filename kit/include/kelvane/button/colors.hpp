// kelvane/button/colors.hpp: the colours of a button for each of its states.
//
// A button's variant picks two accent palettes (at rest, and hovered or pressed); its
// kind picks container, label and outline from them for rest, hover and pressed.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include <kelvane/theme/control_colors.hpp>
#include <ui/app.hpp>

namespace kelvane::button {

enum class ButtonKind : std::uint8_t { Text = 0, Filled = 1, Tonal = 2, Outlined = 3, Dashed = 4,
                                       Elevated = 5 };

enum class Role : std::uint8_t { Primary, Error, Warning, Success };
struct Neutral {
  friend constexpr bool operator==(Neutral, Neutral) = default;
};

// A role colour of the theme, neutral, or a colour of the caller's own.
struct ButtonVariant {
  std::variant<Role, Neutral, ui::Hsla> choice = Role::Primary;

  struct Palettes {
    theme::AccentPalette rest;
    theme::AccentPalette active; // hovered and pressed
  };
  Palettes colors(const ui::App& app) const;
  Palettes colors(const theme::ThemeColors& colors, bool dark) const;
};

struct StateColors {
  ui::Hsla container, label, outline;
};
struct ButtonStateColors {
  StateColors rest, hover, pressed;
};

// The state colours of a button kind from the rest and active palettes.
ButtonStateColors content_colors(ButtonKind kind, const theme::AccentPalette& rest,
                                 const theme::AccentPalette& active, ui::Hsla surface,
                                 ui::Hsla on_surface, bool dark);

} // namespace kelvane::button
