// kit_gallery: draws every component of the kit in its light and dark themes.
//
//   kit_gallery                    shows the gallery in a desktop window
//   kit_gallery --screenshot FILE  draws one frame in each theme through the headless
//                                  renderer and writes them side by side (light on the
//                                  left) as a PNG; exits 0 when the file was written,
//                                  77 (a CTest skip) when no GL context can be had
//   kit_gallery --screenshot-overlays FILE  the same with toasts shown and a dialog
//                                  with a second one opened from it
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

#include "controls_section.hpp"
#include "gallery_view.hpp"

namespace {

using kit_gallery::GalleryView;
using kelvane::theme::Theme;
using kelvane::theme::ThemeMode;

constexpr ui::Size kPanel{760, 1500};

// The window's root wraps the gallery, as every window of the program is wrapped.
ui::Entity<ui::widgets::Root> make_view(ui::Window& window, ui::App& app) {
  ui::Entity<GalleryView> gallery =
      app.new_entity<GalleryView>([](ui::Context<GalleryView>&) { return GalleryView{}; });
  return ui::widgets::Root::make(ui::AnyView(gallery), window, app);
}

// With `overlays`, the dialog and the one opened from it are shown over the gallery.
int screenshot(const char* file, bool overlays = false) {
  if (std::optional<std::string> reason = ui::test::gl_unavailable()) {
    std::fprintf(stderr, "kit_gallery: cannot render: %s\n", reason->c_str());
    return 77; // what CTest counts as skipped
  }
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  ui::test::TestApp app(options);
  app.set_asset_source(kelvane::icon::asset_source());
  kelvane::init(app.cx());
  auto window = app.open_window<ui::widgets::Root>(kPanel, make_view);
  // Tab into the theme picker, so the frame shows its keyboard focus ring.
  window.simulate_keystrokes("tab");
  if (overlays) {
    window.simulate_click(window.bounds_of("gallery-push-toast").center());
    app.advance_clock(std::chrono::milliseconds(400));
    window.simulate_click(window.bounds_of("gallery-open-dialog").center());
    app.advance_clock(std::chrono::milliseconds(400));
    window.simulate_click(window.bounds_of("gallery-open-nested").center());
    app.advance_clock(std::chrono::milliseconds(400));
  } else {
    kit_gallery::pose_controls(window, app);
  }

  ui::test::Pixels light = window.read_pixels(Theme::global(app.cx()).colors.surface);
  kelvane::theme::ThemeOverrides dark;
  dark.mode = ThemeMode::Dark;
  Theme::update_config(dark, app.cx());
  app.run_until_parked();
  ui::test::Pixels night = window.read_pixels(Theme::global(app.cx()).colors.surface);
  if (light.rgba8.empty() || night.rgba8.empty() || light.height != night.height) {
    std::fprintf(stderr, "kit_gallery: a frame could not be rendered\n");
    return 1;
  }

  ui::test::Pixels both;
  both.width = light.width + night.width;
  both.height = light.height;
  both.rgba8.resize(static_cast<std::size_t>(both.width) * both.height * 4);
  for (std::uint32_t y = 0; y < both.height; ++y) {
    std::memcpy(&both.rgba8[(static_cast<std::size_t>(y) * both.width) * 4],
                &light.rgba8[static_cast<std::size_t>(y) * light.width * 4],
                static_cast<std::size_t>(light.width) * 4);
    std::memcpy(&both.rgba8[(static_cast<std::size_t>(y) * both.width + light.width) * 4],
                &night.rgba8[static_cast<std::size_t>(y) * night.width * 4],
                static_cast<std::size_t>(night.width) * 4);
  }
  if (!ui::test::write_png(both, file)) {
    std::fprintf(stderr, "kit_gallery: cannot write %s\n", file);
    return 1;
  }
  std::printf("kit_gallery: wrote %s (%u × %u)\n", file, both.width, both.height);
  return 0;
}

int show() {
  ui::Application application(ui::desktop_platform(), {.app_id = "kit_gallery"});
  application.set_asset_source(kelvane::icon::asset_source());
  int status = 0;
  application.run([&](ui::App& app) {
    kelvane::init(app);
    ui::WindowOptions options;
    options.bounds = ui::WindowBounds::windowed({{40, 40}, kPanel});
    options.title = "kit gallery";
    auto handle = app.open_window<ui::widgets::Root>(std::move(options), make_view);
    if (!handle) {
      std::fprintf(stderr, "kit_gallery: %s\n", handle.error().full_text().c_str());
      status = 1;
      app.quit();
      return;
    }
    app.on_window_closed([](ui::WindowId, ui::App& cx) { cx.quit(); }).detach();
  });
  return status;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--screenshot") return screenshot(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--screenshot-overlays")
    return screenshot(argv[2], /*overlays=*/true);
  if (argc > 1) {
    std::fprintf(stderr, "usage: kit_gallery [--screenshot FILE]\n");
    return 2;
  }
  return show();
}
