/*
 * Animates the play icon between two bars (0, sounding) and a triangle (1, silent). retarget reads
 * the player and sets a new goal, and paint samples the eased value, draws both quads and asks for
 * further frames while the morph runs.
 */
#include <tembro/views/player_bar/play_morph.hpp>

#include <algorithm>

#include <tembro_core/logging/log.hpp>
#include <ui/path.hpp>

namespace tembro::views::player_bar::play_morph {

namespace {

constexpr const char* kLogTarget = "tembro::views::player_bar::play_morph";

// Together with bezier_y this is the curve with control points (0.4, 0) and (0.2, 1); the first y
// is 0, so its term is absent there.
float bezier_x(float u) {
  const float v = 1.0f - u;
  return 3.0f * v * v * u * 0.4f + 3.0f * v * u * u * 0.2f + u * u * u;
}

float bezier_y(float u) {
  const float v = 1.0f - u;
  return 3.0f * v * u * u + u * u * u;
}

} // namespace

MorphState MorphState::at_rest(ui::Entity<player::Player> player, const ui::App& app) {
  const float value = player.read(app).silence() ? 1.0f : 0.0f;
  return MorphState{std::nullopt, value, value, std::move(player)};
}

void retarget_to(MorphState& state, float target, bool reduced_motion, ui::Instant now) {
  if (target == state.to) return;
  if (reduced_motion) {
    state.from = target;
    state.to = target;
    state.start.reset();
    return;
  }
  // Sampled before start and to are overwritten: a switch halfway continues from the shape on
  // screen instead of jumping.
  state.from = cubic_bezier_sample(state, now);
  state.start = now;
  state.to = target;
}

void retarget(MorphState& state, ui::App& app) {
  if (!state.player) return;
  const float target = state.player->read(app).silence() ? 1.0f : 0.0f;
  retarget_to(state, target, app.reduced_motion(), app.now());
}

float eased(float p) {
  if (p <= 0.0f) return 0.0f;
  float low = 0.0f, high = 1.0f, mid = 0.5f;
  // Halves the interval to find the u whose x is p, which works because x grows with u.
  for (int i = 0; i < 32; ++i) {
    mid = (low + high) / 2.0f;
    if (p > bezier_x(mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  mid = (low + high) / 2.0f;
  return bezier_y(mid);
}

bool running(const MorphState& state, ui::Instant now) {
  return state.start && now - *state.start < kMorphLength;
}

// At 1 the quads meet at x 0.5 and the right one's outer corners both reach y 0.5, forming the
// triangle's tip.
std::array<Quad, 2> quads(float m) {
  const Quad left{{{0.25f, 0.16666667f},
                   {0.41666666f + 0.083333343f * m, 0.16666667f + 0.14285333f * m},
                   {0.41666666f + 0.083333343f * m, 0.8333333f - 0.14285332f * m},
                   {0.25f, 0.8333333f}}};
  const Quad right{{{0.5833333f - 0.083333313f * m, 0.16666667f + 0.14285333f * m},
                    {0.75f + 0.083333313f * m, 0.16666667f + 0.33333331f * m},
                    {0.75f + 0.083333313f * m, 0.8333333f - 0.33333331f * m},
                    {0.5833333f - 0.083333313f * m, 0.8333333f - 0.14285332f * m}}};
  return {left, right};
}

void paint(const MorphState& state, const ui::Bounds& bounds, ui::Hsla color, ui::Window& window,
           ui::App& app) {
  const ui::Instant now = app.now();
  const float m = std::clamp(cubic_bezier_sample(state, now), 0.0f, 1.0f);
  ui::PathBuilder builder = ui::PathBuilder::fill();
  builder.tolerance(0.1f);
  auto map = [&](ui::Point p) {
    return ui::Point{bounds.origin.x + p.x * bounds.size.width,
                     bounds.origin.y + p.y * bounds.size.height};
  };
  for (const Quad& quad : quads(m)) {
    builder.move_to(map(quad[0]))
        .line_to(map(quad[1]))
        .line_to(map(quad[2]))
        .line_to(map(quad[3]))
        .close();
  }
  ui::Result<ui::Path> path = std::move(builder).build();
  if (!path) {
    TEMBRO_LOG_WARN(kLogTarget, "play icon path: {}", path.error().full_text());
  } else {
    // The opacity is multiplied in here, so the icon fades with a dimmed bar.
    color.a *= window.element_opacity();
    (void)window.paint_path(*path, color);
  }
  if (running(state, now)) window.request_animation_frame();
}

float cubic_bezier_sample(const MorphState& state, ui::Instant now) {
  if (!state.start) return state.to;
  // Elapsed seconds times 4: 0.1 s gives 0.4, and the end is reached at 0.25 s.
  const float p =
      static_cast<float>(std::chrono::duration<double>(now - *state.start).count() * 4.0);
  if (p >= 1.0f) return state.to;
  return state.from + (state.to - state.from) * eased(p);
}

} // namespace tembro::views::player_bar::play_morph
