// kelvane/effect/ripple.hpp: press feedback as ink waves.
//
// A wave is a translucent disc that grows from the press point (or, for a wave started
// through the control's trigger, from the centre) for 400 ms, stays while the press is
// held and then fades over two thirds of that. Every wave is clipped to the host's
// rounded shape. The layer keeps its waves under the host's id; presses over the layer
// start waves and a release anywhere in the window (or the window losing activation)
// lets them fade. With reduced motion there are no waves. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <kelvane/keyed_state.hpp>
#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>
#include <ui/geometry.hpp>

namespace kelvane::effect::ripple {

inline constexpr ui::Duration kExpand = std::chrono::milliseconds(400);

struct RippleOptions {
  std::optional<float> radius;   // px; none: to the farthest corner from the origin
  std::optional<ui::Hsla> color; // none: the text colour where the layer paints
  std::optional<float> opacity;  // peak ink opacity; none: 0.16 on light ink, else 0.12
  bool centered = false;         // presses start at the centre instead of the pointer
};

struct RippleWave {
  ui::Instant start;
  std::optional<ui::Instant> release;
  ui::Point origin; // relative to the layer's top-left corner
  float radius = 0;
};

struct RippleState {
  std::optional<std::uint64_t> last_trigger;
  std::vector<RippleWave> waves;
  bool window_was_active = false;
};

// The opacity factor of a wave `elapsed` after its start: 1 while held and until it is
// both released and fully expanded, then down to 0 over two thirds of `expand`.
float fade_opacity(ui::Duration elapsed, std::optional<ui::Duration> held, ui::Duration expand);

// The eased expansion at raw progress t: cubic Bézier (0, 0) (0.2, 1).
float expand_easing(float t);

// Appends the ripple layer to `host` (which needs an id), clipped to the host's corner
// radii as they stand now: set them first.
ui::Div& attach_ripple(ui::Div& host, RippleOptions options, const RippleTrigger& trigger);
ui::Div&& attach_ripple(ui::Div&& host, RippleOptions options, const RippleTrigger& trigger);

} // namespace kelvane::effect::ripple
