// The process's one display on EGL's surfaceless platform, initialised on first use and
// never terminated; the headless renderer draws on it, and a window's start loads Mesa's
// driver through it ahead of the window's own display.
#pragma once

#include <ui/error.hpp>

namespace ui::gl {

// An EGLDisplay. Safe to call from any thread.
[[nodiscard]] Result<void*> surfaceless_display();

} // namespace ui::gl
