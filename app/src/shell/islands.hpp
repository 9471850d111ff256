// The Shell's two islands: the side navigation and the app bar, built from its state.
#pragma once

#include <tembro/shell/shell.hpp>

namespace tembro::shell {

ui::AnyElement side_nav_island(const Shell& shell, ui::Window& window, Shell::ShellIsland::Cx& cx);
ui::AnyElement app_bar_island(const Shell& shell, ui::Window& window, Shell::ShellIsland::Cx& cx);

} // namespace tembro::shell
