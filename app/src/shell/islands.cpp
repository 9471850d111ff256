/*
 * Builds the side navigation and the app bar from the Shell's current route, width and history and
 * from the window. Clicks travel back through callbacks that capture nothing and call the free
 * functions on the App, which find the installed Shell. The collapse toggle takes another way: it
 * writes to the settings store, and the Shell's settings observer then asks for a redraw.
 */
#include "islands.hpp"

#include <memory>

#include <tembro/state/settings_store.hpp>
#include <tembro/views/app_bar/app_bar.hpp>
#include <tembro/views/side_nav/side_nav.hpp>

namespace tembro::shell {

ui::AnyElement side_nav_island(const Shell& shell, ui::Window& window, Shell::ShellIsland::Cx& cx) {
  bool collapsed = false;
  if (const state::SettingsStore* store = cx.app().try_global<state::SettingsStore>())
    collapsed = store->read(cx).side_nav_collapsed;
  views::side_nav::SideNav nav;
  nav.route = shell.current_route();
  nav.width = shell.side_nav_width();
  nav.collapsed = collapsed;
  nav.on_navigate = std::make_shared<ui::Fn<void(route::Route, ui::Window&, ui::App&)>>(
      [](route::Route to, ui::Window&, ui::App& app) { navigate(app, to); });
  nav.on_toggle =
      std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>([](ui::Window&, ui::App& app) {
        // Without a store there is nowhere to keep the choice, so the press does nothing and the
        // navigation stays expanded.
        if (!app.try_global<state::SettingsStore>()) return;
        state::SettingsStore::update(app, [](tembro_core::settings::Settings& s) {
          s.side_nav_collapsed = !s.side_nav_collapsed;
        });
      });
  nav.on_settings = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(
      [](ui::Window&, ui::App& app) { open_settings(app); });
  return ui::into_any_element(std::move(nav));
}

ui::AnyElement app_bar_island(const Shell& shell, ui::Window& window, Shell::ShellIsland::Cx&) {
  views::app_bar::AppBar bar;
  bar.can_go_back = shell.can_go_back();
  bar.maximized = window.is_maximized();
  bar.on_back = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(
      [](ui::Window&, ui::App& app) { go_back(app); });
  bar.on_search = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(
      [](ui::Window&, ui::App& app) { open_search(app); });
  return ui::into_any_element(std::move(bar));
}

} // namespace tembro::shell
