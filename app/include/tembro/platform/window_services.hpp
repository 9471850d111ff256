// Three small services for the program's windows: the main window's backdrop with its
// resize bands, the move loop, and always-on-top for the picture-in-picture window.
//
// Linux draws every window opaque and has no system frame to take away, so the backdrop
// only records what it would ask for (tests read it back) and gives a borderless main
// window its resize bands along the left, right and bottom edges through the framework's
// window hit test. The desktop's own move loop already delivers one move per step and the
// framework draws at most one frame per loop turn, so the move loop's hold-back rule is
// kept as a small state machine that nothing on this platform feeds.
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
  bool acrylic = false;     // TEMBRO_BLUR is "acrylic", in any case
  static BackdropSwitches from_environment();
};

// What apply asked of the window.
struct BackdropRequest {
  bool shadow_off = false;  // the system's shadow and frame rendering switched off
  bool blur_behind = false; // blurred background, the frame's invisible border removed
  friend bool operator==(const BackdropRequest&, const BackdropRequest&) = default;
};

BackdropRequest plan(const BackdropSwitches& switches);

// The width of the resize bands at this scale: 6 pixels at 96 DPI, in whole pixels.
float resize_band(float scale_factor);

// Which resize band a point in the window lies in; none in the client area and
// everywhere while the window is maximized. There is no band along the top.
std::optional<ui::WindowRegion> resize_region(ui::Point point, ui::Size client, float scale_factor,
                                              bool maximized);

// Applies the backdrop to the main window: records the request and, with the blur, installs
// the resize bands. Returns what it asked for.
BackdropRequest apply(ui::Window& window);

// The last request apply made for this window, if any.
std::optional<BackdropRequest> last_request(ui::WindowId window);

} // namespace backdrop::sys

namespace move_loop::sys {

// Holds back the moves of one drag and lets the last one through when it ends.
class MoveLoopState {
 public:
  void enter_size_move() { in_loop_ = true; }
  // False: the move is held back.
  bool move(std::int64_t packed_position) {
    if (!in_loop_) return true;
    pending_ = true;
    last_move_ = packed_position;
    return false;
  }
  // The held-back move to deliver now, if the window moved.
  std::optional<std::int64_t> exit_size_move() {
    in_loop_ = false;
    if (!pending_) return std::nullopt;
    pending_ = false;
    return last_move_;
  }

 private:
  bool pending_ = false;
  std::int64_t last_move_ = 0;
  bool in_loop_ = false;
};

// Nothing to install on this platform (see above).
void install(ui::Window& window);

} // namespace move_loop::sys

namespace always_on_top {
// Asks the window manager to keep the window above the others; false when the window
// system cannot, and the picture-in-picture window says so in its log.
bool set(ui::Window& window);
} // namespace always_on_top

} // namespace tembro::platform
