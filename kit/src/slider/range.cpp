/*
 * Builds a slider with two thumbs that picks an ordered pair of values. Each render pushes the
 * caller's props into a Control kept under the element's key, then draws from the SliderState that
 * the Control holds. Pointer input reaches that state first and comes back as events, which are
 * snapped, written back and reported; keys go to step_thumb, which writes and reports by itself.
 * During a drag the Control's dragging flag keeps props and keys from moving the thumbs.
 */
#include <kelvane/slider/range.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/theme.hpp>

#include "slider/thumb_keys.hpp"

namespace kelvane::slider::range {
namespace {

using ui::widgets::SliderEvent;
using ui::widgets::SliderState;

using detail::in_window;

void call(const PairCallback& f, Pair pair, ui::Window& window, ui::App& app) {
  if (f && *f) (*f)(pair, window, app);
}

// Pulls the raw pointer fractions onto the step grid and writes the pair back, so the thumbs rest
// on the reported values. In 0 to 100 with step 10, fractions 0.23 and 0.58 give {20, 60}.
void on_value_change(Control& c, const ui::Entity<SliderState>& state, const SliderEvent& event,
                     ui::Context<Control>& cx) {
  ui::App& app = cx.app();
  if (event.kind == SliderEvent::Kind::Change) {
    const SliderState& s = state.read(app);
    const float start = value_from_fraction(s.start_fraction(), c.min, c.max, c.step);
    float end = value_from_fraction(s.end_fraction(), c.min, c.max, c.step);
    if (!std::isnan(start)) end = std::max(end, start);
    // Set before anything is reported, so a render caused by the callback leaves the state alone
    // instead of restoring the caller's older pair.
    c.dragging = true;
    write_pair(state, {start, end}, app);
    // Exact float comparison; NaN never equals, so it always counts as new.
    if (!c.last_reported || !(c.last_reported->first == start) ||
        !(c.last_reported->second == end)) {
      c.last_reported = Pair{start, end};
      in_window(c.window, app, [&](ui::Window& w, ui::App& a) { call(c.on_change, {start, end}, w, a); });
    }
  } else {
    c.dragging = false;
    // Forgets the pair, so the first change of the next drag is reported even when it equals the
    // last one of this drag.
    c.last_reported.reset();
    const Pair pair = state.read(app).range_value();
    in_window(c.window, app, [&](ui::Window& w, ui::App& a) { call(c.on_change_end, pair, w, a); });
  }
  cx.notify();
}

// Maps a value to its share of the track: 30 in 20 to 60 gives 0.25. NaN and a range without width
// give 0, which also avoids dividing by zero.
float fraction_of(float value, float min, float max) {
  if (std::isnan(value) || !(max - min > 0)) return 0;
  return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

} // namespace

// Runs on every render, so events use the latest callbacks. Disabling also ends the drag, because
// render would otherwise keep skipping the caller's values.
void Control::set_callbacks(PairCallback change, PairCallback change_end, bool enabled) {
  on_change = std::move(change);
  on_change_end = std::move(change_end);
  if (!enabled) dragging = false;
}

void Control::set_bounds(float lo, float hi, float s) {
  min = lo;
  max = hi;
  step = s;
}

// Moves the start for thumb 0, else the end, and stops it at the other thumb. From {40, 45} with
// step 10 and minimum 0, an increase of the start asks for 50 and gets 45.
void Control::step_thumb(int thumb, StepKind kind, ui::Window& window, ui::App& app) {
  // A press that has not moved a thumb yet holds it too.
  if (dragging || state.read(app).dragging()) return;
  const auto [s, e] = state.read(app).range_value();
  float next_s = s, next_e = e;
  if (thumb == 0) {
    const float n = step_value(kind, s, min, max, step);
    next_s = std::isnan(e) ? n : std::min(n, e);
  } else {
    const float n = step_value(kind, e, min, max, step);
    next_e = std::isnan(s) ? n : std::max(n, s);
  }
  if (next_s == s && next_e == e) return;
  write_pair(state, {next_s, next_e}, app);
  call(on_change, {next_s, next_e}, window, app);
  call(on_change_end, {next_s, next_e}, window, app);
}

// The bounds go in before the pair. The step passed is 0 because value_from_fraction and
// step_value do the snapping.
void reset_state(const ui::Entity<SliderState>& state, float min, float max, Pair pair, ui::App& app) {
  (void)state.update(app, [&](SliderState& st, ui::Context<SliderState>& cx) {
    st.configure(min, max, 0, cx);
    st.set_range(pair.first, pair.second, cx);
  });
}

void write_pair(const ui::Entity<SliderState>& state, Pair pair, ui::App& app) {
  (void)state.update(app, [&](SliderState& st, ui::Context<SliderState>& cx) {
    st.set_range(pair.first, pair.second, cx);
  });
}

// Keeps drag, focus and subscription in keyed state, since the RangeSlider itself is used up by
// its render.
ui::Entity<Control> use_control(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<Control>(key, app, [](ui::Context<Control>& cx) {
    ui::App& a = cx.app();
    ui::Entity<SliderState> state = SliderState::make(a, true);
    reset_state(state, 0, 100, {0, 0}, a);
    Control c{.state = state};
    c.events = cx.subscribe<SliderEvent>(state, on_value_change);
    c.start_focus.tab_stop(true);
    c.end_focus.tab_stop(true);
    return c;
  });
}

// Decides which of two touching thumbs is on top. With both at the maximum the end cannot go
// further, so a press must get the start; in the lower half the end stays on top and can move up.
bool end_thumb_first(float end_fraction, float start, float end) {
  return end_fraction > 0.5f && !(end > start);
}

ui::Div RangeSlider::render(ui::Window& window, ui::App& app) && {
  ensure_key_bindings(app);
  ui::Entity<Control> control = use_control(child_id(id_, "range-control"), window, app);
  const Range range = normalize_range(min_, max_);
  // Swapped props are put in order, so 80 and 20 become {20, 80} in a range of 0 to 100; NaN
  // becomes the lower bound.
  const float a = clamp_to_range(start_, range), b = clamp_to_range(end_, range);
  const Pair wanted{std::min(a, b), std::max(a, b)};
  const bool enabled = !disabled_;

  (void)control.update(app, [&](Control& c, ui::Context<Control>&) {
    c.set_callbacks(on_change_, on_change_end_, enabled);
    c.window = window.handle();
    const SliderState& s = c.state.read(app);
    // Being disabled in mid-drag has to release the press in the state too, or step_thumb would
    // still see it as held later.
    if (!enabled && s.dragging()) {
      (void)c.state.update(app, [](SliderState& st, ui::Context<SliderState>& scx) { st.release(scx); });
    }
    const ui::SharedString label = label_.value_or(ui::SharedString());
    if (s.label() != label) {
      (void)c.state.update(app, [&](SliderState& st, ui::Context<SliderState>& scx) {
        st.set_label(label, scx);
      });
    }
    if (s.disabled() != disabled_) {
      (void)c.state.update(app, [&](SliderState& st, ui::Context<SliderState>& scx) {
        st.set_disabled(disabled_, scx);
      });
    }
    if (c.dragging) return;
    // same_step keeps a NaN step from forcing a reset on each render. A caller that did not take
    // over a dragged pair fails this test and gets its own pair back.
    if (c.min == range.min && c.max == range.max && same_step(c.step, step_) &&
        s.range_value() == wanted)
      return;
    reset_state(c.state, range.min, range.max, wanted, app);
    c.set_bounds(range.min, range.max, step_);
  });

  const Control& c = control.read(app);
  const auto [start, end] = c.state.read(app).range_value();
  const float start_f = fraction_of(start, range.min, range.max);
  const float end_f = fraction_of(end, range.min, range.max);
  const bool active =
      enabled && (c.dragging || c.start_focus.is_focused(window) || c.end_focus.is_focused(window));
  const bool start_ring = enabled && focus::is_focus_visible(c.start_focus, window, app);
  const bool end_ring = enabled && focus::is_focus_visible(c.end_focus, window, app);

  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const ui::Hsla track_color = installed.is_dark() ? t.neutral_300 : t.neutral_200;
  const ui::Hsla fill = enabled ? radio::tone_colors(t, tone_).color : t.neutral_400;

  ui::Div bar = ui::div();
  bar.id("bar")
      .relative()
      .w_full()
      .h(ui::px(active ? geometry_.active_track : geometry_.track))
      .rounded_full()
      .bg(track_color);
  if (enabled) bar.group_hover("kelvane-slider", ui::style().h(ui::px(geometry_.active_track)));
  bar.child(ui::div()
                .id("fill")
                .absolute()
                .top(ui::px(0))
                .bottom(ui::px(0))
                .left(ui::pct(start_f * 100))
                .w(ui::pct((end_f - start_f) * 100))
                .rounded_full()
                .bg(fill));

  auto thumb = [&](int index) {
    const bool is_start = index == 0;
    const ui::SharedString name =
        is_start ? "kelvane-range-slider-start" : "kelvane-range-slider-end";
    ui::Div box = render_thumb(name, fill, enabled, is_start ? start_ring : end_ring, c.dragging,
                               geometry_, name);
    // The negative margin shifts the halo back by half its width, so its centre and not its edge
    // marks the value.
    box.absolute()
        .top(ui::px((32 - geometry_.halo) / 2))
        .left(ui::pct((is_start ? start_f : end_f) * 100))
        .m_l(ui::px(-geometry_.halo / 2));
    if (enabled) {
      // The handler outlives this render, so it holds the entity and the index by value.
      detail::wire_thumb(box, is_start ? c.start_focus : c.end_focus,
                         [control, index](StepKind kind, ui::Window& w, ui::App& cx) {
                           (void)control.update(cx, [&](Control& ctl, ui::Context<Control>& ccx) {
                             ctl.step_thumb(index, kind, w, cx);
                             ccx.notify();
                           });
                         });
    }
    return box;
  };

  ui::Div track = ui::widgets::slider_track(c.state, "track");
  track.flex_1().h_full().flex_col().justify_center().child(std::move(bar));
  // The thumb added second is drawn on top and is the one a press lands on.
  if (end_thumb_first(end_f, start, end)) {
    track.child(thumb(1)).child(thumb(0));
  } else {
    track.child(thumb(0)).child(thumb(1));
  }

  ui::Div root = ui::div();
  root.id(id_)
      .group("kelvane-slider")
      .flex_none()
      .h(ui::px(32))
      .flex_row()
      .items_center()
      .p_x(ui::px(geometry_.thumb / 2))
      .role(ui::Role::Slider)
      .a11y_value(end, range.min, range.max)
      .a11y_disabled(disabled_);
  if (width_) root.w(*width_); else root.w_full();
  if (label_) root.a11y_label(*label_);
  if (enabled) root.cursor_pointer(); else root.cursor_not_allowed().opacity(0.55f);
  root.refine_style(style_);
  root.child(std::move(track));
  return root;
}

ui::AnyElement RangeSlider::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::slider::range
