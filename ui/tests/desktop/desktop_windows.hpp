// Windows of the desktop tests and their X side. Last among a test's includes: Xlib's
// macros (None, Bool, Status) would break the headers after it.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <ui/platform/sdl.hpp>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace ui::desktop_test {

inline WindowOptions windowed(Bounds bounds, std::string title = "test") {
  WindowOptions options;
  options.bounds = WindowBounds::windowed(bounds);
  options.title = std::move(title);
  return options;
}

inline std::unique_ptr<SdlWindow> open(SdlPlatform& platform, const WindowOptions& options) {
  auto window = platform.open_sdl_window(options);
  EXPECT_TRUE(window) << (window ? "" : window.error().full_text());
  return window ? std::move(*window) : nullptr;
}

struct X11Target {
  ::Display* display = nullptr;
  ::Window window = 0;
};

inline X11Target x11_of(const SdlWindow& window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window.sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11)
    return {};
  return {info.info.x11.display, info.info.x11.window};
}

} // namespace ui::desktop_test
