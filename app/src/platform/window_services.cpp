/*
 * Decides from two environment variables how a window's backdrop is requested, and gives the
 * window drag-to-resize edges. apply reads the switches, turns them into a request, stores it by
 * window id and, if the request has resize bands, installs a hit test; last_request reads the
 * stored request back. The shadow choice is only recorded and logged here. A separate helper sets
 * a window always on top.
 */
#include <tembro/platform/window_services.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <base/ascii.hpp>
#include <tembro_core/logging/log.hpp>

namespace tembro::platform {

namespace backdrop::sys {
namespace {

bool equals_ascii_case(const char* value, std::string_view word) {
  // getenv returns null for an unset variable, which counts as no match.
  return value != nullptr && base::ascii::iequals(value, word);
}

// Main thread only; a handful of windows at most.
std::map<std::uint64_t, BackdropRequest>& requests() {
  // Never deleted, so the map stays usable while other statics are destroyed at exit.
  static auto* map = new std::map<std::uint64_t, BackdropRequest>;
  return *map;
}

} // namespace

BackdropSwitches BackdropSwitches::from_environment() {
  return {equals_ascii_case(std::getenv("TEMBRO_WINDOW_SHADOW"), "on"),
          equals_ascii_case(std::getenv("TEMBRO_BLUR"), "acrylic")};
}

BackdropRequest plan(const BackdropSwitches& switches) {
  // With neither variable set both switches are false, so the request has the shadow off and
  // resize bands on.
  return {!switches.keep_shadow, !switches.keep_frame};
}

float resize_band(float scale_factor) {
  // The small allowance keeps a scale such as 7/6, stored as 1.1666666, at 7 pixels.
  const double band = 6.0 * std::max(static_cast<double>(scale_factor), 0.0);
  return static_cast<float>(std::floor(band + 1e-4));
}

std::optional<ui::WindowRegion> resize_region(ui::Point point, ui::Size client, float scale_factor,
                                              bool maximized) {
  if (maximized) return std::nullopt;
  // The band is counted in device pixels; points come in logical ones.
  const float band = resize_band(scale_factor) / (scale_factor > 0 ? scale_factor : 1.0f);
  // At scale 1.5 the band is 9 device pixels, or 6 logical ones: in a client 800 wide, x below 6
  // is left and x from 794 is right.
  const bool left = point.x < band;
  const bool right = point.x >= client.width - band;
  const bool bottom = point.y >= client.height - band;
  // Tested before the sides so that corners win; the top edge has no band.
  if (bottom) {
    if (left) return ui::WindowRegion::ResizeBottomLeft;
    if (right) return ui::WindowRegion::ResizeBottomRight;
    return ui::WindowRegion::ResizeBottom;
  }
  if (left) return ui::WindowRegion::ResizeLeft;
  if (right) return ui::WindowRegion::ResizeRight;
  return std::nullopt;
}

BackdropRequest apply(ui::Window& window) {
  const BackdropRequest request = plan(BackdropSwitches::from_environment());
  requests()[window.id().value] = request;
  if (request.resize_bands) {
    ui::PlatformWindow& platform = window.platform_window();
    // Size, scale and state are read on each call, so the bands follow later resizes; the captured
    // reference requires the platform window to outlive the callback.
    platform.set_region_at([&platform](ui::Point point) {
      return resize_region(point, platform.bounds().size, platform.scale_factor(),
                           platform.window_bounds().state == ui::WindowBounds::State::Maximized);
    });
  }
  TEMBRO_LOG_DEBUG(kLogTarget,
                   "backdrop: shadow {}, resize bands {}; this platform draws the window opaque",
                   request.shadow_off ? "off" : "on", request.resize_bands ? "on" : "off");
  return request;
}

std::optional<BackdropRequest> last_request(ui::WindowId window) {
  auto found = requests().find(window.value);
  if (found == requests().end()) return std::nullopt;
  return found->second;
}

} // namespace backdrop::sys

namespace always_on_top {
bool set(ui::Window& window) {
  return window.set_always_on_top(true);
}
} // namespace always_on_top

} // namespace tembro::platform
