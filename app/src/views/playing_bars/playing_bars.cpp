#include <tembro/views/playing_bars/playing_bars.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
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

std::array<ui::Bounds, 4> bar_rects(ui::Point origin, float side, float t) {
  const float u = side / 14.0f;
  std::array<ui::Bounds, 4> rects{};
  const std::array<float, 4> levels = bar_levels(t);
  for (std::size_t i = 0; i < kBars.size(); ++i) {
    const float level = levels[i];
    rects[i] = ui::Bounds{{origin.x + kBars[i].left * u, origin.y + (14.0f - 12.0f * level) * u},
                          {2.0f * u, 10.0f * level * u}};
  }
  return rects;
}

void paint_bars(const ui::Bounds& box, float t, ui::Hsla color, ui::Window& window) {
  const float u = box.size.width / 14.0f;
  for (const ui::Bounds& rect : bar_rects(box.origin, box.size.width, t)) {
    ui::PaintQuad quad;
    quad.bounds = rect;
    quad.corner_radii = ui::Corners<float>::all(u);
    quad.background = ui::Fill(color);
    window.paint_quad(quad);
  }
}

namespace {

// Each bar's top and bottom edge as paint_quad snaps them; the rest of a bar never moves.
std::array<float, 8> painted_edges(const ui::Bounds& box, float t, float scale) {
  std::array<float, 8> edges{};
  const std::array<ui::Bounds, 4> rects = bar_rects(box.origin, box.size.width, t);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    edges[2 * i] = ui::round_to_device(rects[i].top(), scale);
    edges[2 * i + 1] = ui::round_to_device(rects[i].bottom(), scale);
  }
  return edges;
}

} // namespace

ui::Duration until_bars_change(std::span<const ui::Bounds> boxes, float t, float scale) {
  std::vector<std::array<float, 8>> drawn;
  drawn.reserve(boxes.size());
  for (const ui::Bounds& box : boxes)
    drawn.push_back(painted_edges(box, t, scale));
  const int ahead = static_cast<int>(kBarsLookAhead.count());
  for (int ms = 1; ms < ahead; ++ms) {
    const float later = t + static_cast<float>(ms);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (painted_edges(boxes[i], later, scale) != drawn[i]) return std::chrono::milliseconds(ms);
    }
  }
  return kBarsLookAhead;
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

ui::AnyElement BarsView::render(ui::Window& window, ui::Context<BarsView>& cx) {
  const ui::Hsla color = kelvane::theme::Theme::global(cx.app()).colors.primary;
  if (step_phase(playing, window, cx.app())) window.request_animation_frame();
  ui::Div square = ui::div();
  square.w(ui::px(size)).h(ui::px(size)).flex_none();
  square.child(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                          [color](ui::Bounds bounds, ui::Window& w, ui::App& app) {
                            const float t = app.default_global<Phase>().time_ms(app.now());
                            paint_bars(bounds, t, color, w);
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
  app.default_global<Anchors>().entries.erase(view);
}

void Anchors::clear(ui::App& app) {
  if (!app.has_global<Anchors>()) return;
  app.default_global<Anchors>().entries.clear();
}

const Anchors* Anchors::get(const ui::App& app) {
  return app.try_global<Anchors>();
}

ui::AnyElement anchor_element() {
  auto anchor = ui::canvas(
      [](ui::Bounds, ui::Window&, ui::App&) {},
      [](ui::Bounds bounds, ui::Window& window, ui::App& app) {
        Anchors::add(app, window.current_view(), AnchorRect{bounds, window.content_mask()});
      });
  anchor.w(ui::px(14)).h(ui::px(14)).flex_none();
  return ui::into_any_element(std::move(anchor));
}

namespace {

// The overlay's next frame when the bars hold still for longer than a frame: between two
// pixel steps every frame would draw the same picture. One overlay serves the app.
struct OverlayStep {
  std::optional<ui::Instant> at;
  ui::Task<void> task;
};

void cancel_overlay_step(ui::App& app) {
  if (!app.has_global<OverlayStep>()) return;
  OverlayStep& step = app.default_global<OverlayStep>();
  step.at.reset();
  step.task = ui::Task<void>();
}

void schedule_overlay_step(ui::Instant due, ui::Window& window, ui::App& app) {
  OverlayStep& step = app.default_global<OverlayStep>();
  const ui::Instant now = app.now();
  // The picture was just drawn: an earlier step would draw it again unchanged.
  if (step.at == due) return;
  step.at = due;
  step.task = app.spawn([handle = window.handle(), wait = due - now](ui::AsyncApp cx)
                            -> ui::Task<void> {
    co_await cx.timer(wait);
    (void)cx.update([handle](ui::App& a) {
      a.default_global<OverlayStep>().at.reset();
      // The overlay is walked in every frame; an animation frame, unlike a refresh,
      // lets the views that did not change keep their last drawing.
      (void)handle.update(a, [](ui::Window& w, ui::App&) { w.request_animation_frame(); });
    });
  });
}

} // namespace

ui::AnyElement overlay_canvas() {
  auto overlay =
      ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                 [](ui::Bounds, ui::Window& window, ui::App& app) {
                   const Anchors* anchors = Anchors::get(app);
                   std::vector<AnchorRect> all;
                   if (anchors) {
                     for (const auto& entry : anchors->entries)
                       all.insert(all.end(), entry.second.begin(), entry.second.end());
                   }
                   if (all.empty()) {
                     cancel_overlay_step(app);
                     return;
                   }
                   const bool animate = step_phase(true, window, app);
                   const float t = app.default_global<Phase>().time_ms(app.now());
                   if (animate) {
                     std::vector<ui::Bounds> boxes;
                     boxes.reserve(all.size());
                     for (const AnchorRect& rect : all)
                       boxes.push_back(rect.bounds);
                     const ui::Duration wait =
                         until_bars_change(boxes, t, window.scale_factor());
                     // A change due sooner than a frame takes the next one.
                     if (wait < ui::kFrameInterval) {
                       cancel_overlay_step(app);
                       window.request_animation_frame();
                     } else {
                       schedule_overlay_step(app.now() + wait, window, app);
                     }
                   } else {
                     cancel_overlay_step(app);
                   }
                   const ui::Hsla color = kelvane::theme::Theme::global(app).colors.primary;
                   for (const AnchorRect& rect : all) {
                     window.with_content_mask(rect.content_mask,
                                              [&] { paint_bars(rect.bounds, t, color, window); });
                   }
                 });
  overlay.absolute().top(ui::px(0)).left(ui::px(0)).size_full();
  return ui::into_any_element(std::move(overlay));
}

} // namespace tembro::views::playing_bars
