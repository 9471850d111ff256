// Where the main window opens and how its place is remembered: the --display choice, the
// fit of a saved placement against the displays there are now, and the capture and store
// of the window's placement while the program runs. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include <tembro/app/main_window.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/app.hpp>
#include <ui/geometry.hpp>
#include <ui/window.hpp>

namespace tembro::app {

inline constexpr ui::Size kMainWindowMinimum{560, 360};
inline constexpr ui::Size kMainWindowDefault{800, 600};
// The part of a window that must stay on a display: its title strip, at least this much.
inline constexpr float kVisibleStripWidth = 100.0f;
inline constexpr float kVisibleStripHeight = 16.0f;

struct FittedPlacement {
  std::optional<ui::DisplayId> display;
  ui::Size size;
  bool keep_origin = false; // false: centre the size on the display
  ui::Point origin;
  bool maximized = false;

  friend bool operator==(const FittedPlacement&, const FittedPlacement&) = default;
};

// The display a choice names among these (the platform's order, the primary one given
// apart); none when it names none.
std::optional<ui::DisplayId> display_for(const DisplayChoice& choice,
                                         std::optional<ui::DisplayId> primary,
                                         const std::vector<ui::Display>& displays);
// The same against the platform's displays; a choice that names none ends the process
// with "--display <choice>: not found" and status 2.
ui::DisplayId resolve_display(const DisplayChoice& choice, ui::App& app);

// Where a saved placement opens now; none when it is unusable.
std::optional<FittedPlacement>
fit_window_bounds(const tembro_core::settings::WindowPlacement& saved,
                  const std::vector<ui::Display>& displays, std::optional<ui::DisplayId> primary,
                  ui::Size minimum);

// The window bounds a fitted placement opens with (centred on its display, or on the
// primary display, when its origin is not kept).
ui::WindowBounds opening_bounds(const FittedPlacement& fitted,
                                const std::vector<ui::Display>& displays);
// The default: 800 × 600 centred on the display (or the primary one, or at the origin).
ui::WindowBounds default_bounds(std::optional<ui::DisplayId> display,
                                const std::vector<ui::Display>& displays);

// The window's normal bounds, whether it is maximized (full screen counts as not), and
// its display.
tembro_core::settings::WindowPlacement window_placement(ui::Window& window, ui::App& app);
// Stores the placement as the main window's, saving the settings, unless it equals the
// stored one.
void remember_window_placement(const tembro_core::settings::WindowPlacement& placement,
                               ui::App& app);

} // namespace tembro::app
