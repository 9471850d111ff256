// Hands the kit's theme to the widget package, whose own controls (text inputs,
// scrollbars) draw with it.
#pragma once

#include <kelvane/theme/theme.hpp>

namespace kelvane::theme::detail {

void push_widget_theme(const Theme& theme, ui::App& app);

} // namespace kelvane::theme::detail
