// Two small services for the program's windows: the main window's backdrop with its
// resize bands, and always-on-top for the picture-in-picture window.
//
// Linux draws every window opaque and has no system frame to take away, so the backdrop
// only records what it asked for (tests read it back) and gives a borderless main window
// its resize bands along the left, right and bottom edges through the framework's window
// hit test. A drag needs no help: the desktop delivers one move per step and the
// framework draws at most one frame per loop turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <ui/geometry.hpp>
#include <ui/window.hpp>
#include <ui/window_options.hpp>

namespace tembro::platform {

namespace backdrop::sys {

inline constexpr const char* kLogTarget = "tembro::platform::backdrop::sys";

// What the two switches ask for, read from the environment once per apply.
struct BackdropSwitches {
  bool keep_shadow = false; // TEMBRO_WINDOW_SHADOW is "on", in any case
  // TEMBRO_BLUR is "acrylic", in any case. The value names a backdrop of another desktop
  // that a user picks in place of the blur; here it keeps the window as the framework made
  // it, without the resize bands.
  bool keep_frame = false;
  static BackdropSwitches from_environment();
};

// What apply asked of the window.
struct BackdropRequest {
  bool shadow_off = false;   // the desktop's shadow asked away (the compositor decides)
  bool resize_bands = false; // the window's edges resize it, as a borderless frame needs
  friend bool operator==(const BackdropRequest&, const BackdropRequest&) = default;
};

BackdropRequest plan(const BackdropSwitches& switches);

// The width of the resize bands at this scale: 6 pixels at scale 1, in whole pixels
// (rounded down).
float resize_band(float scale_factor);

// Which resize band a point in the window lies in; none in the client area and
// everywhere while the window is maximized. There is no band along the top.
std::optional<ui::WindowRegion> resize_region(ui::Point point, ui::Size client, float scale_factor,
                                              bool maximized);

// Applies the backdrop to the main window: records the request and installs the resize
// bands it asks for. Returns what it asked for.
BackdropRequest apply(ui::Window& window);

// The last request apply made for this window, if any.
std::optional<BackdropRequest> last_request(ui::WindowId window);

} // namespace backdrop::sys

namespace always_on_top {
// Asks the window manager to keep the window above the others; false when the window
// system cannot, and the picture-in-picture window says so in its log.
bool set(ui::Window& window);
} // namespace always_on_top

} // namespace tembro::platform
