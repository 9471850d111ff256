/*
 * Moves a float toward its target over successive frames, keeping the run in window state keyed by
 * the element id. Each call reads the value at the frame time, restarts the run from there when
 * the target changes, and requests another frame while it is moving. Presence is built on the same
 * value, run between 0 and 1.
 */
#include <ui/widgets/transition.hpp>

#include <algorithm>

#include <ui/app.hpp>
#include <ui/widgets/presence.hpp>
#include <ui/window.hpp>


namespace ui::widgets {

Fn<float(float)> easing(TransitionPreset preset) {
  switch (preset) {
  case TransitionPreset::Linear:
    return ease::linear;
  case TransitionPreset::Ease:
    return ease::ease;
  case TransitionPreset::EaseIn:
    return ease::ease_in;
  case TransitionPreset::EaseOut:
    return ease::ease_out;
  case TransitionPreset::EaseInOut:
    return ease::ease_in_out;
  }
  return ease::linear;
}

namespace {

struct Progress {
  float t = 1;
  bool running = false;
};

Progress progress_at(const TransitionState& s, Instant now) {
  const Duration elapsed = std::max(Duration::zero(), now - s.start);
  // Returning early for a zero duration also keeps the division below from dividing by zero.
  if (s.duration <= Duration::zero() || elapsed >= s.duration) return {1, false};
  return {static_cast<float>(static_cast<double>(elapsed.count()) /
                             static_cast<double>(s.duration.count())),
          true};
}

} // namespace

float use_transition(Window& window, const ElementId& id, App& cx, float target,
                     Duration duration, Fn<float(float)> easing) {
  if (!easing) easing = ease::linear;
  const Instant now = window.frame_time();
  Entity<TransitionState> entity =
      window.use_keyed_state<TransitionState>(id, cx, [&](Context<TransitionState>&) {
        // Starts with `from` equal to `to`, so the first call shows the target without animating.
        return TransitionState{now, duration, target, target, 1};
      });
  const bool reduced = cx.reduced_motion();
  return entity.update(cx, [&](TransitionState& s, Context<TransitionState>&) {
    if (reduced || duration <= Duration::zero()) {
      if (s.from != target || s.to != target) s = TransitionState{now, duration, target, target, 1};
      return target;
    }
    Progress p = progress_at(s, now);
    const float shown = s.from + (s.to - s.from) * easing(p.t);
    if (target == s.to) {
      if (p.running && s.from != s.to) window.request_animation_frame();
      return shown;
    }
    // A reversal covers only the share of the way already come.
    float fraction = 1;
    // With linear easing, a 200 ms run from 0 to 1 turned back at 50 ms shows 0.25: the fraction
    // is 1 - 1 + 0.25 = 0.25, so the way back takes 50 ms.
    if (target == s.from) fraction = std::clamp(1 - s.fraction + easing(p.t) * s.fraction, 0.0f, 1.0f);
    const auto run = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double, std::nano>(static_cast<double>(duration.count()) * fraction));
    s = TransitionState{now, run, shown, target, fraction};
    // The new run starts at `now`, so t is 0, or 1 if its duration came out zero.
    p = progress_at(s, now);
    if (p.running) window.request_animation_frame();
    return s.from + (s.to - s.from) * easing(p.t);
  });
}

Presence use_presence(Window& window, const ElementId& id, App& cx, bool shown, Duration duration,
                      Fn<float(float)> easing) {
  const float progress = use_transition(window, id, cx, shown ? 1.0f : 0.0f, duration, std::move(easing));
  // Stays present at progress 0 while entering, and after hiding until progress falls to 0.
  return Presence{progress, shown || progress > 0};
}

} // namespace ui::widgets
