/*
 * Builds a slider for one value, horizontal or vertical, and defines helpers the range slider also
 * uses, such as render_thumb. A Control in keyed state outlives the renders and holds the
 * SliderState that the track feeds and the drawing reads. The value changes by pointer events, by
 * key steps or by a write to the state from elsewhere, and each way leads to the caller's
 * callbacks. Control::value records what is already known, so it must be set before the state is
 * written; otherwise on_state_changed takes the write for a foreign one and reports it again.
 */
#include <kelvane/slider/slider.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/theme.hpp>

#include "slider/thumb_keys.hpp"

namespace kelvane::slider {
namespace {

using ui::widgets::SliderEvent;
using ui::widgets::SliderState;

using detail::in_window;

void call(const ValueCallback& f, float value, ui::Window& window, ui::App& app) {
  if (f && *f) (*f)(value, window, app);
}

// Snaps the pointer's fraction and writes the result back, so the thumb sits on the reported
// value. In 0 to 100 with step 5, fraction 0.333 gives 35.
void on_value_change(Control& c, const ui::Entity<SliderState>& state, const SliderEvent& event,
                     ui::Context<Control>& cx) {
  ui::App& app = cx.app();
  if (event.kind == SliderEvent::Kind::Change) {
    const float v = value_from_fraction(state.read(app).end_fraction(), c.min, c.max, c.step);
    c.dragging = true;
    c.value = v;
    write_value(state, v, app);
    // last_emitted is NaN after a release, and NaN equals nothing, so the first change of the next
    // drag passes this test.
    if (!(v == c.last_emitted)) {
      c.last_emitted = v;
      in_window(c.window, app, [&](ui::Window& w, ui::App& a) { call(c.on_change, v, w, a); });
    }
  } else {
    c.dragging = false;
    c.last_emitted = std::numeric_limits<float>::quiet_NaN();
    const float v = state.read(app).value();
    in_window(c.window, app, [&](ui::Window& w, ui::App& a) { call(c.on_commit, v, w, a); });
  }
  cx.notify();
}

// Reports a change of the state that neither a drag nor the kit itself made.
void on_state_changed(Control& c, const ui::Entity<SliderState>& state, ui::Context<Control>& cx) {
  // During a drag on_value_change does the reporting.
  if (c.dragging) return;
  const float v = state.read(cx.app()).value();
  // An equal value means the notification came from the kit's own write or from something other
  // than the value, such as a new label.
  if (v == c.value) return;
  c.value = v;
  in_window(c.window, cx.app(), [&](ui::Window& w, ui::App& a) { apply_value(c, v, w, a); });
  cx.notify();
}

} // namespace

// NaN counts as the same step as NaN; with plain equality a NaN step would make render configure
// the state anew each time.
bool same_step(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void apply_value(const Control& control, float value, ui::Window& window, ui::App& app) {
  call(control.on_change, value, window, app);
  call(control.on_commit, value, window, app);
}

void write_value(const ui::Entity<SliderState>& state, float value, ui::App& app) {
  (void)state.update(app, [&](SliderState& s, ui::Context<SliderState>& cx) { s.set_value(value, cx); });
}

void Control::step_by(StepKind kind, ui::App& app) {
  // A press that has not moved the thumb yet holds it too.
  if (dragging || state.read(app).dragging()) return;
  const float v = state.read(app).value();
  const float n = step_value(kind, v, min, max, step);
  // At a limit the step leaves the value as it is, and nothing is written or reported.
  if (n == v) return;
  // Recorded before the write, so on_state_changed finds nothing new and the step is not reported
  // twice.
  value = n;
  write_value(state, n, app);
  in_window(window, app, [&](ui::Window& w, ui::App& a) { apply_value(*this, n, w, a); });
}

// The Control lives in keyed state, so drag, focus and the two subscriptions outlast the Slider,
// which its render uses up.
ui::Entity<Control> use_control(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<Control>(key, app, [](ui::Context<Control>& cx) {
    ui::App& a = cx.app();
    ui::Entity<SliderState> state = SliderState::make(a);
    // The state never snaps on its own: the kit snaps every pointer value itself.
    (void)state.update(a, [](SliderState& s, ui::Context<SliderState>& scx) {
      s.configure(0, 100, 0, scx);
      s.set_value(0, scx);
    });
    Control c{.state = state};
    c.events = cx.subscribe<SliderEvent>(state, on_value_change);
    c.observed = cx.observe(state, on_state_changed);
    c.focus.tab_stop(true);
    return c;
  });
}

// Gives the vertical slider its pointer handling; the horizontal one uses
// ui::widgets::slider_track. The mouse handlers feed the state, whose events then reach
// on_value_change.
ui::Div vertical_track(const ui::Entity<SliderState>& state, ui::ElementId id) {
  // Shared by the handlers: on_bounds stores the latest layout here and the mouse handlers read
  // it.
  auto bounds = std::make_shared<ui::Bounds>();
  // Window y grows downwards, so the distance is measured from the bottom edge. With the top at
  // 100, height 200 and the pointer at 150 this gives 0.75. Past the edges it leaves 0 to 1, and
  // value_from_fraction clamps it later.
  auto fraction = [bounds](ui::Point p) {
    const float h = bounds->size.height;
    return h > 0 ? (bounds->origin.y + h - p.y) / h : 0.0f;
  };
  auto update = [state](ui::App& app, auto f) {
    (void)state.update(app, [&](SliderState& s, ui::Context<SliderState>& cx) { f(s, cx); });
  };
  ui::Div track = ui::div();
  track.id(std::move(id))
      .relative()
      .on_bounds([bounds](ui::Bounds b, ui::Window&, ui::App&) { *bounds = b; })
      .on_mouse_down(ui::MouseButton::Left,
                     [update, fraction](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
                       update(app, [&](SliderState& s, ui::Context<SliderState>& cx) {
                         // Returns before the capture, so a disabled slider does not take hold of
                         // the pointer.
                         if (s.disabled()) return;
                         s.press(fraction(e.position), cx);
                         // With the pointer captured, the drag goes on when it leaves the narrow
                         // track.
                         w.capture_pointer(w.current_global_id());
                       });
                     })
      .on_mouse_move([update, fraction](const ui::MouseMoveEvent& e, ui::Window& w, ui::App& app) {
        // Moves count only while this track holds the capture, so mere hovering changes nothing.
        if (w.captured_pointer() != w.current_global_id()) return;
        update(app, [&](SliderState& s, ui::Context<SliderState>& cx) { s.drag(fraction(e.position), cx); });
      })
      .on_mouse_up(ui::MouseButton::Left, [update](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
        update(app, [&](SliderState& s, ui::Context<SliderState>& cx) { s.release(cx); });
      });
  return track;
}

// Stacks a dot on a halo. The halo lights up on hover over the thumb's own group, while the dot
// grows on hover anywhere over the slider, so two thumbs in one slider need different group names.
ui::Div render_thumb(ui::ElementId id, ui::Hsla color, bool enabled, bool focus_visible,
                     bool dragging, const ThumbGeometry& g, ui::SharedString group) {
  const ui::Hsla halo_color = color.opacity(0.18f);
  ui::Div halo = ui::div();
  halo.id("state").absolute().inset(ui::px(0)).rounded_full();
  if (enabled) {
    if (dragging || focus_visible) halo.bg(halo_color);
    halo.group_hover(group, ui::style().bg(halo_color));
    effect::ripple::RippleOptions options;
    options.color = color;
    options.opacity = 0.24f;
    options.centered = true;
    effect::ripple::attach_ripple(halo, options, effect::ripple::RippleTrigger());
  }
  ui::Div dot = ui::div();
  dot.id("dot").size(ui::px(g.thumb)).flex_none().rounded_full().bg(color);
  if (focus_visible) dot.shadow(ui::BoxShadow{color.opacity(0.12f), {0, 0}, 0, 3});
  if (enabled) dot.group_hover("kelvane-slider", ui::style().size(ui::px(g.hover_thumb)));
  ui::Div box = ui::div();
  box.id(std::move(id))
      .group(std::move(group))
      .size(ui::px(g.halo))
      .flex_row()
      .items_center()
      .justify_center()
      .child(std::move(halo))
      .child(std::move(dot));
  return box;
}

ui::Div Slider::render(ui::Window& window, ui::App& app) && {
  ensure_key_bindings(app);
  const Range range = normalize_range(min_, max_);
  const float value = clamp_to_range(value_, range);
  const bool enabled = !disabled_;
  ui::Entity<Control> control = use_control(child_id(id_, "control"), window, app);
  (void)control.update(app, [&](Control& c, ui::Context<Control>&) {
    c.on_change = on_change_;
    c.on_commit = on_commit_;
    c.window = window.handle();
    // Must be cleared here, or the early return for drags below would keep a disabled slider from
    // taking new props.
    if (!enabled) c.dragging = false;
    const SliderState& s = c.state.read(app);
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
    // Also fails when the caller kept its old value after a drag, and then the state is set back
    // to that value.
    if (c.min == range.min && c.max == range.max && same_step(c.step, step_) && s.value() == value)
      return;
    // Recorded first, so the state's notification is not taken for a change to report.
    c.min = range.min;
    c.max = range.max;
    c.step = step_;
    c.value = value;
    (void)c.state.update(app, [&](SliderState& st, ui::Context<SliderState>& scx) {
      st.configure(range.min, range.max, 0, scx);
      st.set_value(value, scx);
    });
  });
  const Control& c = control.read(app);
  const SliderState& s = c.state.read(app);
  // Read back from the state, so the drawing follows the drag even while the prop still has the
  // old value.
  const float fraction = s.end_fraction();
  const bool focused = enabled && c.focus.is_focused(window);
  const bool ring = enabled && focus::is_focus_visible(c.focus, window, app);

  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const ui::Hsla track_color = installed.is_dark() ? t.neutral_300 : t.neutral_200;
  const ui::Hsla active = enabled ? radio::tone_colors(t, tone_).color : t.neutral_400;
  const float thickness = enabled && (focused || c.dragging) ? geometry_.active_track : geometry_.track;

  const bool h = horizontal_;
  ui::Div bar = ui::div();
  bar.id("bar").relative().rounded_full().bg(track_color);
  ui::Div fill = ui::div();
  fill.id("fill").absolute().rounded_full().bg(active);
  if (h) {
    bar.w_full().h(ui::px(thickness));
    if (enabled) bar.group_hover("kelvane-slider", ui::style().h(ui::px(geometry_.active_track)));
    fill.top(ui::px(0)).bottom(ui::px(0)).left(ui::px(0)).w(ui::pct(fraction * 100));
  } else {
    bar.h_full().w(ui::px(thickness));
    if (enabled) bar.group_hover("kelvane-slider", ui::style().w(ui::px(geometry_.active_track)));
    fill.left(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).h(ui::pct(fraction * 100));
  }
  bar.child(std::move(fill));

  ui::Div thumb = render_thumb("kelvane-slider-thumb", active, enabled, ring, c.dragging,
                               geometry_, "kelvane-slider-thumb");
  const float across = (32 - geometry_.halo) / 2;
  if (h) {
    // The negative margin moves the halo back by half its size, so its centre and not its edge
    // marks the value.
    thumb.absolute().top(ui::px(across)).left(ui::pct(fraction * 100)).m_l(ui::px(-geometry_.halo / 2));
  } else {
    thumb.absolute().left(ui::px(across)).bottom(ui::pct(fraction * 100)).m_b(ui::px(-geometry_.halo / 2));
  }
  if (enabled) detail::wire_thumb(thumb, c.focus, [control](StepKind kind, ui::Window& w, ui::App& a) {
    (void)control.update(a, [&](Control& ctl, ui::Context<Control>& cx) {
      // step_by reports through the stored window, so it has to be the one that got the key.
      ctl.window = w.handle();
      ctl.step_by(kind, a);
      cx.notify();
    });
  });

  // The track spans the thumb's travel: half a dot inside the slider at both ends.
  ui::Div track = h ? ui::widgets::slider_track(c.state, "track") : vertical_track(c.state, "track");
  track.flex_1().items_center().justify_center().child(std::move(bar)).child(std::move(thumb));
  if (h) track.h_full().flex_col(); else track.w_full().flex_row();

  // The bar and the dot name this group in their hover rules, so the strings must match.
  ui::Div root = ui::div();
  root.id(id_)
      .group("kelvane-slider")
      .flex_none()
      .role(ui::Role::Slider)
      .a11y_value(s.value(), range.min, range.max)
      .a11y_disabled(disabled_);
  if (h) {
    root.h(ui::px(32)).flex_row().items_center().p_x(ui::px(geometry_.thumb / 2));
    if (length_) root.w(*length_); else root.w_full();
  } else {
    root.w(ui::px(32)).flex_col().items_center().p_y(ui::px(geometry_.thumb / 2));
    if (length_) root.h(*length_); else root.h_full();
  }
  if (label_) root.a11y_label(*label_);
  if (enabled) root.cursor_pointer(); else root.cursor_not_allowed().opacity(0.55f);
  // Applied after the defaults above, so the caller's style can replace them.
  root.refine_style(style_);
  root.child(std::move(track));
  return root;
}

ui::AnyElement Slider::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::slider
