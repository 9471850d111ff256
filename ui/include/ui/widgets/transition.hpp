// ui/widgets/transition.hpp: a value that moves toward its target over time.
//
// use_transition(window, id, cx, target, duration, easing) returns this frame's value of
// the transition kept under `id` (keyed state, so it lives while the id is drawn):
//  - on the first frame it is at rest on its target;
//  - when the target changes it sets off from the value shown now, so the motion is
//    continuous; a reversal toward where it came from takes only the share of the
//    duration already covered;
//  - with reduced motion, or a zero duration, it jumps to its target;
//  - while it moves it asks the window for animation frames, and at rest for none.
// Time is the frame's start on the application's clock. Call it while rendering or
// laying out.
#pragma once

#include <ui/animation.hpp>
#include <ui/clock.hpp>
#include <ui/element_id.hpp>
#include <ui/fn.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace ui::widgets {

enum class TransitionPreset : std::uint8_t { Linear, Ease, EaseIn, EaseOut, EaseInOut };
Fn<float(float)> easing(TransitionPreset preset);

// The state kept under a transition's id.
struct TransitionState {
  Instant start{};    // when the current run was set off
  Duration duration{}; // of the current run
  float from = 0;
  float to = 0;
  float fraction = 1; // the share of a full motion the current run covers
};

float use_transition(Window& window, const ElementId& id, App& cx, float target,
                     Duration duration, Fn<float(float)> easing = ease::ease_out);

} // namespace ui::widgets
