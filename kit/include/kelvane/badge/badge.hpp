// kelvane/badge/badge.hpp: a small non-interactive label chip tinted with a role colour,
// filled faintly or outlined; its text is pulled toward the theme's text colour until it
// reads at 4.5:1 against the badge.
#pragma once

#include <cstdint>
#include <optional>

#include <kelvane/theme/colors.hpp>
#include <ui/element.hpp>
#include <ui/elements/div.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace kelvane::badge {

enum class BadgeTone : std::uint8_t { Primary = 0, Error = 1, Warning = 2, Success = 3 };

struct BadgeColors {
  ui::Hsla fill, outline, label;
};
BadgeColors badge_colors(const theme::ThemeColors& colors, bool dark, BadgeTone tone,
                         bool outlined);

// WCAG contrast ratio of two colours, alpha ignored.
float contrast_ratio(ui::Hsla a, ui::Hsla b);

struct Badge {
  std::optional<float> weight;
  ui::SharedString label;
  bool outlined = false;
  BadgeTone tone = BadgeTone::Primary;

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;
};

} // namespace kelvane::badge
