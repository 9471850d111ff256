/*
 * Adds a press ripple to an element as a canvas layer that fills it. Mouse listeners and a trigger
 * counter add waves to a state keyed to the window, which outlives the frame; painting drops the
 * faded ones, turns the rest into discs clipped to the host's rounded outline, and asks for
 * another frame while something still moves. A wave grows from its start and fades after both its
 * release and its growth are over. Under reduced motion the layer does nothing.
 */
#include <kelvane/effect/ripple.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/color.hpp>
#include <kelvane/paint.hpp>
#include <ui/app.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/input.hpp>
#include <ui/path.hpp>
#include <ui/window.hpp>

namespace kelvane::effect::ripple {

namespace {

using Seconds = std::chrono::duration<double>;

// Held at zero, so a release stamped before its wave's start does not give a negative time.
ui::Duration since(ui::Instant from, ui::Instant to) {
  return to < from ? ui::Duration::zero() : to - from;
}

// A disc of this radius covers the whole box from origin: in a 100 by 40 box, (20, 10) gives the
// length of (80, 30), about 85.4.
float farthest_corner(ui::Point origin, ui::Size size) {
  return std::hypot(std::max(std::fabs(origin.x), std::fabs(origin.x - size.width)),
                    std::max(std::fabs(origin.y), std::fabs(origin.y - size.height)));
}

// An unset length, or one in a unit other than pixels or rems, counts as a square corner.
float resolve(const std::optional<ui::Length>& length, float rem) {
  if (!length) return 0;
  if (length->kind == ui::Length::Kind::Px) return length->value;
  if (length->kind == ui::Length::Kind::Rems) return length->value * rem;
  return 0;
}

struct Layer {
  RippleOptions options;
  ui::Corners<std::optional<ui::Length>> radii;
  RippleTrigger trigger;
};

void paint_layer(const Layer& layer, const ui::Bounds& bounds, const std::optional<ui::Hitbox>& hitbox,
                 ui::Window& window, ui::App& app) {
  // Prepaint gives no hitbox under reduced motion, so neither waves nor listeners are set up.
  if (!hitbox) return;
  ui::Entity<RippleState> entity = window.use_keyed_state<RippleState>(
      ui::ElementId("kelvane-ripple"), app, [](ui::Context<RippleState>&) { return RippleState{}; });
  const ui::Instant now = app.now();
  const bool active = window.is_window_active();
  const ui::Hsla ink = layer.options.color.value_or(window.text_style().color);
  // The ink's strength and the clip outline, worked out only for a layer with waves: most
  // layers of a frame (every row of a list) have none.
  float ink_alpha = 0;
  std::vector<ui::Point> clip;
  auto prepare = [&] {
    float peak = 0.12f;
    if (layer.options.opacity) {
      peak = *layer.options.opacity;
    } else if (const float l = color::oklab_lightness(ink); !std::isnan(l) && l >= 0.7f) {
      peak = 0.16f;
    }
    ink_alpha = ink.a * peak;
    const float rem = window.rem_size();
    clip = paint::rrect_polygon(
        bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height,
        {resolve(layer.radii.top_left, rem), resolve(layer.radii.top_right, rem),
         resolve(layer.radii.bottom_right, rem), resolve(layer.radii.bottom_left, rem)});
  };

  bool animating = false;
  std::vector<std::pair<std::vector<ui::Point>, float>> discs;
  entity.update(app, [&](RippleState& state, ui::Context<RippleState>&) {
    // When the window goes inactive the mouse release may never arrive here, so waves still held
    // are released now instead of staying for good.
    if (!active && state.window_was_active)
      for (RippleWave& wave : state.waves)
        if (!wave.release) wave.release = now;
    state.window_was_active = active;

    const std::uint64_t count = layer.trigger.count();
    // The first paint just records the count, so a trigger that fired earlier plays nothing.
    // Several firings between two paints make one wave, released at its start and so fading as
    // soon as it has grown.
    if (state.last_trigger && *state.last_trigger != count) {
      const ui::Point origin{bounds.size.width / 2, bounds.size.height / 2};
      state.waves.push_back({now, now, origin,
                             layer.options.radius.value_or(farthest_corner(origin, bounds.size))});
    }
    state.last_trigger = count;

    // A held wave is kept however old it is. Dropping the faded ones before the test below spares
    // prepare when none are left.
    std::erase_if(state.waves, [&](const RippleWave& wave) {
      if (!wave.release) return false;
      return fade_opacity(since(wave.start, now), since(wave.start, *wave.release), kExpand) <= 0;
    });

    if (!state.waves.empty()) prepare();
    for (const RippleWave& wave : state.waves) {
      const ui::Duration elapsed = since(wave.start, now);
      std::optional<ui::Duration> held;
      if (wave.release) held = since(wave.start, *wave.release);
      // A held wave that is fully grown stands still, so no frames are requested for it until the
      // release.
      if (elapsed < kExpand || wave.release) animating = true;
      // t reaches 1 after 0.4 seconds; changing kExpand alone moves the fade but not this growth.
      const float t = static_cast<float>(Seconds(elapsed).count() / 0.4);
      const float r = wave.radius * expand_easing(t);
      const float a = fade_opacity(elapsed, held, kExpand) * ink_alpha;
      if (r <= 0 || a <= 0) continue;
      // About one corner for every 4 pixels of circumference: radius 50 gives 79, and radius 10
      // would give 16 but is raised to 24.
      const int n = std::clamp(static_cast<int>(std::ceil(r * 6.2831855f * 0.25f)), 24, 128);
      const ui::Point c{bounds.origin.x + wave.origin.x, bounds.origin.y + wave.origin.y};
      std::vector<ui::Point> circle;
      circle.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const float theta = static_cast<float>(i) * 6.2831855f / static_cast<float>(n);
        circle.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
      }
      discs.emplace_back(paint::clip_polygon(circle, clip), a);
    }
  });

  for (const auto& [points, alpha] : discs) {
    // Clipping can leave fewer than three points, which enclose no area.
    if (points.size() < 3) continue;
    ui::PathBuilder builder = ui::PathBuilder::fill();
    builder.move_to(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) builder.line_to(points[i]);
    builder.close();
    ui::Result<ui::Path> path = std::move(builder).build();
    if (!path) continue;
    ui::Hsla color = ink;
    color.a = alpha;
    (void)window.paint_path(*path, color);
  }
  if (animating) window.request_animation_frame();

  window.on_mouse_event<ui::MouseDownEvent>(
      [entity, hit = *hitbox, bounds, radius = layer.options.radius,
       centered = layer.options.centered](const ui::MouseDownEvent& event, ui::DispatchPhase phase,
                                          ui::Window& w, ui::App& cx) {
        // The left button starts a wave if this layer's hitbox is hovered. Its release stays
        // unset, which keeps it at full strength until the button goes up.
        if (phase != ui::DispatchPhase::Bubble || event.button != ui::MouseButton::Left) return;
        if (!hit.is_hovered(w)) return;
        const ui::Point origin =
            centered ? ui::Point{bounds.size.width / 2, bounds.size.height / 2}
                     : ui::Point{event.position.x - bounds.origin.x,
                                 event.position.y - bounds.origin.y};
        const float r = radius.value_or(farthest_corner(origin, bounds.size));
        const ui::Instant at = cx.now();
        entity.update(cx, [&](RippleState& state, ui::Context<RippleState>&) {
          state.waves.push_back({at, std::nullopt, origin, r});
        });
        w.refresh();
      });
  // There is no hover test here, so letting go outside the host still releases the wave. Waves
  // that already have a release time keep it, and a redraw is asked for just when one was set.
  window.on_mouse_event<ui::MouseUpEvent>([entity](const ui::MouseUpEvent& event,
                                                   ui::DispatchPhase phase, ui::Window& w,
                                                   ui::App& cx) {
    if (phase != ui::DispatchPhase::Capture || event.button != ui::MouseButton::Left) return;
    const ui::Instant at = cx.now();
    bool released = false;
    entity.update(cx, [&](RippleState& state, ui::Context<RippleState>&) {
      for (RippleWave& wave : state.waves) {
        if (wave.release) continue;
        wave.release = at;
        released = true;
      }
    });
    if (released) w.refresh();
  });
}

ui::AnyElement make_layer(Layer layer) {
  auto prepaint = [](ui::Bounds bounds, ui::Window& window, ui::App& app) -> std::optional<ui::Hitbox> {
    if (app.reduced_motion()) return std::nullopt;
    return window.insert_hitbox(bounds, ui::HitboxBehavior::Normal);
  };
  auto paint = [layer = std::move(layer)](ui::Bounds bounds, std::optional<ui::Hitbox>& hitbox,
                                          ui::Window& window, ui::App& app) {
    paint_layer(layer, bounds, hitbox, window, app);
  };
  return ui::into_any_element(
      ui::canvas(std::move(prepaint), std::move(paint)).absolute().inset(ui::px(0)));
}

} // namespace

// A Bézier ease with control points (0, 0) and (0.2, 1). Its x is not t itself, so 24 halvings
// find the s where x(s) equals t, which works because x rises steadily; y is then read at that s.
// For t 0.2, s is 0.5 and the result 0.5. A NaN gives 0.
float expand_easing(float t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  auto x = [](float s) { return s * s * s + 0.6f * (1 - s) * s * s; };
  float lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    const float mid = (lo + hi) * 0.5f;
    if (t > x(mid)) lo = mid;
    else hi = mid;
  }
  const float s = (lo + hi) * 0.5f;
  return s * s * s + 3 * (1 - s) * s * s;
}

// Full strength lasts until the release or the end of the growth, whichever is later; the fade
// then takes two thirds of expand. With expand 300 ms and a release at 100 ms it starts at 300 ms,
// is at 0.5 by 400 ms and reaches 0 at 500 ms.
float fade_opacity(ui::Duration elapsed, std::optional<ui::Duration> held, ui::Duration expand) {
  if (!held) return 1;
  const ui::Duration f0 = std::max(*held, expand);
  if (elapsed <= f0) return 1;
  const double fade = Seconds(expand).count() * static_cast<double>(2.0f / 3.0f);
  // A zero expand would otherwise divide by zero.
  if (fade == 0) return 0;
  const float past = static_cast<float>(Seconds(elapsed - f0).count());
  return std::max(0.0f, 1.0f - past / static_cast<float>(fade));
}

// Copies the host's corner radii now, so the rounding must be set before this call; a later change
// would not reach the clip.
ui::Div& attach_ripple(ui::Div& host, RippleOptions options, const RippleTrigger& trigger) {
  Layer layer{std::move(options), host.style().corner_radii, trigger};
  host.child(make_layer(std::move(layer)));
  return host;
}

// The named host is an lvalue here, so this calls the overload above. The result refers to the
// caller's temporary and must be used before that dies.
ui::Div&& attach_ripple(ui::Div&& host, RippleOptions options, const RippleTrigger& trigger) {
  return std::move(attach_ripple(host, std::move(options), trigger));
}

} // namespace kelvane::effect::ripple
