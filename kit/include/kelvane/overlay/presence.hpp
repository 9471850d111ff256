// kelvane/overlay/presence.hpp: the kit's animated appearance.
//
// A component asks, on every render, for the value of an animated number kept under an
// element id, giving the value it should end at (1 shown, 0 hidden) and how to get there.
// The number's state lives in keyed state while the id is drawn: it starts at rest on
// the first target (so a first appearance is not animated; render hidden first to fade
// in), sets off from the value shown now when the target changes, asks for animation
// frames while it moves, and jumps to its target with reduced motion or a zero duration.
// Progress is computed from the frame's time at each query: nothing runs between frames.
// UI thread only.
#pragma once

#include <ui/animation.hpp>
#include <ui/clock.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/widgets/transition.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::motion {

struct Transition {
  // When the motion starts after it is set off: a positive offset waits that long, a
  // negative one starts the motion that far along.
  ui::Duration start_offset{};
  ui::Duration duration{};
  ui::Fn<float(float)> easing = ui::ease::ease_out; // none means linear
};

using TransitionState = ui::widgets::TransitionState;

// The state under `id`, created at rest on `initial` when missing.
ui::Entity<TransitionState> use_transition(const ui::ElementId& id, float initial,
                                           const Transition& transition, ui::Window& window,
                                           ui::App& app);

// This frame's value of the number under `id`, moving toward `target`.
float presence(const ui::ElementId& id, float target, Transition transition,
               ui::Window& window, ui::App& app);

} // namespace kelvane::motion
