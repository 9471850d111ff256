// kelvane/overlay/panel_surface.hpp: the look that menus and popovers share.
//
// A fresh div with the theme's surface colours, base text size, rounded corners, a
// two-layer shadow, a maximum width that stays inside the window and, in dark mode, a
// thin border. It has no children, id or listeners: the caller adds its own layout,
// padding and content, and places it. Reads the theme and the viewport; changes nothing.
#pragma once

#include <ui/elements/div.hpp>

namespace kelvane::overlay {

inline constexpr float kPanelMaxWidth = 384.0f; // px
inline constexpr float kPanelWindowInset = 16.0f; // px kept free of the window's width
inline constexpr float kPanelRadius = 8.0f;       // px

ui::Div panel_surface(ui::Window& window, ui::App& app);

} // namespace kelvane::overlay
