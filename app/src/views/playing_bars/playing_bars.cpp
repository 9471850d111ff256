#include <tembro/views/playing_bars/playing_bars.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
#include <ui/reuse_guard.hpp>
#include <ui/scene.hpp>

namespace tembro::views::playing_bars {

namespace {

struct BarShape {
  float left;   // units of side / 14
  float period; // ms
  float offset; // ms
  float lowest;
  float span;
};

constexpr std::array<BarShape, 4> kBars{{
    {1.5f, 600.0f, 0.0f, 0.25f, 0.55f},
    {4.5f, 760.0f, 75.0f, 0.15f, 0.85f},
    {7.5f, 560.0f, 25.0f, 0.30f, 0.40f},
    {10.5f, 680.0f, 125.0f, 0.20f, 0.70f},
}};

float level_of(const BarShape& bar, float t) {
  float p = std::fmod(t - bar.offset, bar.period);
  if (p < 0.0f) p += bar.period;
  float w = p / (bar.period / 2.0f);
  if (w > 1.0f) w = 2.0f - w;
  w = std::clamp(w, 0.0f, 1.0f);
  const float e = ui::ease::ease_in_out(w);
  const float s = std::clamp(3.0f * e * e - 2.0f * e * e * e, 0.0f, 1.0f);
  return bar.lowest + bar.span * s;
}

ui::Duration wrap(ui::Duration d) {
  const ui::Duration period = kPhaseWrap;
  ui::Duration r = d % period;
  return r < ui::Duration::zero() ? r + period : r;
}

} // namespace

std::array<float, 4> bar_levels(float t) {
  std::array<float, 4> levels{};
  for (std::size_t i = 0; i < kBars.size(); ++i)
    levels[i] = level_of(kBars[i], t);
  return levels;
}

namespace {

// The four bars' rectangles in a square box for the bars' levels at some time.
std::array<ui::Bounds, 4> rects_at(ui::Point origin, float side, const std::array<float, 4>& levels) {
  const float u = side / 14.0f;
  std::array<ui::Bounds, 4> rects{};
  for (std::size_t i = 0; i < kBars.size(); ++i) {
    const float level = levels[i];
    rects[i] = ui::Bounds{{origin.x + kBars[i].left * u, origin.y + (14.0f - 12.0f * level) * u},
                          {2.0f * u, 10.0f * level * u}};
  }
  return rects;
}

void paint_at(const ui::Bounds& box, const std::array<float, 4>& levels, ui::Hsla color,
              ui::Window& window) {
  const float u = box.size.width / 14.0f;
  for (const ui::Bounds& rect : rects_at(box.origin, box.size.width, levels)) {
    ui::PaintQuad quad;
    quad.bounds = rect;
    quad.corner_radii = ui::Corners<float>::all(u);
    quad.background = ui::Fill(color);
    window.paint_quad(quad);
  }
}

} // namespace

std::array<ui::Bounds, 4> bar_rects(ui::Point origin, float side, float t) {
  return rects_at(origin, side, bar_levels(t));
}

void paint_bars(const ui::Bounds& box, float t, ui::Hsla color, ui::Window& window) {
  paint_at(box, bar_levels(t), color, window);
}

namespace {

// Each bar's top and bottom edge as paint_quad snaps them; the rest of a bar never moves.
std::array<float, 8> painted_edges(const ui::Bounds& box, const std::array<float, 4>& levels,
                                   float scale) {
  std::array<float, 8> edges{};
  const std::array<ui::Bounds, 4> rects = rects_at(box.origin, box.size.width, levels);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    edges[2 * i] = ui::round_to_device(rects[i].top(), scale);
    edges[2 * i + 1] = ui::round_to_device(rects[i].bottom(), scale);
  }
  return edges;
}

// Whether bars painted in any of the boxes look different at the two sets of levels. The
// levels are the costly part (an easing curve solved per bar): they are taken once per
// instant for every box.
bool looks_different(std::span<const ui::Bounds> boxes, const std::array<float, 4>& a,
                     const std::array<float, 4>& b, float scale) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const ui::Bounds& box) {
    return painted_edges(box, a, scale) != painted_edges(box, b, scale);
  });
}

ui::Duration until_change_from(std::span<const ui::Bounds> boxes, float t,
                               const std::array<float, 4>& drawn, float scale) {
  const int ahead = static_cast<int>(kBarsLookAhead.count());
  for (int ms = 1; ms < ahead; ++ms) {
    if (looks_different(boxes, drawn, bar_levels(t + static_cast<float>(ms)), scale))
      return std::chrono::milliseconds(ms);
  }
  return kBarsLookAhead;
}

} // namespace

ui::Duration until_bars_change(std::span<const ui::Bounds> boxes, float t, float scale) {
  return until_change_from(boxes, t, bar_levels(t), scale);
}

void Phase::freeze(ui::Instant now) {
  if (!since) return;
  ui::Duration elapsed = now - *since;
  if (elapsed < ui::Duration::zero()) elapsed = ui::Duration::zero();
  offset = wrap(offset + elapsed);
  since.reset();
}

void Phase::run(ui::Instant now) {
  if (!since) since = now;
}

float Phase::time_ms(ui::Instant now) const {
  ui::Duration total = offset;
  if (since) {
    ui::Duration elapsed = now - *since;
    if (elapsed > ui::Duration::zero()) total += elapsed;
  }
  total = wrap(total);
  return static_cast<float>(std::chrono::duration<double, std::milli>(total).count());
}

bool step_phase(bool moving, ui::Window& window, ui::App& app) {
  const ui::Instant now = app.now();
  const bool runs = moving && !app.reduced_motion() && window.is_window_active();
  Phase& phase = app.default_global<Phase>();
  if (runs) {
    phase.run(now);
  } else {
    phase.freeze(now);
  }
  return runs;
}

ui::Entity<BarsStep> BarsStepClock::step_signal(ui::App& app) {
  if (!signal) signal = app.new_entity<BarsStep>([](ui::Context<BarsStep>&) { return BarsStep{}; });
  return *signal;
}

void BarsStepClock::ask(ui::Instant due, ui::Window& window, ui::App& app) {
  const ui::Instant now = app.now();
  // No sooner than the next frame time.
  due = std::max(due, window.frame_time() + ui::kFrameInterval);
  if (at && *at > now && *at <= due) return;
  at = due;
  task = app.spawn([signal = step_signal(app), wait = due - now](ui::AsyncApp cx) -> ui::Task<void> {
    co_await cx.timer(wait);
    (void)cx.update([signal](ui::App& a) {
      signal.update(a, [](BarsStep&, ui::Context<BarsStep>& scx) { scx.notify(); });
    });
  });
}

void BarsStepClock::cancel() {
  at.reset();
  task = ui::Task<void>();
}

namespace {

// Reads the clock's signal for the drawing painting now, and asks for its next step when
// the bars move: when an edge of theirs next reaches another device pixel. A change due
// within a frame takes the next animation frame, which the window shares with the other
// animations (the scrolling title) and which walks again the drawing that asked.
void follow_step(BarsStepClock& clock, std::span<const ui::Bounds> boxes, float t,
                 const std::array<float, 4>& levels, bool moving, ui::Window& window, ui::App& app) {
  (void)clock.step_signal(app).read(app);
  if (!moving) {
    clock.cancel();
    return;
  }
  // Most frames the bars have moved a pixel by the next one: that decides without looking
  // for the first change in between.
  const float scale = window.scale_factor();
  const int in_frame = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(ui::kFrameInterval).count());
  const bool moves_in_frame =
      looks_different(boxes, levels, bar_levels(t + static_cast<float>(in_frame)), scale);
  const ui::Duration wait =
      moves_in_frame ? ui::Duration::zero() : until_change_from(boxes, t, levels, scale);
  if (wait < ui::kFrameInterval) {
    clock.cancel();
    window.request_animation_frame();
    return;
  }
  clock.ask(app.now() + wait, window, app);
}

} // namespace

ui::AnyElement BarsView::render(ui::Window& window, ui::Context<BarsView>& cx) {
  const ui::Hsla color = kelvane::theme::Theme::global(cx.app()).colors.primary;
  const bool moving = step_phase(playing, window, cx.app());
  ui::Div square = ui::div();
  square.w(ui::px(size)).h(ui::px(size)).flex_none();
  // Moving, its paint walks again when the picture next changes, not its holder's render.
  square.child(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                          [color, moving, self = cx.weak_entity()](ui::Bounds bounds, ui::Window& w,
                                                                   ui::App& app) {
                            const float t = app.default_global<Phase>().time_ms(app.now());
                            const std::array<float, 4> levels = bar_levels(t);
                            (void)self.update(app, [&](BarsView& view, ui::Context<BarsView>&) {
                              follow_step(view.clock, std::span(&bounds, 1), t, levels, moving, w,
                                          app);
                            });
                            paint_at(bounds, levels, color, w);
                          })
                   .size_full());
  return ui::into_any_element(std::move(square));
}

ui::AnyElement PlayingBars::render(ui::Window& window, ui::App& app) && {
  ui::Entity<BarsView> view =
      window.use_keyed_state<BarsView>(id, app, [](ui::Context<BarsView>&) { return BarsView{}; });
  view.update(app, [&](BarsView& v, ui::Context<BarsView>&) {
    v.size = size;
    v.playing = playing;
  });
  return ui::into_any_element(view);
}

void Anchors::add(ui::App& app, ui::EntityId view, AnchorRect rect) {
  // Paint steps add anchors; a change effect per anchor would redraw every frame.
  Anchors& anchors = app.default_global<Anchors>();
  std::vector<AnchorRect>& rects = anchors.entries[view];
  if (std::find(rects.begin(), rects.end(), rect) == rects.end()) rects.push_back(rect);
}

void Anchors::remove(ui::App& app, ui::EntityId view) {
  if (!app.has_global<Anchors>()) return;
  Anchors& anchors = app.default_global<Anchors>();
  if (anchors.entries.erase(view) > 0) ++anchors.generation;
}

void Anchors::clear(ui::App& app) {
  if (!app.has_global<Anchors>()) return;
  Anchors& anchors = app.default_global<Anchors>();
  if (anchors.entries.empty()) return;
  anchors.entries.clear();
  ++anchors.generation;
}

const Anchors* Anchors::get(const ui::App& app) {
  return app.try_global<Anchors>();
}

ui::AnyElement anchor_element() {
  auto anchor = ui::canvas(
      // Walked, it may paint elsewhere than last frame: the overlay draws again.
      [](ui::Bounds, ui::Window&, ui::App& app) { ++app.default_global<Anchors>().generation; },
      [](ui::Bounds bounds, ui::Window& window, ui::App& app) {
        Anchors::add(app, window.current_view(), AnchorRect{bounds, window.content_mask()});
      });
  anchor.w(ui::px(14)).h(ui::px(14)).flex_none();
  return ui::into_any_element(std::move(anchor));
}

namespace {

// The overlay's next step. One overlay serves the app.
struct OverlayStep {
  BarsStepClock clock;
};

std::uint64_t anchors_generation(const void* anchors) {
  return static_cast<const Anchors*>(anchors)->generation;
}

} // namespace

ui::AnyElement overlay_canvas() {
  auto overlay = ui::canvas(
      [](ui::Bounds, ui::Window& window, ui::App& app) {
        // The anchors are painted before the overlay, by views that may be taken over:
        // its last drawing serves while no entry can have changed.
        ui::guard_reuse(window, &app.default_global<Anchors>(), anchors_generation);
      },
      [](ui::Bounds, ui::Window& window, ui::App& app) {
        BarsStepClock& clock = app.default_global<OverlayStep>().clock;
        const Anchors* anchors = Anchors::get(app);
        std::vector<AnchorRect> all;
        if (anchors) {
          for (const auto& entry : anchors->entries)
            all.insert(all.end(), entry.second.begin(), entry.second.end());
        }
        if (all.empty()) {
          follow_step(clock, {}, 0, {}, false, window, app);
          return;
        }
        const bool animate = step_phase(true, window, app);
        const float t = app.default_global<Phase>().time_ms(app.now());
        std::vector<ui::Bounds> boxes;
        boxes.reserve(all.size());
        for (const AnchorRect& rect : all)
          boxes.push_back(rect.bounds);
        const std::array<float, 4> levels = bar_levels(t);
        follow_step(clock, boxes, t, levels, animate, window, app);
        const ui::Hsla color = kelvane::theme::Theme::global(app).colors.primary;
        for (const AnchorRect& rect : all) {
          window.with_content_mask(rect.content_mask,
                                   [&] { paint_at(rect.bounds, levels, color, window); });
        }
      });
  overlay.absolute().top(ui::px(0)).left(ui::px(0)).size_full();
  return ui::into_any_element(std::move(overlay));
}

} // namespace tembro::views::playing_bars
