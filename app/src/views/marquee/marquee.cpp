#include <tembro/views/marquee/marquee.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <tembro_core/logging/log.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
#include <ui/text.hpp>

namespace tembro::views::marquee {

namespace {

// A step closer than about one frame is left to the window's animation frame; a timed
// step wakes a little after the pixel's edge, so that the frame lands past it.
constexpr ui::Duration kStepFrame = std::chrono::milliseconds(17);
constexpr ui::Duration kStepMargin = std::chrono::milliseconds(1);

float resolve(ui::Length length, float reference, float rem) {
  switch (length.kind) {
  case ui::Length::Kind::Px:
    return length.value;
  case ui::Length::Kind::Rems:
    return length.value * rem;
  case ui::Length::Kind::Fraction:
    return length.value * reference;
  case ui::Length::Kind::Auto:
    return reference;
  }
  return reference;
}

// The text shaped as one line in the inherited style, and that style's line height.
struct Shaped {
  ui::ShapedLine line;
  float line_height = 0.0f;
};

// What the drawings of one render keep from frame to frame while the title scrolls:
// the line as last shaped and the style it was shaped in, and the glyphs of each of the
// two scrolling copies, which move by whole device pixels.
struct Kept {
  ui::Font font;
  ui::Hsla color;
  float size = -1.0f;
  std::optional<Shaped> shaped;
  std::array<ui::PaintedGlyphs, 2> copies;
};

Shaped shape(std::string_view text, ui::Window& window, ui::App& app, Kept& kept) {
  const ui::TextStyle style = window.text_style();
  const float rem = window.rem_size();
  const float size = resolve(style.size, rem, rem);
  const float line_height = resolve(style.line_height, size, rem);
  if (kept.shaped && kept.size == size && kept.shaped->line_height == line_height &&
      kept.font == style.font && kept.color == style.color)
    return *kept.shaped;
  const ui::TextRun run{text.size(), style.font, style.color};
  kept.shaped = Shaped{app.text_system().shape_line(text, size, std::span(&run, 1)), line_height};
  kept.font = style.font;
  kept.color = style.color;
  kept.size = size;
  return *kept.shaped;
}

// Whether a copy of the line drawn from `x` can put ink in the box, or will once it has
// slid the box's width further left: the window places the glyphs that far ahead of
// showing them. Most of the loop one of the two copies is wholly outside that: it is
// not painted, glyph by glyph, for nothing. Ink stays well within two ems of the advances.
bool copy_can_show(float x, const ui::ShapedLine& line, const ui::Bounds& box) {
  const float reach = 2.0f * line.font_size();
  return x - reach - box.size.width <= box.right() && x + line.width() + reach >= box.left();
}

} // namespace

ui::Duration MarqueeView::scroll_time(ui::Instant now) const {
  ui::Duration total = elapsed;
  if (started && now > *started) total += now - *started;
  return total;
}

float MarqueeView::loop_fraction(ui::Instant now) const {
  const double phase = std::chrono::duration<double>(scroll_time(now)).count() /
                       std::chrono::duration<double>(kLoop).count();
  return static_cast<float>(std::clamp(phase - std::floor(phase), 0.0, 1.0));
}

void MarqueeView::reset_clock() {
  started.reset();
  elapsed = ui::Duration::zero();
}

void MarqueeView::end_stretch(ui::Instant now) {
  if (!started) return;
  if (now > *started) elapsed += now - *started;
  started.reset();
}

bool MarqueeView::advance(ui::Instant now, bool reduced_motion, bool window_active) {
  if (!overflows() || reduced_motion) {
    reset_clock();
    return false;
  }
  if (hovered || paused || !window_active) {
    end_stretch(now);
    return false;
  }
  if (!started) started = now;
  return true;
}

bool MarqueeView::measure(float box, float text_px) {
  if (std::abs(box_width - box) <= kTolerance && std::abs(text_width - text_px) <= kTolerance)
    return false;
  box_width = box;
  text_width = text_px;
  return true;
}

ui::Duration MarqueeView::until_next_step(ui::Instant now, float cycle, float scale) const {
  const double loop = std::chrono::duration<double>(kLoop).count();
  const double pixels = static_cast<double>(cycle) * static_cast<double>(std::max(scale, 1e-3f));
  if (!(pixels > 0.0)) return ui::Duration::zero();
  const double at = static_cast<double>(loop_fraction(now)) * pixels;
  // The drawn offset is rounded: it changes half way between two pixels, or where the
  // loop starts again.
  const double next = std::min(std::floor(at + 0.5) + 0.5, pixels);
  const double seconds = std::max(0.0, next - at) / pixels * loop;
  return std::chrono::duration_cast<ui::Duration>(std::chrono::duration<double>(seconds));
}

void MarqueeView::schedule_step(ui::Instant due, ui::AnyWindowHandle window,
                                ui::Context<MarqueeView>& cx) {
  const ui::Instant now = cx.app().now();
  if (step_at && *step_at > now && *step_at <= due) return;
  step_at = due;
  step = cx.spawn([wait = due - now](ui::WeakEntity<MarqueeView> self,
                                     ui::AsyncApp acx) -> ui::Task<void> {
    auto timer = acx.timer(wait);
    co_await std::move(timer);
    (void)acx.update([&](ui::App& app) {
      std::optional<ui::Entity<MarqueeStep>> signal;
      (void)self.update(app, [&](MarqueeView& view, ui::Context<MarqueeView>&) {
        view.step_at.reset();
        signal = view.step_signal;
      });
      // The kept drawings around the text follow what they read while they were drawn:
      // the signal has the scrolling one drawn again, and what holds it walked.
      if (signal) signal->update(app, [](MarqueeStep&, ui::Context<MarqueeStep>& scx) { scx.notify(); });
    });
  });
}

void MarqueeView::on_hover(bool hovered_now, ui::Context<MarqueeView>& cx) {
  if (hovered_now == hovered) return;
  hovered = hovered_now;
  cx.notify();
}

ui::AnyElement MarqueeView::render(ui::Window& window, ui::Context<MarqueeView>& cx) {
  const ui::Instant now = cx.app().now();
  // While it moves the scrolling canvas asks for the next frame from paint: only the
  // offset changes from frame to frame, so nothing renders again for it (the view that
  // holds the title stays cached).
  const bool moving = advance(now, cx.app().reduced_motion(), window.is_window_active());
  // Overflowing and not reduced: drawn by the scrolling canvas, moving or frozen where it
  // stopped. A title that has not begun to move (paused from the start, or in a window
  // that was never active) is shown cut with an ellipsis, not cut at the box's edge.
  const bool scrolls = overflows() && !cx.app().reduced_motion() &&
                       (moving || scroll_time(now) > ui::Duration::zero());

  ui::WeakEntity<MarqueeView> self = cx.weak_entity();
  if (!step_signal)
    step_signal = cx.app().new_entity<MarqueeStep>([](ui::Context<MarqueeStep>&) { return MarqueeStep{}; });
  ui::Div root = ui::div();
  root.id(id.value_or(ui::ElementId("marquee")))
      .relative()
      .w_full()
      .min_w(ui::px(0))
      .overflow_hidden();
  root.on_hover([self](bool hovered_now, ui::Window&, ui::App& app) {
    (void)self.update(app, [&](MarqueeView& view, ui::Context<MarqueeView>& vcx) {
      view.on_hover(hovered_now, vcx);
    });
  });

  const ui::SharedString shown = text;
  auto kept = std::make_shared<Kept>();
  auto measuring = ui::canvas(
      [self, shown, kept](ui::Bounds bounds, ui::Window& w, ui::App& app) {
        const float text_px = shape(shown.view(), w, app, *kept).line.width();
        (void)self.update(app, [&](MarqueeView& view, ui::Context<MarqueeView>& vcx) {
          // New widths decide whether it scrolls: the view and what holds it render
          // again in the next frame.
          if (view.measure(bounds.size.width, text_px)) vcx.notify();
        });
      },
      [](ui::Bounds, ui::Window&, ui::App&) {});
  measuring.absolute().inset(ui::px(0));
  root.child(std::move(measuring));

  ui::Div line = ui::div();
  line.truncate().child(text);
  // Under the scrolling copies it only holds the line's height: nothing of it is painted.
  if (scrolls) line.invisible();
  root.child(std::move(line));

  if (scrolls) {
    auto scrolling = ui::canvas(
        [shown, kept](ui::Bounds, ui::Window& w, ui::App& app) {
          return shape(shown.view(), w, app, *kept);
        },
        [self, kept, signal = *step_signal](ui::Bounds bounds, Shaped& shaped, ui::Window& w,
                                            ui::App& app) {
          (void)signal.read(app);
          const float cycle = shaped.line.width() + kGap;
          const float scale = std::max(w.scale_factor(), 1e-3f);
          float fraction = 0.0f;
          bool moving = false;
          ui::Duration wait = ui::Duration::zero();
          (void)self.read_with(app, [&](const MarqueeView& view, const ui::App&) {
            fraction = view.loop_fraction(app.now());
            moving = view.started.has_value();
            if (moving) wait = view.until_next_step(app.now(), cycle, scale);
          });
          // The text moves by whole device pixels: a frame between two steps would draw
          // the same picture, so a slow title asks for a frame only when it next moves.
          if (moving && wait < kStepFrame) {
            w.request_animation_frame();
          } else if (moving) {
            (void)self.update(app, [&](MarqueeView& view, ui::Context<MarqueeView>& vcx) {
              view.schedule_step(app.now() + wait + kStepMargin, w.handle(), vcx);
            });
          }
          const float offset = -std::round(fraction * cycle * scale) / scale;
          const float top = bounds.origin.y + (bounds.size.height - shaped.line_height) / 2.0f;
          w.with_content_mask(ui::ContentMask{bounds, std::nullopt}, [&] {
            for (std::size_t copy = 0; copy < kept->copies.size(); ++copy) {
              const float x = bounds.origin.x + offset + static_cast<float>(copy) * cycle;
              if (!copy_can_show(x, shaped.line, bounds)) continue;
              // What comes in within the box's width is placed already: the frames that
              // only slide the text are copied from what a frame before drew.
              kept->copies[copy].place_ahead(bounds.size.width);
              w.paint_text(shaped.line, {x, top}, shaped.line_height, kept->copies[copy]);
            }
          });
        });
    scrolling.absolute().top(ui::px(0)).left(ui::px(0)).size_full();
    root.child(std::move(scrolling));
  }
  return ui::into_any_element(std::move(root));
}

ui::AnyElement Marquee::render(ui::Window& window, ui::App& app) && {
  return window.with_id(id, [&] {
    ui::Entity<MarqueeView> view = window.use_keyed_state<MarqueeView>(
        ui::ElementId("marquee-state"), app,
        [](ui::Context<MarqueeView>&) { return MarqueeView::new_state(); });
    view.update(app, [&](MarqueeView& v, ui::Context<MarqueeView>&) {
      v.paused = paused;
      if (v.text != text) {
        v.text = text;
        v.reset_clock();
      }
      v.id = id;
    });
    // A drawing of its own: a frame of the scroll walks the marquee and takes over what
    // the views beside it drew. What it shows comes from its holder's render, so a new
    // text or pause is a new drawing, keyed by them: the frame that brings them shows them.
    const std::size_t shown = std::hash<std::string_view>{}(text.view()) * 2 + (paused ? 1 : 0);
    return ui::into_any_element(
        ui::div()
            .id(ui::ElementId("shown", static_cast<std::int64_t>(shown)))
            .w_full()
            .min_w(ui::px(0))
            .child(ui::AnyView(view).cached(ui::style().w_full().min_w(ui::px(0)))));
  });
}

} // namespace tembro::views::marquee
