// kit_gallery: draws every component of the kit in its light and dark themes.
//
//   kit_gallery                    shows the gallery in a desktop window
//   kit_gallery --screenshot FILE  draws one frame in each theme through the headless
//                                  renderer and writes them side by side (light on the
//                                  left) as a PNG; exits 0 when the file was written and
//                                  each frame shows the page drawn (1 when a frame is
//                                  blank below the page tabs), 77 (a CTest skip) when no
//                                  GL context can be had
//   kit_gallery --screenshot FILE --page NAME
//                                  the same for one page of the gallery (pages.hpp),
//                                  posed as that page's screenshot shows it
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

#include "pages.hpp"

namespace {

using kit_gallery::GalleryView;
using kelvane::theme::Theme;
using kelvane::theme::ThemeMode;

constexpr ui::Size kPanel{760, 1500};

// A page shows itself through what it draws over the surface. Points on a grid (every
// kSampleStep device pixels) below the page tabs are compared with the surface: a page
// counts as drawn when at least kDrawnShare of them differ visibly (kVisible in some
// channel) and they fall into several colours. The sparsest page (the menus, in the
// dark theme, whose panels sit close to the surface) has about 1.2 % of its points
// drawn; nothing but the surface, or a single flat box, fails.
constexpr std::uint32_t kSampleStep = 6;
constexpr double kDrawnShare = 0.004;
constexpr int kVisible = 24;
constexpr std::size_t kColours = 3;

struct Coverage {
  std::size_t samples = 0, drawn = 0, colours = 0;
  bool blank() const {
    return samples == 0 ||
           static_cast<double>(drawn) < kDrawnShare * static_cast<double>(samples) ||
           colours < kColours;
  }
  std::string text() const {
    return std::to_string(drawn) + " of " + std::to_string(samples) + " sampled points drawn, in " +
           std::to_string(colours) + " colours";
  }
};

Coverage coverage(const ui::test::Pixels& frame, ui::test::Rgb8 surface, std::uint32_t top) {
  Coverage seen;
  std::vector<int> colours;
  for (std::uint32_t y = top; y < frame.height; y += kSampleStep) {
    for (std::uint32_t x = 0; x < frame.width; x += kSampleStep) {
      ++seen.samples;
      const auto px = frame.at(x, y);
      const int r = px[0], g = px[1], b = px[2];
      if (std::abs(r - surface.r) <= kVisible && std::abs(g - surface.g) <= kVisible &&
          std::abs(b - surface.b) <= kVisible)
        continue;
      ++seen.drawn;
      const int bucket = (r >> 5) << 6 | (g >> 5) << 3 | (b >> 5);
      if (std::find(colours.begin(), colours.end(), bucket) == colours.end())
        colours.push_back(bucket);
    }
  }
  seen.colours = colours.size();
  return seen;
}

// The first device row below the page tabs (they may wrap onto a second line).
std::uint32_t content_top(const ui::test::TestWindow<ui::widgets::Root>& window,
                          const ui::test::Pixels& frame) {
  float bottom = 0;
  for (const kit_gallery::Page& page : kit_gallery::kPages)
    bottom = std::max(bottom, window.bounds_of("gallery-page-" + std::string(page.name)).bottom());
  const float scale = static_cast<float>(frame.height) / kPanel.height;
  return static_cast<std::uint32_t>(std::ceil(bottom * scale));
}

// The window's root wraps the gallery, as every window of the program is wrapped.
ui::Entity<ui::widgets::Root> make_view(ui::Window& window, ui::App& app, std::size_t page) {
  ui::Entity<GalleryView> gallery = app.new_entity<GalleryView>(
      [page](ui::Context<GalleryView>&) { return GalleryView{.page = page}; });
  return ui::widgets::Root::make(ui::AnyView(gallery), window, app);
}

int screenshot(const char* file, std::string_view page_name) {
  const kit_gallery::Page* page = kit_gallery::find_page(page_name);
  if (page == nullptr) {
    std::fprintf(stderr, "kit_gallery: no page named %.*s\n", static_cast<int>(page_name.size()),
                 page_name.data());
    return 2;
  }
  if (std::optional<std::string> reason = ui::test::gl_unavailable()) {
    std::fprintf(stderr, "kit_gallery: cannot render: %s\n", reason->c_str());
    return 77; // what CTest counts as skipped
  }
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  ui::test::TestApp app(options);
  app.set_asset_source(kelvane::icon::asset_source());
  kelvane::init(app.cx());
  const std::size_t index = static_cast<std::size_t>(page - std::begin(kit_gallery::kPages));
  auto window = app.open_window<ui::widgets::Root>(
      kPanel, [index](ui::Window& w, ui::App& cx) { return make_view(w, cx, index); });
  if (page->pose != nullptr) page->pose(window, app);

  const ui::Hsla light_surface = Theme::global(app.cx()).colors.surface;
  ui::test::Pixels light = window.read_pixels(light_surface);
  kelvane::theme::ThemeOverrides dark;
  dark.mode = ThemeMode::Dark;
  Theme::update_config(dark, app.cx());
  app.run_until_parked();
  const ui::Hsla dark_surface = Theme::global(app.cx()).colors.surface;
  ui::test::Pixels night = window.read_pixels(dark_surface);
  if (light.rgba8.empty() || night.rgba8.empty() || light.height != night.height) {
    std::fprintf(stderr, "kit_gallery: a frame could not be rendered\n");
    return 1;
  }
  const std::uint32_t top = content_top(window, light);
  const Coverage light_drawn = coverage(light, ui::test::rgb8(light_surface), top);
  const Coverage dark_drawn = coverage(night, ui::test::rgb8(dark_surface), top);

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
  for (const auto& [theme, drawn] : {std::pair{"light", light_drawn}, std::pair{"dark", dark_drawn}}) {
    if (!drawn.blank()) continue;
    // The file stays, so that the page can be looked at.
    std::fprintf(stderr, "kit_gallery: page %.*s is blank in the %s theme: %s (see %s)\n",
                 static_cast<int>(page_name.size()), page_name.data(), theme, drawn.text().c_str(),
                 file);
    return 1;
  }
  std::printf("kit_gallery: wrote %s (%u × %u); light: %s; dark: %s\n", file, both.width,
              both.height, light_drawn.text().c_str(), dark_drawn.text().c_str());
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
    auto handle = app.open_window<ui::widgets::Root>(
        std::move(options), [](ui::Window& w, ui::App& cx) { return make_view(w, cx, 0); });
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
  if (argc == 3 && std::string_view(argv[1]) == "--screenshot")
    return screenshot(argv[2], "foundation");
  if (argc == 5 && std::string_view(argv[1]) == "--screenshot" &&
      std::string_view(argv[3]) == "--page")
    return screenshot(argv[2], argv[4]);
  if (argc > 1) {
    std::fprintf(stderr, "usage: kit_gallery [--screenshot FILE [--page NAME]]\n");
    return 2;
  }
  return show();
}
