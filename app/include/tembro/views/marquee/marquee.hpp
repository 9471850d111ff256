// A one-line title that scrolls when it does not fit.
//
// Marquee is the value its caller builds every frame (id, text, paused). Its MarqueeView
// lives in element state under the id and keeps the scroll clock and the measured widths:
// a text wider than its box by more than half a pixel slides left without end, two copies
// 48 px apart, one loop every 12 s; it stands still while hovered, paused or in an
// inactive window, and under reduced motion it is shown cut with an ellipsis. A text that
// fits never moves. Main thread only.
#pragma once

#include <chrono>
#include <optional>

#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/shared_string.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::marquee {

inline constexpr std::chrono::seconds kLoop{12};
inline constexpr float kGap = 48.0f;
inline constexpr float kTolerance = 0.5f;

// Notified at a timed step of the scroll. Only the scrolling drawing reads it, as it
// paints: the step has that drawing walked again, and renders nothing.
struct MarqueeStep {};

class MarqueeView {
 public:
  ui::SharedString text;
  std::optional<ui::ElementId> id;
  std::optional<ui::Instant> started;
  ui::Duration elapsed{0};
  float box_width = 0.0f;
  float text_width = 0.0f;
  bool hovered = false;
  bool paused = false;
  // The frame of the next whole-pixel step, when it is further off than the next frame.
  std::optional<ui::Instant> step_at;
  std::optional<ui::Task<void>> step;
  std::optional<ui::Entity<MarqueeStep>> step_signal;

  static MarqueeView new_state() { return MarqueeView{}; }

  bool overflows() const { return box_width > 0.0f && text_width > box_width + kTolerance; }
  // The scrolling time at `now`.
  ui::Duration scroll_time(ui::Instant now) const;
  // How far through its loop the text is at `now`, 0..1: the first copy is drawn that
  // share of (text width + gap) to the left.
  float loop_fraction(ui::Instant now) const;
  // The clock steps of one render: freeze, run or reset. Answers whether the text moves.
  bool advance(ui::Instant now, bool reduced_motion, bool window_active);

  void reset_clock();
  void end_stretch(ui::Instant now);

  // Prepaint of the measuring canvas: stores new widths without notifying, answering
  // whether they moved by more than the tolerance.
  bool measure(float box, float text_px);
  // How long after `now` the text, drawn at whole device pixels (`cycle` px a loop at
  // `scale`), moves to its next pixel.
  ui::Duration until_next_step(ui::Instant now, float cycle, float scale) const;
  // Asks the window for a frame at `due`, unless one is asked for by then already.
  void schedule_step(ui::Instant due, ui::AnyWindowHandle window, ui::Context<MarqueeView>& cx);
  // The hover listener: a redraw only when the state changes.
  void on_hover(bool hovered_now, ui::Context<MarqueeView>& cx);

  ui::AnyElement render(ui::Window& window, ui::Context<MarqueeView>& cx);
};

struct Marquee {
  ui::ElementId id;
  ui::SharedString text;
  bool paused = false;

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

} // namespace tembro::views::marquee
