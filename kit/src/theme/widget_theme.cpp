#include "theme/widget_theme.hpp"

namespace kelvane::theme::detail {

// FIXME: the widget package's theme global is not in the framework yet; until it is,
// there is nothing to hand the colours to.
void push_widget_theme(const Theme&, ui::App&) {}

} // namespace kelvane::theme::detail
