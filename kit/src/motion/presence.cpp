/*
 * Moves a number towards a target over time, one frame at a time. A state kept per element id
 * holds the current run: its start, length, end values and share of the full way. Each call
 * evaluates that run at the frame time, begins a new one when the target has changed, and asks for
 * another frame until the run is finished.
 */
#include <kelvane/overlay/presence.hpp>

#include <algorithm>

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane::motion {
namespace {

enum class Phase : std::uint8_t { Waiting, Running, Finished };

struct Run {
  float value = 0;
  Phase phase = Phase::Finished;
};

float eased(Transition& transition, float t) {
  return transition.easing ? transition.easing(t) : t;
}

// Linear progress of the current run at `now`, and where the run stands.
Phase progress(const TransitionState& s, ui::Instant now, const Transition& transition,
               float& t) {
  // The offset is taken off after the clamp, so a negative result means the delay still runs: 40
  // ms into a 100 ms offset gives -60 ms, which is Waiting.
  const ui::Duration elapsed =
      std::max(ui::Duration::zero(), now - s.start) - transition.start_offset;
  if (elapsed < ui::Duration::zero()) {
    t = 0;
    return Phase::Waiting;
  }
  // Testing for a zero length first keeps the division below from dividing by zero.
  if (s.duration <= ui::Duration::zero() || elapsed >= s.duration) {
    t = 1;
    return Phase::Finished;
  }
  t = static_cast<float>(std::chrono::duration<double>(elapsed).count() /
                         std::chrono::duration<double>(s.duration).count());
  return Phase::Running;
}

Run evaluate(const TransitionState& s, ui::Instant now, Transition& transition) {
  float t = 0;
  const Phase phase = progress(s, now, transition, t);
  return {s.from + (s.to - s.from) * eased(transition, t), phase};
}

} // namespace

ui::Entity<TransitionState> use_transition(const ui::ElementId& id, float initial,
                                           const Transition& transition, ui::Window& window,
                                           ui::App& app) {
  const ui::Instant now = window.frame_time();
  return window.use_keyed_state<TransitionState>(id, app, [&](ui::Context<TransitionState>&) {
    return TransitionState{now, transition.duration, initial, initial, 1};
  });
}

float presence(const ui::ElementId& id, float target, Transition transition,
               ui::Window& window, ui::App& app) {
  const ui::Instant now = window.frame_time();
  // The target doubles as the initial value, so the first call for an id is at rest there and does
  // not animate.
  ui::Entity<TransitionState> entity = use_transition(id, target, transition, window, app);
  const bool reduced = app.reduced_motion();
  return entity.update(app, [&](TransitionState& s, ui::Context<TransitionState>&) {
    if (reduced || transition.duration <= ui::Duration::zero()) {
      if (s.from != target || s.to != target)
        s = TransitionState{now, transition.duration, target, target, 1};
      return target;
    }
    Run run = evaluate(s, now, transition);
    if (target == s.to) {
      // A fresh state can count as Running although both ends are equal; the second test avoids
      // pointless frames.
      if (run.phase != Phase::Finished && s.from != s.to) window.request_animation_frame();
      return run.value;
    }
    // A reversal covers only the share of the way already come.
    float fraction = 1;
    // With 200 ms and linear easing, turning back at 25% gives 0.25, so 50 ms. Turning again
    // halfway through that gives 1 - 0.25 + 0.5 * 0.25 = 0.875, so 175 ms.
    if (target == s.from) {
      float t = 0;
      (void)progress(s, now, transition, t);
      fraction = std::clamp(1 - s.fraction + eased(transition, t) * s.fraction, 0.0f, 1.0f);
    }
    const auto length = std::chrono::duration_cast<ui::Duration>(
        std::chrono::duration<double>(transition.duration) * static_cast<double>(fraction));
    // Starting from the value just shown avoids a jump.
    s = TransitionState{now, length, run.value, target, fraction};
    run = evaluate(s, now, transition);
    if (run.phase != Phase::Finished) window.request_animation_frame();
    return run.value;
  });
}

} // namespace kelvane::motion
