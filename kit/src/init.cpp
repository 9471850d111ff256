/*
 * Starts the kit inside an application: base widgets, theme, a hook for new windows, fonts and
 * then key bindings. The theme goes in before the hook because attach_window reads the global
 * theme. From then on, each window's root view passes appearance changes on to the theme.
 */
#include <kelvane/init.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/fonts.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/widgets/root.hpp>
#include <ui/widgets/widgets.hpp>

namespace kelvane {
namespace {

bool is_dark(ui::Appearance appearance) {
  return appearance == ui::Appearance::Dark || appearance == ui::Appearance::VibrantDark;
}

} // namespace

void init(ui::App& app) {
  ui::widgets::init(app);
  theme::ThemeConfig config = theme::ThemeConfig::defaults();
  const bool system_dark = is_dark(app.system_appearance());
  // Derived before the next line moves config away.
  theme::ThemeColors colors = theme::Theme::derive(config, system_dark);
  theme::Theme::install({std::move(config), std::move(colors), system_dark}, app);
  // Detached, so the observer goes on working after init returns and also reaches windows opened
  // later.
  app.observe_new<ui::widgets::Root>(
         [](ui::widgets::Root&, ui::Window* window, ui::Context<ui::widgets::Root>& cx) {
           if (!window) return;
           theme::attach_window(*window, cx.app());
           // The subscription lives as long as the root view, so the theme follows this
           // window's appearance until it closes.
           cx.observe_window_appearance(
                 *window,
                 [](ui::widgets::Root&, ui::Window& w, ui::Context<ui::widgets::Root>& rcx) {
                   theme::follow_window_appearance(w, rcx.app());
                 })
               .detach();
         })
      .detach();
  fonts::register_embedded_fonts(app);
  install_key_bindings(app);
}

// May be called again without binding keys twice, since each group checks its own marker in
// install_once.
void install_key_bindings(ui::App& app) {
  radio::init(app);
  color_picker::init(app);
  list::init(app);
  overlay::popover::ensure_key_bindings(app);
  overlay::dialog::ensure_key_bindings(app);
  menu::init(app);
  select::ensure_key_bindings(app);
  tabs::init(app);
}

} // namespace kelvane

namespace kelvane::theme {

bool follow_window_appearance(ui::Window& window, ui::App& app) {
  Theme::sync_system_appearance(window.appearance(), app);
  return true;
}

// The rem size is taken from the theme's text size, so lengths given in rems follow the configured
// text. The appearance is synced at once and does not wait for the first change.
void attach_window(ui::Window& window, ui::App& app) {
  window.set_rem_size(rem_size_for(Theme::global(app).config.text_size));
  Theme::sync_system_appearance(window.appearance(), app);
}

} // namespace kelvane::theme
