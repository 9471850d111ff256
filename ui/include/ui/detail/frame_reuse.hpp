// ui/detail/frame_reuse.hpp: turning frame reuse off, for comparing with a full walk.
//
// On by default: in a frame that follows no input and no window change, a clean cached
// view that stands as it stood takes over its last frame's output instead of being
// prepainted and painted again. Off, every frame walks every tree.
#pragma once

namespace ui {
class Window;
namespace detail {
void set_frame_reuse(Window& window, bool on);
} // namespace detail
} // namespace ui
