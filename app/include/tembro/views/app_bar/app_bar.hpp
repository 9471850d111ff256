// The app bar: the custom title bar across the top of the main window, with the back
// button, the search box that opens the palette and the three window buttons. A
// component value built every frame; it keeps nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/window.hpp>

namespace tembro::views::app_bar {

using WindowFn = std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>>;

enum class WindowButton : std::uint8_t { Minimize, Maximize, Close };

struct AppBar {
  WindowFn on_back;
  WindowFn on_search;
  bool can_go_back = false;
  bool maximized = false;

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

// One window button (36 × 36, icon, hover, tooltip) doing the button's window action.
ui::AnyElement icon_button(std::string_view id, WindowButton kind, std::string_view icon,
                           std::string_view label, ui::Window& window, ui::App& app);

// The button's window action on the window: minimize, maximize or restore, close.
void window_control(WindowButton kind, ui::Window& window, ui::App& app);

} // namespace tembro::views::app_bar
