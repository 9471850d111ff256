// ui/window_options.hpp: what a window is opened with, and the small types that describe
// its state. Shared by the windows (ui/window.hpp) and the platforms that back them
// (ui/platform.hpp).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <ui/fn.hpp>
#include <ui/geometry.hpp>

namespace ui {

class Window;

// Unique for the whole run and never reused.
struct WindowId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(WindowId, WindowId) = default;
};

// Where a window is and in which state. `bounds` are the windowed (normal) bounds when
// the window is maximized or fullscreen.
struct WindowBounds {
  enum class State : std::uint8_t { Windowed, Maximized, Fullscreen };
  State state = State::Windowed;
  Bounds bounds;

  static WindowBounds windowed(Bounds bounds) { return {State::Windowed, bounds}; }
  static WindowBounds maximized(Bounds normal) { return {State::Maximized, normal}; }
  friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

enum class WindowRegion : std::uint8_t {
  Client,
  Draggable,
  ResizeLeft,
  ResizeRight,
  ResizeBottom,
  ResizeBottomLeft,
  ResizeBottomRight,
};

// Transparent and Blurred are accepted and drawn opaque on Linux.
enum class WindowBackground : std::uint8_t { Opaque, Transparent, Blurred };

// Linux reports Light or Dark; the vibrant variants exist for completeness.
enum class Appearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

using DisplayId = std::uint32_t;

// A monitor. The primary display is the platform's display 0.
struct Display {
  DisplayId id = 0;
  Bounds bounds;
  std::string name;
  friend bool operator==(const Display&, const Display&) = default;
};

// The window system's handle of a window, for code that talks to it directly.
struct NativeHandle {
  enum class Kind : std::uint8_t { None, X11, Wayland };
  Kind kind = Kind::None;
  std::uint64_t x11_window = 0;
  void* wl_surface = nullptr;
};

struct WindowOptions {
  std::optional<WindowBounds> bounds; // none: a default size centred on the display
  std::optional<DisplayId> display;
  std::optional<Size> min_size;
  std::optional<std::string> title;
  bool client_decorations = false; // borderless, with the window's own hit test
  WindowBackground background = WindowBackground::Opaque;
  bool show = true;
  bool focus = true; // false: shown without being activated
  bool movable = true, resizable = true, minimizable = true;
  // The window's own resize bands for client decorations; none: ask the hitboxes.
  Fn<std::optional<WindowRegion>(Point, Window&)> region_at;
};

} // namespace ui

template <> struct std::hash<ui::WindowId> {
  std::size_t operator()(ui::WindowId id) const noexcept {
    return std::hash<std::uint64_t>()(id.value);
  }
};
