/*
 * Works out where the main window opens and records where it was left. On the way in,
 * fit_window_bounds checks a saved placement against the connected displays and opening_bounds
 * turns its result into window bounds, while default_bounds covers a start without a usable one.
 * On the way out, window_placement reads a live window and remember_window_placement stores the
 * result. Display lists are passed in, so the fitting itself asks neither the app nor a window for
 * anything.
 */
#include <tembro/app/placement.hpp>

#include <algorithm>
#include <cmath>

#include <tembro/cli/exit.hpp>
#include <tembro/state/settings_store.hpp>

namespace tembro::app {

namespace settings = tembro_core::settings;

std::optional<ui::DisplayId> display_for(const DisplayChoice& choice,
                                         std::optional<ui::DisplayId> primary,
                                         const std::vector<ui::Display>& displays) {
  switch (choice.kind) {
  case DisplayChoice::Kind::Primary:
    return primary;
  case DisplayChoice::Kind::Secondary:
    // With a known primary this is the first display with another id, and a lone primary gives
    // nothing. Without one, the front of the list stands in.
    if (primary) {
      for (const ui::Display& d : displays) {
        if (d.id != *primary) return d.id;
      }
      return std::nullopt;
    }
    if (displays.empty()) return std::nullopt;
    return displays.front().id;
  case DisplayChoice::Kind::Index:
    // The index counts from zero: with two displays 0 and 1 are found and 2 gives nothing.
    if (choice.index >= displays.size()) return std::nullopt;
    return displays[static_cast<std::size_t>(choice.index)].id;
  }
  return std::nullopt;
}

ui::DisplayId resolve_display(const DisplayChoice& choice, ui::App& app) {
  std::optional<ui::Display> primary = app.primary_display();
  std::optional<ui::DisplayId> id =
      display_for(choice, primary ? std::optional(primary->id) : std::nullopt, app.displays());
  // exit_with_message ends the process, so the dereference below is reached only with a value.
  if (!id) cli::exit_with_message("--display " + debug_form(choice) + ": not found");
  return *id;
}

std::optional<FittedPlacement> fit_window_bounds(const settings::WindowPlacement& saved,
                                                 const std::vector<ui::Display>& displays,
                                                 std::optional<ui::DisplayId> primary,
                                                 ui::Size minimum) {
  const float x = saved.x, y = saved.y, w = saved.width, h = saved.height;
  // Must come before the sign test: a NaN compares false with everything and would pass `w <= 0`.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
    return std::nullopt;
  if (w <= 0 || h <= 0) return std::nullopt;
  const float width = std::max(w, minimum.width);
  const float height = std::max(h, minimum.height);
  const ui::Point origin{x, y};
  // With no display to fit against, the size is kept and keep_origin is false, which makes
  // opening_bounds drop the saved origin.
  if (displays.empty())
    return FittedPlacement{primary, {width, height}, false, origin, saved.maximized};

  struct Overlap {
    float width, height;
    bool qualifies() const { return width >= kVisibleStripWidth && height >= kVisibleStripHeight; }
    float area() const { return width * height; }
  };
  // Measures only the top 36 units of the window, not its whole height. A window at y = -40 over a
  // display starting at 0 has its strip at -40 to -4, so the height comes to -4, is clamped to 0
  // and cannot qualify, however much of the body is visible.
  auto overlap = [&](const ui::Bounds& d) {
    const float ow = std::min(x + width, d.origin.x + d.size.width) - std::max(x, d.origin.x);
    const float oh = std::min(y + 36.0f, d.origin.y + d.size.height) - std::max(y, d.origin.y);
    return Overlap{std::max(ow, 0.0f), std::max(oh, 0.0f)};
  };
  // Shrinks to the display, but the minimum has the last word: on a display 800 wide a minimum of
  // 900 still gives 900.
  auto fitted_on = [&](const ui::Display& d, bool keep) {
    const float fw = std::max(std::min(width, d.bounds.size.width), minimum.width);
    const float fh = std::max(std::min(height, d.bounds.size.height), minimum.height);
    return FittedPlacement{d.id, {fw, fh}, keep, origin, saved.maximized};
  };

  // The remembered display wins if it still shows enough of the strip, even where another shows
  // more.
  if (saved.display_id) {
    for (const ui::Display& d : displays) {
      if (d.id == *saved.display_id && overlap(d.bounds).qualifies()) return fitted_on(d, true);
    }
  }
  const ui::Display* best = nullptr;
  float best_area = -1;
  for (const ui::Display& d : displays) {
    const Overlap o = overlap(d.bounds);
    // The later display wins a tie.
    if (o.qualifies() && o.area() >= best_area) {
      best = &d;
      best_area = o.area();
    }
  }
  if (best) return fitted_on(*best, true);
  // No display shows enough of the strip, so the window goes to the primary display and is centred
  // there.
  if (primary) {
    for (const ui::Display& d : displays) {
      if (d.id == *primary) return fitted_on(d, false);
    }
    return FittedPlacement{primary, {width, height}, false, origin, saved.maximized};
  }
  return FittedPlacement{std::nullopt, {width, height}, false, origin, saved.maximized};
}

namespace {

const ui::Display* find_display(std::optional<ui::DisplayId> id,
                                const std::vector<ui::Display>& displays) {
  // A missing or unknown id falls back to the first display; null comes back only for an empty
  // list.
  if (!displays.empty() && !id) return &displays.front();
  for (const ui::Display& d : displays) {
    if (id && d.id == *id) return &d;
  }
  return displays.empty() ? nullptr : &displays.front();
}

ui::Bounds centred(ui::Size size, const ui::Display* display) {
  if (!display) return {{0, 0}, size};
  const ui::Bounds& b = display->bounds;
  // For a width of 1200 on a display 1920 wide starting at x = 1920: 1920 + (1920 - 1200) / 2 =
  // 2280.
  return {{b.origin.x + (b.size.width - size.width) / 2,
           b.origin.y + (b.size.height - size.height) / 2},
          size};
}

} // namespace

ui::WindowBounds opening_bounds(const FittedPlacement& fitted,
                                const std::vector<ui::Display>& displays) {
  const ui::Bounds normal = fitted.keep_origin
                                ? ui::Bounds{fitted.origin, fitted.size}
                                : centred(fitted.size, find_display(fitted.display, displays));
  return fitted.maximized ? ui::WindowBounds::maximized(normal)
                          : ui::WindowBounds::windowed(normal);
}

ui::WindowBounds default_bounds(std::optional<ui::DisplayId> display,
                                const std::vector<ui::Display>& displays) {
  return ui::WindowBounds::windowed(centred(kMainWindowDefault, find_display(display, displays)));
}

settings::WindowPlacement window_placement(ui::Window& window, ui::App&) {
  const ui::WindowBounds bounds = window.window_bounds();
  settings::WindowPlacement placement;
  placement.x = bounds.bounds.origin.x;
  placement.y = bounds.bounds.origin.y;
  placement.width = bounds.bounds.size.width;
  placement.height = bounds.bounds.size.height;
  placement.maximized = bounds.state == ui::WindowBounds::State::Maximized;
  if (std::optional<ui::DisplayId> display = window.display()) placement.display_id = *display;
  return placement;
}

void remember_window_placement(const settings::WindowPlacement& placement, ui::App& app) {
  const state::SettingsStore* store = app.try_global<state::SettingsStore>();
  if (!store) return;
  // An unchanged placement causes no settings update.
  if (store->read(app).window == placement) return;
  // Quietly: a drag stores a placement per move, and nothing on screen depends on it.
  state::SettingsStore::update_quietly(
      app, [placement](settings::Settings& s) { s.window = placement; });
}

} // namespace tembro::app
