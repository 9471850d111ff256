// The main window build, in the order the start-up needs: kit and appearance, settings,
// the window with the Shell, the window rules, then the library, the player and the views
// (their install steps are in main_window_steps.cpp), the integration, the input script.
#include <tembro/app/main_window.hpp>

#include <memory>
#include <utility>

#include <fmt/format.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/config.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/app/dock_menu.hpp>
#include <tembro/platform/window_services.hpp>
#include <tembro/route/route.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/widgets/root.hpp>
#include <ui/window.hpp>

#include "main_window_steps.hpp"

namespace tembro::app {

namespace settings = tembro_core::settings;

std::string debug_form(const DisplayChoice& choice) {
  switch (choice.kind) {
  case DisplayChoice::Kind::Primary:
    return "Primary";
  case DisplayChoice::Kind::Secondary:
    return "Secondary";
  case DisplayChoice::Kind::Index:
    return fmt::format("Index({})", choice.index);
  }
  // Reached only when kind holds none of the enumerators.
  return "Primary";
}

// Works in two passes: the preset found by name goes in first, then the mode, font and weights
// from the second set of overrides.
void apply_appearance(settings::ThemeChoice theme, const std::string& preset, settings::Font font,
                      ui::App& app) {
  std::vector<kelvane::theme::ThemePreset> presets = kelvane::theme::presets();
  // An unknown preset name falls back to the first preset, so the list must not be empty. The
  // pointer refers into the local vector, which must stay unchanged until the preset is applied.
  const kelvane::theme::ThemePreset* chosen = &presets.front();
  for (const kelvane::theme::ThemePreset& p : presets) {
    if (std::string_view(p.name) == preset) {
      chosen = &p;
      break;
    }
  }
  // From the base colours: merging would keep the previous preset's tones, and "default"
  // has nothing to merge.
  kelvane::theme::Theme::apply_preset(chosen->overrides, app);
  kelvane::theme::ThemeOverrides second;
  switch (theme) {
  case settings::ThemeChoice::Light:
    second.mode = kelvane::theme::ThemeMode::Light;
    break;
  case settings::ThemeChoice::Dark:
    second.mode = kelvane::theme::ThemeMode::Dark;
    break;
  case settings::ThemeChoice::System:
    second.mode = kelvane::theme::ThemeMode::System;
    break;
  }
  second.font_family =
      ui::SharedString(font == settings::Font::BeVietnamPro ? "Be Vietnam Pro" : "Mona Sans");
  second.medium_weight = 400.0f;
  second.strong_weight = 400.0f;
  kelvane::theme::Theme::update_config(second, app);
}

namespace {

// Moves the settings and their saver out of options, so whatever reads options.settings has to run
// before this call.
void install_settings(LaunchOptions& options, ui::App& app) {
  const settings::Settings& s = options.settings;
  // Built while s still has its values: s refers to options.settings, which the next statement
  // moves away. It is the starting point that later changes are handed in with.
  AppliedSettings applied{s.theme_preset, resolved_language(s), s.font, s.theme, s.layout_style};
  state::SettingsStore::install(app, std::move(options.settings),
                                std::move(options.settings_saver));
  auto follow_up = std::make_shared<SettingsFollowUp>();
  follow_up->apply_appearance = [](settings::ThemeChoice theme, const std::string& preset,
                                   settings::Font font,
                                   ui::App& cx) { apply_appearance(theme, preset, font, cx); };
  follow_up->install_dock_menu = [](ui::App& cx) { install_dock_menu(cx); };
  follow_up->refresh_windows = [](ui::App& cx) { cx.refresh_windows(); };
  // Shared so that the observer hands the same record to on_settings_changed at every change. A
  // plain captured value would be const inside the lambda.
  auto memory = std::make_shared<AppliedSettings>(std::move(applied));
  ui::Entity<settings::Settings> entity = state::SettingsStore::global(app).settings();
  // The observer lives as long as the settings entity, which lives for the whole run.
  entity
      .update(app,
              [&](settings::Settings&, ui::Context<settings::Settings>& cx) {
                return cx.observe(entity,
                                  [memory, follow_up](settings::Settings& record,
                                                      ui::Entity<settings::Settings>,
                                                      ui::Context<settings::Settings>& scx) {
                                    on_settings_changed(*memory, record, *follow_up, scx);
                                  });
              })
      .detach();
}

// Bounds and display follow the same precedence: an explicit display choice, then the saved
// placement if it can be fitted, then the default bounds with no display named.
ui::WindowOptions main_window_options(const LaunchOptions& options, ui::App& app) {
  ui::WindowOptions window;
  window.bounds = main_window_bounds(options, app);
  window.display = main_window_display(options, app);
  window.min_size = ui::Size{560, 360};
  window.client_decorations = true;
  window.background = ui::WindowBackground::Blurred;
  window.show = true;
  // A background start still shows the window but does not ask for focus; build_main_window skips
  // the activation for the same reason.
  window.focus = !options.background;
  return window;
}

} // namespace

void write_settings_at_quit(ui::App& app) {
  // Lives as long as the application.
  app.on_app_quit([](ui::App& a) -> ui::Task<void> {
       // The coroutine never suspends, so its task has nothing left to wait for once write_pending
       // returns.
       state::SettingsStore::write_pending(a);
       co_return;
     })
      .detach();
}

// Takes options by value because its parts are handed out on the way: settings and saver to
// install_settings, the key steps to start_script at the end.
void build_main_window(LaunchOptions options, ui::App& app) {
  kelvane::init(app);
  apply_appearance(options.settings.theme, options.settings.theme_preset, options.settings.font,
                   app);
  // The start route, like the window options below, is read from the settings before
  // install_settings moves them away.
  const route::Route start = route::Route::from_start_route(options.settings.last_active_route);
  // With an explicit display choice no tracking is registered, so moving that window is not
  // remembered through it.
  const bool track_placement = !options.display.has_value();
  ui::WindowOptions window_options = main_window_options(options, app);
  install_settings(options, app);
  write_settings_at_quit(app);
  // Must come before the window opens: the tracking hooks in when a new Shell is created, and the
  // one Shell is made inside the open_window call below.
  if (track_placement) track_window_placement(app);

  auto opened = app.open_window<ui::widgets::Root>(
      std::move(window_options), [&](ui::Window& window, ui::App& cx) {
        ui::Entity<shell::Shell> shell = shell::Shell::make(start, cx);
        return ui::widgets::Root::make(ui::AnyView(shell), window, cx);
      });
  // The steps below all need the window, so a failure quits and returns at once.
  if (!opened) {
    TEMBRO_LOG_ERROR("tembro::app", "cannot open the main window: {}", opened.error().full_text());
    app.quit();
    return;
  }
  ui::AnyWindowHandle window = opened->any();
  // The Shell was a local of the builder above, so it is fetched back as the content of the Root.
  auto root = opened->update(app, [](ui::widgets::Root& r, ui::Window&,
                                     ui::Context<ui::widgets::Root>&) { return r.content(); });
  if (!root) {
    TEMBRO_LOG_ERROR("tembro::app", "cannot open the main window: {}", root.error().full_text());
    app.quit();
    return;
  }
  // Relies on the builder having put a Shell into the Root; with another content type the
  // dereference would have no value. This handle and the main window global must be in place
  // before the install steps, as the library page looks both up.
  shell::ShellHandle::install(app, *root->downcast<shell::Shell>());
  state::MainWindow::install(app, window);
  // The backdrop gives the borderless window its resize bands; a window already gone
  // has none to get.
  (void)window.update(app,
                      [](ui::Window& w, ui::App&) { (void)platform::backdrop::sys::apply(w); });

  // Closing the main window ends the program even while a picture-in-picture window is still open.
  install_window_rules(window, app);
  if (!options.background) app.activate(true);

  // The order matters: the library page installs the library globals that the player and the
  // now-playing view read, and the player must exist before the views that show it. If there is no
  // sound output, the player defers its report until this build is over, when the player bar is
  // listening.
  install_library_page(app);
  install_player(app);
  install_commands(app);
  install_player_bar(window, app);
  install_integration(window, app);
  install_palette(window, app);
  install_now_playing(window, app);
  install_settings_dialog(window, app);
  install_path_prompt(window, app);
  install_picture_in_picture(options.args, app);
  // Comes last so that the scripted keys meet a window with its views installed; an empty script
  // starts nothing.
  start_script(std::move(options.keys), window, app);
}

} // namespace tembro::app
