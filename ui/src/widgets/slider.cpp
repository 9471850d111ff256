/*
 * Keeps a slider's values and drag state, and draws it as a track, a bar and one or two thumbs.
 * The track turns pointer positions into fractions of its width and passes them to press, drag and
 * release; the state turns those into stepped values, emits events and notifies. Drawing reads
 * back the stored fractions, so each change of a value or limit must refresh them. A slider
 * without a range uses only the end value.
 */
#include <ui/widgets/slider.hpp>

#include <algorithm>
#include <cmath>

#include <ui/app.hpp>
#include <ui/widgets/theme.hpp>
#include <ui/window.hpp>

namespace ui::widgets {

namespace {

// Gives 0 for an empty or reversed span, which also avoids dividing by zero. Values outside the
// span stick to its ends.
float fraction_of(float value, float min, float max) {
  if (!(max > min) || std::isnan(value)) return 0;
  return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

} // namespace

Entity<SliderState> SliderState::make(App& app, bool range) {
  return app.new_entity<SliderState>([range](Context<SliderState>&) { return SliderState(range); });
}

// Steps count from the minimum, not from zero. With limits 0 to 10 and step 4, 9 becomes 8, while
// 10 rounds to 12 and is clamped back to 10, so the maximum can be reached though it is off the
// grid. A step of 0 or less leaves the value unrounded.
float SliderState::snap(float value) const {
  if (std::isnan(value)) return min_;
  if (step_ > 0) value = min_ + std::round((value - min_) / step_) * step_;
  if (max_ > min_) value = std::clamp(value, min_, max_);
  return value;
}

float SliderState::value_at(float fraction) const {
  return snap(min_ + std::clamp(fraction, 0.0f, 1.0f) * (max_ - min_));
}

// In a range, a thumb stops at the other one and does not push it: with 20 and 60, moving the
// start to 75 leaves it at 60.
void SliderState::place(Thumb thumb, float value) {
  if (thumb == Thumb::Start) {
    start_ = range_ ? std::min(value, end_) : value;
  } else {
    end_ = range_ ? std::max(value, start_) : value;
  }
  update_fractions();
}

void SliderState::update_fractions() {
  start_fraction_ = range_ ? fraction_of(start_, min_, max_) : 0;
  end_fraction_ = fraction_of(end_, min_, max_);
}

void SliderState::configure(float min, float max, float step, Context<SliderState>& cx) {
  min_ = min;
  max_ = max;
  step_ = step;
  // The new limits and step must be stored before this, because snap reads them. The fractions
  // come last, from the snapped values.
  start_ = snap(start_);
  end_ = snap(end_);
  update_fractions();
  cx.notify();
}

void SliderState::set_value(float value, Context<SliderState>& cx) {
  end_ = value;
  update_fractions();
  cx.notify();
}

void SliderState::set_range(float start, float end, Context<SliderState>& cx) {
  start_ = std::min(start, end);
  end_ = std::max(start, end);
  update_fractions();
  cx.notify();
}

void SliderState::set_disabled(bool disabled, Context<SliderState>& cx) {
  disabled_ = disabled;
  // Ends a drag in progress without a Release event; the later mouse-up finds no drag and does
  // nothing.
  if (disabled) dragging_.reset();
  cx.notify();
}

void SliderState::set_label(SharedString label, Context<SliderState>& cx) {
  label_ = std::move(label);
  cx.notify();
}

// Picks a thumb, then runs the first drag step at once, so a plain click already moves the value.
// With thumbs at 20 and 60, a press at 30 takes the start, being 10 away against 30.
void SliderState::press(float fraction, Context<SliderState>& cx) {
  if (disabled_) return;
  const float value = value_at(fraction);
  // The nearer thumb moves; between two equal ones, the one the pointer lies beyond.
  Thumb thumb = Thumb::End;
  tie_ = false;
  if (range_) {
    const float to_start = std::abs(value - start_), to_end = std::abs(value - end_);
    // Equal distances need the second test. With both thumbs at 50, a press at 30 takes the start
    // and one at 70 the end; a press at 40 between 20 and 60 takes the end.
    thumb = to_start < to_end || (to_start == to_end && value < start_) ? Thumb::Start : Thumb::End;
    // A press right on two coinciding thumbs: the drag's direction picks the thumb, so
    // they can be pulled apart either way.
    tie_ = start_ == end_ && value == start_;
  }
  dragging_ = thumb;
  drag(fraction, cx);
}

void SliderState::drag(float fraction, Context<SliderState>& cx) {
  if (disabled_ || !dragging_) return;
  if (tie_) {
    const float value = value_at(fraction);
    // Still on the shared value, so the direction is unknown and the choice waits for a later
    // move.
    if (value == start_) return;
    dragging_ = value < start_ ? Thumb::Start : Thumb::End;
    tie_ = false;
  }
  // Events go out only when a value really changed, so pointer moves within one step stay silent.
  const std::pair<float, float> before{start_, end_};
  place(*dragging_, value_at(fraction));
  if (std::pair<float, float>{start_, end_} != before) {
    cx.emit(SliderEvent{SliderEvent::Kind::Change});
    cx.notify();
  }
}

// Sends Release once for each drag that is still active, even if no value changed. A mouse-up
// without a press is ignored.
void SliderState::release(Context<SliderState>& cx) {
  if (!dragging_) return;
  dragging_.reset();
  cx.emit(SliderEvent{SliderEvent::Kind::Release});
  cx.notify();
}

Div slider_track(const Entity<SliderState>& state, ElementId id) {
  // The track's bounds at the last prepaint, to turn pointer positions into fractions.
  auto bounds = std::make_shared<Bounds>();
  // The result may lie below 0 or above 1 when the pointer leaves the track; value_at clamps it. A
  // track without width gives 0.
  auto fraction = [bounds](Point p) {
    return bounds->size.width > 0 ? (p.x - bounds->origin.x) / bounds->size.width : 0.0f;
  };
  auto update = [state](App& app, auto f) {
    (void)state.update(app, [&](SliderState& s, Context<SliderState>& cx) { f(s, cx); });
  };
  return div()
      .id(std::move(id))
      .relative()
      .on_bounds([bounds](Bounds b, Window&, App&) { *bounds = b; })
      .on_mouse_down(MouseButton::Left,
                     [update, fraction](const MouseDownEvent& e, Window& w, App& app) {
                       update(app, [&](SliderState& s, Context<SliderState>& cx) {
                         // Returning here also skips the pointer capture below, so a disabled
                         // slider does not take the pointer.
                         if (s.disabled()) return;
                         s.press(fraction(e.position), cx);
                         w.capture_pointer(w.current_global_id());
                       });
                     })
      .on_mouse_move([update, fraction](const MouseMoveEvent& e, Window& w, App& app) {
        // Moves count only while this element holds the capture taken on press, so plain hovering
        // changes nothing.
        if (w.captured_pointer() != w.current_global_id()) return;
        update(app, [&](SliderState& s, Context<SliderState>& cx) { s.drag(fraction(e.position), cx); });
      })
      .on_mouse_up(MouseButton::Left, [update](const MouseUpEvent&, Window&, App& app) {
        update(app, [&](SliderState& s, Context<SliderState>& cx) { s.release(cx); });
      });
}

// Draws one thumb and handles no input itself. The negative margins of half its size centre it on
// its point of the bar, so at either end it reaches 8 px past the bar.
Div slider_thumb(const Entity<SliderState>& state, SharedString group, App& app, bool start) {
  const SliderState& s = state.read(app);
  const Theme& theme = Theme::get(app);
  const float fraction = start ? s.start_fraction() : s.end_fraction();
  constexpr float kSize = 16;
  return div()
      .group(std::move(group))
      .absolute()
      .top(pct(50))
      .m_t(px(-kSize / 2))
      .left(pct(fraction * 100))
      .m_l(px(-kSize / 2))
      .w(px(kSize))
      .h(px(kSize))
      .rounded_full()
      .bg(s.disabled() ? theme.muted : theme.background)
      .border(2)
      .border_color(s.disabled() ? theme.muted_foreground : theme.primary);
}

Div slider(const Entity<SliderState>& state, ElementId id, App& app) {
  const SliderState& s = state.read(app);
  const Theme& theme = Theme::get(app);
  // The filled part runs from the start thumb, or from the left edge without a range. Fractions
  // 0.2 and 0.6 give a left of 20% and a width of 40%.
  const float from = s.is_range() ? s.start_fraction() : 0;
  const float to = s.end_fraction();
  // The whole 20 px band takes the pointer; the bar is 4 px in its middle.
  Div bar = div()
                .relative()
                .w_full()
                .h(px(4))
                .rounded_full()
                .bg(theme.secondary)
                .child(div()
                           .absolute()
                           .top(px(0))
                           .h_full()
                           .left(pct(from * 100))
                           .w(pct((to - from) * 100))
                           .rounded_full()
                           .bg(s.disabled() ? theme.muted_foreground : theme.primary));
  // The thumbs are children of the bar, not of the track, so their percentages are measured
  // against the bar.
  if (s.is_range()) bar.child(slider_thumb(state, "slider-thumb", app, true));
  bar.child(slider_thumb(state, "slider-thumb", app));
  Div track = slider_track(state, std::move(id))
                  .flex_col()
                  .justify_center()
                  .w_full()
                  .h(px(20))
                  .role(Role::Slider)
                  .a11y_value(s.value(), s.min(), s.max())
                  .a11y_disabled(s.disabled());
  if (!s.label().empty()) track.a11y_label(s.label());
  return std::move(track).child(std::move(bar));
}

} // namespace ui::widgets
