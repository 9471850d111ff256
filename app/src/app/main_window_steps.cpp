// The main window build's steps. A view's install step runs in an update of the main
// window and installs the view into its Shell slot (ShellHandle, Shell::install_view); a
// step that fails logs "cannot install ...: {}" and leaves the slot empty.
#include "main_window_steps.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#include <tembro/app/dock_menu.hpp>
#include <tembro/app/globals.hpp>
#include <tembro/app/settings_store.hpp>
#include <tembro/app/shell.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/library_ctl/prompt_picker.hpp>
#include <tembro/platform/window_integration.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/library_page/library_page.hpp>
#include <tembro_audio/output_sdl.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/actor/library.hpp>

#include <tembro/dev/keys.hpp>

namespace tembro::app {

namespace {

constexpr ui::Size kDefaultSize{800, 600};
constexpr float kResizeBand = 6.0f;

ui::Bounds centred_on(const ui::Bounds& display, ui::Size size) {
  return {{display.origin.x + (display.size.width - size.width) / 2,
           display.origin.y + (display.size.height - size.height) / 2},
          size};
}

} // namespace

// ---- Window options and placement

std::optional<ui::WindowBounds> main_window_bounds(const LaunchOptions&, ui::App& app) {
  std::optional<ui::Display> display = app.primary_display();
  if (!display) return std::nullopt;
  return ui::WindowBounds::windowed(centred_on(display->bounds, kDefaultSize));
}

std::optional<ui::DisplayId> main_window_display(const LaunchOptions&, ui::App&) {
  return std::nullopt;
}

std::optional<ui::WindowRegion> resize_band_at(ui::Point point, ui::Window& window) {
  if (window.is_maximized()) return std::nullopt;
  const ui::Size size = window.viewport_size();
  const bool left = point.x < kResizeBand;
  const bool right = point.x >= size.width - kResizeBand;
  const bool bottom = point.y >= size.height - kResizeBand;
  if (bottom && left) return ui::WindowRegion::ResizeBottomLeft;
  if (bottom && right) return ui::WindowRegion::ResizeBottomRight;
  if (bottom) return ui::WindowRegion::ResizeBottom;
  if (left) return ui::WindowRegion::ResizeLeft;
  if (right) return ui::WindowRegion::ResizeRight;
  return std::nullopt;
}

void track_window_placement(ui::App&) {}

// ---- After the window opened

void install_window_rules(ui::AnyWindowHandle main_window, ui::App& app) {
  app.on_window_closed([main_window](ui::WindowId closed, ui::App& cx) {
       if (closed == main_window.id() || cx.windows().empty()) cx.quit();
     })
      .detach();
}

void install_library_page(ui::App& app) {
  std::optional<tembro_library::actor::Library> library;
  if (auto started = tembro_library::actor::start()) {
    library = std::move(*started);
  } else {
    TEMBRO_LOG_ERROR("tembro::views::library_page", "cannot start the library: {}",
                     started.error().message);
  }
  std::optional<std::filesystem::path> covers;
  if (auto dir = tembro_core::paths::covers_dir()) {
    covers = std::move(*dir);
  } else {
    TEMBRO_LOG_WARN("tembro::views::library_page", "cannot locate covers: {}",
                    dir.error().message());
  }
  // The page makes the controller, installs the library globals and wires itself to the
  // Shell and the controller.
  views::library_page::LibraryPageSetup setup;
  setup.library = std::move(library);
  setup.covers_dir = std::move(covers);
  setup.picker = std::make_shared<library_ctl::PromptPicker>();
  std::optional<ui::AnyWindowHandle> main_window = MainWindow::get(app);
  if (!main_window) {
    TEMBRO_LOG_ERROR("tembro::app", "cannot install the library page: no main window");
    return;
  }
  ui::Entity<Shell> shell = ShellHandle::get(app);
  setup.route = shell.read(app).current_route();
  auto installed = main_window->update(app, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<views::library_page::LibraryPage> page =
        views::library_page::LibraryPage::create(std::move(setup), window, cx);
    shell.update(cx, [&](Shell& s, Shell::Cx& scx) {
      s.install_view(ShellSlot::LibraryPage, ui::AnyView(page), scx);
    });
  });
  if (!installed)
    TEMBRO_LOG_ERROR("tembro::app", "cannot install the library page: {}",
                     installed.error().full_text());
}

void install_player(ui::App& app) {
  player::PlayerSetup setup;
  setup.library = LibraryGlobal::get(app);
  setup.session_path = tembro_core::paths::session_path();
  if (!setup.session_path)
    TEMBRO_LOG_WARN("tembro::player", "session path: {}", setup.session_path.error().message());
  setup.backend = std::make_unique<tembro_audio::output::platform::PlatformOutput>();
  setup.engine_config = tembro_audio::engine::EngineConfig{
      std::chrono::seconds(30), std::chrono::seconds(3), std::chrono::milliseconds(500), 6};
  auto player = player::Player::create(app, std::move(setup));
  if (!player) {
    // The program does not run without its engine.
    TEMBRO_LOG_ERROR("tembro::app", "{}", player.error().message);
    std::fprintf(stderr, "%s\n", player.error().message.c_str());
    std::exit(1);
  }
  player::PlayerHandle::install(app, *player);
}

void install_commands(ui::App&) {
  // The command center with its key map, the keystroke interceptor and the Tab observer
  // are installed here.
}

void install_player_bar(ui::AnyWindowHandle, ui::App&) {
  // The player bar goes into ShellSlot::PlayerBar here.
}

void install_integration(ui::AnyWindowHandle main_window, ui::App& app) {
  platform::install_window_integration(main_window, app);
}

void install_palette(ui::AnyWindowHandle, ui::App&) {
  // The command palette goes into ShellSlot::Palette here.
}

void install_now_playing(ui::AnyWindowHandle, ui::App&) {
  // The now-playing page goes into ShellSlot::NowPlaying here.
}

void install_settings_dialog(ui::AnyWindowHandle, ui::App&) {
  // The settings dialog goes into ShellSlot::Settings here.
}

void install_picture_in_picture(const std::vector<std::string>&, ui::App& app) {
  install_dock_menu(app);
}

void start_script(std::vector<dev::KeyStep> steps, ui::AnyWindowHandle main_window, ui::App& app) {
  if (steps.empty()) return;
  app.spawn([steps = std::move(steps), main_window](ui::AsyncApp cx) mutable {
       return dev::run_keys(std::move(steps), main_window, cx);
     })
      .detach();
}

} // namespace tembro::app
