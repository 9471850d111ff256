// kelvane/init.hpp: preparing the kit for an application.
#pragma once

#include <ui/app.hpp>

namespace kelvane {

// The key-binding groups the kit installs at start, in this order: radio group, colour
// picker, virtual list, popover, dialog, menu, select list, tabs. The virtual grid and
// slider groups come with the first grid or slider drawn.
void install_key_bindings(ui::App& app);

} // namespace kelvane
