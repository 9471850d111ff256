/*
 * Paints linear and circular progress, either at a given value or as an endless animation.
 * Rendering gathers mode, value, start time and theme colours into a PaintRecord, which a canvas
 * closure carries to the paint function. Animation frames are pure functions of the time since the
 * start: keyframe tracks drive the two bar segments, and ring_arc drives the ring. Each animated
 * paint asks for the next frame while it is visible, so no timer is involved.
 */
#include <kelvane/progress/progress.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <kelvane/keyed_state.hpp>
#include <kelvane/paint.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/app.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/scene.hpp>

namespace kelvane::progress {

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// y of the cubic Bézier (0, 0) (x1, y1) (x2, y2) (1, 1) where its x is `x`: 16 halvings
// of the curve parameter, then the middle of the last interval.
float bezier_y(float x1, float y1, float x2, float y2, float x) {
  // The end points are fixed at 0 and 1, so the p = 0 term drops out and the last one has factor
  // 1.
  auto coord = [](float p, float c1, float c2) {
    const float q = 1 - p;
    return 3 * q * q * p * c1 + 3 * q * p * p * c2 + p * p * p;
  };
  float lo = 0, hi = 1;
  // Halving needs x to rise with the parameter, which holds as long as x1 and x2 lie between 0 and
  // 1.
  for (int i = 0; i < 16; ++i) {
    const float mid = (lo + hi) / 2;
    if (coord(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return coord((lo + hi) / 2, y1, y2);
}

// `at` is a position in the cycle from 0 to 1. Without `bezier` the segment is linear.
struct Key {
  float at, value;
  bool bezier = false; // the easing of the segment that starts here
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
using Track = std::array<Key, 4>;

// `at` must rise strictly within a track, since evaluate divides by the gap between neighbours.
// Here the first two values are equal, so the primary bar waits off the left end for the first
// fifth of the cycle.
constexpr Track kPrimaryTranslate{{{0, 0},
                                   {0.2f, 0, true, 0.5f, 0, 0.701732f, 0.495819f},
                                   {0.5915f, 0.83671421f, true, 0.302435f, 0.381352f, 0.55f, 0.956352f},
                                   {1, 2.0061107f}}};
constexpr Track kPrimaryScale{{{0, 0.08f},
                               {0.3665f, 0.08f, true, 0.334731f, 0.12482f, 0.785844f, 1},
                               {0.6915f, 0.661479f, true, 0.06f, 0.11f, 0.6f, 1},
                               {1, 0.08f}}};
constexpr Track kSecondaryTranslate{
    {{0, 0, true, 0.15f, 0, 0.515058f, 0.409685f},
     {0.25f, 0.37651914f, true, 0.31033f, 0.284058f, 0.8f, 0.733712f},
     {0.4835f, 0.84386164f, true, 0.4f, 0.627035f, 0.6f, 0.902026f},
     {1, 1.6027778f}}};
constexpr Track kSecondaryScale{
    {{0, 0.08f, true, 0.205028f, 0.057051f, 0.57661f, 0.453971f},
     {0.1915f, 0.457104f, true, 0.152313f, 0.196432f, 0.648374f, 1.00432f},
     {0.4415f, 0.72796f, true, 0.257759f, -0.003163f, 0.211762f, 1.38179f},
     {1, 0.08f}}};

// The track's value at q: the segment whose end is the first at or after q, eased.
float evaluate(const Track& track, float q) {
  // Comparisons with NaN are false, so the loop would take the first segment and return NaN.
  if (std::isnan(q)) return track.back().value;
  for (std::size_t i = 1; i < track.size(); ++i) {
    // The last segment is never skipped, so a q beyond the last key is still handled there.
    if (track[i].at < q && i + 1 < track.size()) continue;
    const Key& from = track[i - 1];
    const Key& to = track[i];
    float a = (q - from.at) / (to.at - from.at);
    if (from.bezier) a = bezier_y(from.x1, from.y1, from.x2, from.y2, a);
    return from.value + (to.value - from.value) * a;
  }
  return track.back().value;
}

void fill(ui::Window& window, ui::Bounds b, float radius, ui::Hsla color) {
  ui::PaintQuad quad;
  quad.bounds = b;
  quad.corner_radii = ui::Corners<float>::all(radius);
  quad.background = color;
  window.paint_quad(quad);
}

PaintRecord record(Mode mode, float value, std::uint8_t tone, const ui::ElementId& id,
                   ui::Window& window, ui::App& app) {
  const theme::Theme& installed = theme::Theme::global(app);
  const radio::ToneColors colors = radio::tone_colors(installed.colors, tone);
  // The colours are resolved at render time, so painting needs no access to the theme.
  const ui::Hsla indicator =
      theme::accent_palette(colors.color, colors.on_color, installed.colors.on_surface,
                            installed.is_dark())
          .solid;
  PaintRecord r;
  r.mode = mode;
  // std::clamp would pass NaN through, so it is turned into 0 first.
  r.value = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
  r.start = start_instant(id, mode == Mode::Indeterminate, window, app);
  r.indicator = indicator;
  r.track = theme::at_alpha(indicator, 0.18f);
  return r;
}

} // namespace

// Position and length are fractions of the bar's width and may lie outside 0 to 1. At q = 0 the
// primary centre is about -0.95 and its length 0.08. At both ends of the cycle the two segments
// are out of view, so the jump back to the start is not seen.
Segment bar_segment(int which, float q) {
  const float centre = which == 0 ? evaluate(kPrimaryTranslate, q) - 1.4516661f + 0.5f
                                  : evaluate(kSecondaryTranslate, q) - 0.5488889f + 0.5f;
  const float half = 0.5f * (which == 0 ? evaluate(kPrimaryScale, q) : evaluate(kSecondaryScale, q));
  return {centre - half, 2 * half};
}

Arc ring_arc(ui::Duration elapsed) {
  const double t = std::max(0.0, Millis(elapsed).count());
  constexpr double h = 666.5;
  auto ease = [](double x) { return static_cast<double>(bezier_y(0.4f, 0, 0.2f, 1, static_cast<float>(x))); };
  // The long period holds 20 cycles of 1333 and almost exactly 17 turns of 1568.2354, and its 40
  // steps of 135 degrees make 15 full turns. Wrapping there leaves no visible jump, and keeps the
  // numbers small.
  const double u = std::fmod(t, 26660.0);
  const double v = std::fmod(u, 1333.0);
  // f falls from 265 to 130 in the first half of a cycle and rises again in the second, so the
  // sweep 540 - 2f goes from 10 to 280 degrees and back.
  const double f = v < h ? 265 - 135 * ease(v / h) : 130 + 135 * ease((v - h) / h);
  const double w = u / h;
  const double whole = std::floor(w);
  // In the first half the eased step cancels the fall of f, so the start moves only with the
  // steady rotation while the arc grows. In the second half both add up to 270 degrees, and the
  // start catches up with the end.
  const double start =
      std::fmod((whole + ease(w - whole)) * 135 + std::fmod(u, 1568.2354) * 360 / 1568.2354 + f, 360.0);
  return {static_cast<float>(start), static_cast<float>(540 - 2 * f)};
}

void paint_bar(const ui::Bounds& b, const PaintRecord& r, ui::Window& window, ui::App& app) {
  const float w = b.size.width;
  const float h = b.size.height;
  // The track goes first, because the indicator is painted over it.
  fill(window, b, h / 2, r.track);
  if (r.mode == Mode::Determinate) {
    const float len = r.value * w;
    if (len > 0) {
      const float x = r.reversed ? b.origin.x + w - len : b.origin.x;
      fill(window, {{x, b.origin.y}, {len, h}}, h / 2, r.indicator);
    }
    return;
  }
  // Without a start time only the track is shown, and no further frame is requested.
  if (!r.start) return;
  double ms = std::max(0.0, Millis(app.now() - *r.start).count());
  // Halving the time doubles the cycle from 2000 to 4000 ms.
  if (app.reduced_motion()) ms /= 2;
  const auto q = static_cast<float>(std::fmod(ms, 2000.0) / 2000.0);
  for (int which = 0; which < 2; ++which) {
    const Segment s = bar_segment(which, q);
    // Cuts the segment to the bar; one that lies wholly outside ends up with `to` not above `from`
    // and is skipped.
    const float from = std::max(0.0f, s.position);
    const float to = std::min(1.0f, s.position + s.length);
    if (to <= from) continue;
    // Reversed mirrors the segment: 0.2 to 0.5 starts at half the width and ends at 0.8.
    const float x = r.reversed ? b.origin.x + (1 - to) * w : b.origin.x + from * w;
    fill(window, {{x, b.origin.y}, {(to - from) * w, h}}, h / 2, r.indicator);
  }
  paint::visible_in_mask(b, window);
}

void paint_circular(const ui::Bounds& b, const PaintRecord& r, ui::Window& window, ui::App& app) {
  if (r.mode == Mode::Determinate) {
    // 270 degrees is the top of the ring, and the sweep runs clockwise from there: a value of 0.25
    // covers 90 degrees.
    paint::arc_path(b, 270, 360, r.track, window);
    if (r.value > 0) paint::arc_path(b, 270, r.value * 360, r.indicator, window);
    return;
  }
  if (!r.start) return;
  ui::Duration elapsed = app.now() - *r.start;
  if (elapsed < ui::Duration::zero()) elapsed = ui::Duration::zero();
  // Runs the ring at 0.8 of its speed, a milder slowdown than the bar's.
  if (app.reduced_motion())
    elapsed = std::chrono::duration_cast<ui::Duration>(Millis(Millis(elapsed).count() / 1.25));
  const Arc arc = ring_arc(elapsed);
  paint::arc_path(b, arc.start, arc.sweep, r.indicator, window);
  paint::visible_in_mask(b, window);
}

ui::AnyElement ProgressBar::render(ui::Window& window, ui::App& app) && {
  PaintRecord r = record(mode_, value_, tone_, id_, window, app);
  r.reversed = reversed_;
  return ui::into_any_element(
      ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                 [r](ui::Bounds b, ui::Window& w, ui::App& cx) { paint_bar(b, r, w, cx); })
          .id(id_)
          .w(ui::pct(100))
          .h(ui::px(height_))
          .flex_none());
}

ui::AnyElement ProgressBar::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

ui::AnyElement ProgressCircular::render(ui::Window& window, ui::App& app) && {
  const PaintRecord r = record(mode_, value_, tone_, id_, window, app);
  return ui::into_any_element(
      ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                 [r](ui::Bounds b, ui::Window& w, ui::App& cx) { paint_circular(b, r, w, cx); })
          .id(id_)
          .size(ui::px(64 * size_))
          .flex_none());
}

ui::AnyElement ProgressCircular::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::progress
