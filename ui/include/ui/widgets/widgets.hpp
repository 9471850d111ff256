// ui/widgets/widgets.hpp: the widget package in one include, and its initialisation.
#pragma once

#include <ui/widgets/focus_trap.hpp>
#include <ui/widgets/number_input.hpp>
#include <ui/widgets/presence.hpp>
#include <ui/widgets/root.hpp>
#include <ui/widgets/scrollbar.hpp>
#include <ui/widgets/select.hpp>
#include <ui/widgets/slider.hpp>
#include <ui/widgets/text_input.hpp>
#include <ui/widgets/theme.hpp>
#include <ui/widgets/transition.hpp>

namespace ui::widgets {

// Installs the package's globals (the default Theme unless one is installed) and its key
// bindings. Only the first call does anything.
void init(App& app);

} // namespace ui::widgets
