// The play/pause glyph: one shape that morphs in 250 ms between the two pause bars (0)
// and the play triangle (1), instead of swapping two icons.
//
// The owning view keeps a MorphState, retargets it from the engine's silence flag every
// time it renders, and paints it through play_morph::paint, which asks for animation
// frames while the shape moves. Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include <tembro/player/player.hpp>
#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/entity.hpp>
#include <ui/geometry.hpp>
#include <ui/window.hpp>

namespace tembro::views::player_bar::play_morph {

inline constexpr std::chrono::milliseconds kMorphLength{250};

struct MorphState {
  std::optional<ui::Instant> start; // when the running transition began
  float from = 0.0f;
  float to = 0.0f;
  std::optional<ui::Entity<player::Player>> player; // none only in tests of the curve

  // Showing the glyph of the engine's state now, with no transition.
  static MorphState at_rest(ui::Entity<player::Player> player, const ui::App& app);
};

// Moves the target to `target`: a jump under reduced motion, else a new transition from
// the value shown at `now`.
void retarget_to(MorphState& state, float target, bool reduced_motion, ui::Instant now);
// retarget_to with 1 while the engine is silent, else 0.
void retarget(MorphState& state, ui::App& app);

// The easing (0.4, 0) (0.2, 1) at progress p, solved by 32 halvings; 0 for p <= 0.
float eased(float p);

// Whether a transition is still running at `now`.
bool running(const MorphState& state, ui::Instant now);

// The two quads at morph value m (0 pause, 1 play), in unit coordinates.
using Quad = std::array<ui::Point, 4>;
std::array<Quad, 2> quads(float m);

// Fills the glyph in `bounds` with `color` (times the element's opacity).
void paint(const MorphState& state, const ui::Bounds& bounds, ui::Hsla color, ui::Window& window,
           ui::App& app);

// The morph value at `now`: from + (to - from) x eased progress; `to` when nothing runs.
float cubic_bezier_sample(const MorphState& state, ui::Instant now);

} // namespace tembro::views::player_bar::play_morph
