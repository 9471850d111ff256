#include <kelvane/progress/progress.hpp>

#include <algorithm>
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

struct Key {
  float at, value;
};

// Piecewise linear through the keyframes; flat before the first and after the last.
float keyed(std::initializer_list<Key> keys, float t) {
  const Key* prev = keys.begin();
  if (t <= prev->at) return prev->value;
  for (const Key* k = keys.begin() + 1; k != keys.end(); ++k) {
    if (t <= k->at) {
      const float f = (t - prev->at) / (k->at - prev->at);
      return prev->value + (k->value - prev->value) * f;
    }
    prev = k;
  }
  return prev->value;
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
  const ui::Hsla indicator =
      theme::accent_palette(colors.color, colors.on_color, installed.colors.on_surface,
                            installed.is_dark())
          .solid;
  PaintRecord r;
  r.mode = mode;
  r.value = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
  r.start = start_instant(id, mode == Mode::Indeterminate, window, app);
  r.indicator = indicator;
  r.track = theme::at_alpha(indicator, 0.18f);
  return r;
}

} // namespace

Segment bar_segment(int which, float phase) {
  // The keyframe times are fixed; the values make a long segment sweep through first
  // and a shorter one follow, each growing in the middle of its run.
  if (which == 0) {
    return {keyed({{0.0f, -0.5f}, {0.2f, -0.5f}, {0.5915f, 0.45f}, {1.0f, 1.1f}}, phase),
            keyed({{0.0f, 0.08f}, {0.3665f, 0.08f}, {0.6915f, 0.66f}, {1.0f, 0.08f}}, phase)};
  }
  return {keyed({{0.0f, -0.6f}, {0.25f, -0.6f}, {0.4835f, 0.5f}, {1.0f, 1.2f}}, phase),
          keyed({{0.0f, 0.08f}, {0.1915f, 0.46f}, {0.4415f, 0.73f}, {1.0f, 0.08f}}, phase)};
}

Arc ring_arc(ui::Duration elapsed) {
  ui::Fn<float(float)> curve = ui::ease::cubic_bezier(0.4f, 0.0f, 0.2f, 1.0f);
  const double ms = Millis(elapsed).count();
  const double half = 666.5;
  const auto k = static_cast<std::int64_t>(std::floor(ms / half));
  const float e = curve(static_cast<float>((ms - static_cast<double>(k) * half) / half));
  // The head runs ahead while the arc grows; the tail catches up while it shrinks, so
  // the arc never jumps, and each cycle starts 135 degrees further on.
  const float base = 135.0f * static_cast<float>(k / 2);
  const float turn = static_cast<float>(std::fmod(ms / 1568.2354, 1.0) * 360.0);
  if (k % 2 == 0) return {base + turn + 270, 130 + 135 * e};
  return {base + turn + 270 + 135 * e, 265 - 135 * e};
}

void paint_bar(const ui::Bounds& b, const PaintRecord& r, ui::Window& window, ui::App& app) {
  const float w = b.size.width;
  const float h = b.size.height;
  fill(window, b, h / 2, r.track);
  if (r.mode == Mode::Determinate) {
    const float len = r.value * w;
    if (len > 0) {
      const float x = r.reversed ? b.origin.x + w - len : b.origin.x;
      fill(window, {{x, b.origin.y}, {len, h}}, h / 2, r.indicator);
    }
    return;
  }
  if (!r.start) return;
  double ms = Millis(app.now() - *r.start).count();
  if (app.reduced_motion()) ms /= 2;
  const float phase = static_cast<float>(std::fmod(std::max(ms, 0.0), 2000.0) / 2000.0);
  for (int which = 0; which < 2; ++which) {
    const Segment s = bar_segment(which, phase);
    const float from = std::clamp(s.position, 0.0f, 1.0f);
    const float to = std::clamp(s.position + s.length, 0.0f, 1.0f);
    if (to <= from) continue;
    const float x = r.reversed ? b.origin.x + (1 - to) * w : b.origin.x + from * w;
    fill(window, {{x, b.origin.y}, {(to - from) * w, h}}, h / 2, r.indicator);
  }
  paint::visible_in_mask(b, window);
}

void paint_circular(const ui::Bounds& b, const PaintRecord& r, ui::Window& window, ui::App& app) {
  if (r.mode == Mode::Determinate) {
    paint::arc_path(b, 270, 360, r.track, window);
    if (r.value > 0) paint::arc_path(b, 270, r.value * 360, r.indicator, window);
    return;
  }
  if (!r.start) return;
  ui::Duration elapsed = app.now() - *r.start;
  if (elapsed < ui::Duration::zero()) elapsed = ui::Duration::zero();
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
