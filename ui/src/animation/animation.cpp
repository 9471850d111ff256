/*
 * Turns the time passed since an animation began into a progress value and bends it with an easing
 * curve. animation_progress keeps the start instant in the window's element state and asks for
 * another frame while progress can still change; paint_progress hands the result to the easing, if
 * there is one. The bezier easings share solve_bezier, which finds the curve parameter for a given
 * x and reads y there.
 */
#include <ui/animation.hpp>

#include <algorithm>
#include <cmath>

#include <ui/app.hpp>
#include <ui/window.hpp>


namespace ui {

namespace ease {

namespace {

// One coordinate of the curve from (0, 0) to (1, 1) with inner points a and b.
float bezier(float a, float b, float t) {
  const float u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

float solve_bezier(float x1, float y1, float x2, float y2, float x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // x(t) rises monotonically for x1, x2 in [0, 1], so bisection finds t.
  float lo = 0, hi = 1;
  // Twenty-four halvings leave an interval of 2^-24, about 6e-8, the spacing of floats just below
  // 1.
  for (int step = 0; step < 24; ++step) {
    const float mid = (lo + hi) / 2;
    if (bezier(x1, x2, mid) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

} // namespace

float linear(float t) {
  return std::clamp(t, 0.0f, 1.0f);
}

float ease(float t) {
  return solve_bezier(0.25f, 0.1f, 0.25f, 1.0f, t);
}

float ease_in(float t) {
  return solve_bezier(0.42f, 0.0f, 1.0f, 1.0f, t);
}

float ease_out(float t) {
  return solve_bezier(0.0f, 0.0f, 0.58f, 1.0f, t);
}

float ease_in_out(float t) {
  return solve_bezier(0.42f, 0.0f, 0.58f, 1.0f, t);
}

float ease_out_cubic(float t) {
  const float u = 1 - std::clamp(t, 0.0f, 1.0f);
  return 1 - u * u * u;
}

Fn<float(float)> cubic_bezier(float x1, float y1, float x2, float y2) {
  // Bisection needs x(t) to be monotonic, so only the x values are clamped; y may leave [0, 1] to
  // overshoot.
  x1 = std::clamp(x1, 0.0f, 1.0f);
  x2 = std::clamp(x2, 0.0f, 1.0f);
  return [=](float t) { return solve_bezier(x1, y1, x2, y2, t); };
}

} // namespace ease

namespace detail {

float animation_progress(Window& window, App& app, const ElementId& id, Duration duration,
                         bool repeat) {
  // Every animation of a frame sees the frame's start.
  const Instant now = window.frame_time();
  // The first call stores now as the start, so progress begins at 0; later calls get the kept
  // instant back.
  const Instant start = window.with_element_state<Instant>(
      ElementId::child(id, "animation"), [&](std::optional<Instant> previous, Window&) {
        const Instant s = previous.value_or(now);
        return std::pair{s, s};
      });
  // Also keeps the modulo and the divisions below from dividing by zero.
  if (duration <= Duration::zero()) return 1;
  const Duration elapsed = std::max(Duration::zero(), now - start);
  if (repeat) {
    window.request_animation_frame();
    // With a duration of 200 and 450 elapsed, 50 are into the third round, which gives 0.25.
    const auto into = elapsed.count() % duration.count();
    return static_cast<float>(static_cast<double>(into) / static_cast<double>(duration.count()));
  }
  // A finished animation asks for no further frame.
  if (app.reduced_motion() || elapsed >= duration) return 1;
  window.request_animation_frame();
  return static_cast<float>(static_cast<double>(elapsed.count()) /
                            static_cast<double>(duration.count()));
}

} // namespace detail

float paint_progress(Window& window, App& app, const ElementId& id, Animation animation) {
  const float t =
      detail::animation_progress(window, app, id, animation.duration, animation.repeat);
  return animation.easing ? animation.easing(t) : t;
}

} // namespace ui
