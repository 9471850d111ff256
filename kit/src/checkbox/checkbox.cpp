/*
 * Draws a checkbox with an optional label and reports the state a click asks for. The owner holds
 * the state: render receives it, animates the matching mark and hands next_state to the change
 * callback, and the box changes only when the owner renders it again with the new value. Focus,
 * ripple and the two mark animations live in keyed state under the checkbox's id, which therefore
 * has to stay the same between frames.
 */
#include <kelvane/checkbox/checkbox.hpp>

#include <algorithm>
#include <chrono>

#include <kelvane/effect/state_layer.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/elements/text.hpp>
#include <ui/widgets/transition.hpp>

namespace kelvane::checkbox {

namespace {

constexpr auto kMarkTime = std::chrono::milliseconds(200);

ui::Fn<float(float)> mark_curve() {
  return ui::ease::cubic_bezier(0.4f, 0.0f, 0.6f, 1.0f);
}

} // namespace

// Indeterminate goes to Checked, so a click never leads back to the mixed state.
CheckState next_state(CheckState state) {
  return state == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked;
}

// Reveals the mark through a clipping window that widens with progress. The icon inside is shifted
// left by the window's own offset, so it stands still while the window grows. At progress 0.5 from
// the centre, the window is half the mark wide and starts a quarter in; the icon's -o cancels that
// quarter.
ui::Div render_mark(icon::IconName icon, float progress, bool from_centre, ui::Hsla color) {
  const float w = std::clamp(progress, 0.0f, 1.0f) * kMarkSize;
  const float o = from_centre ? (kMarkSize - w) / 2 : 0.0f;
  return std::move(
      ui::div().relative().size(ui::px(kMarkSize)).flex_none().child(
          ui::div()
              .id(from_centre ? "dash-window" : "tick-window")
              .absolute()
              .top(ui::px(0))
              .left(ui::px(o))
              .w(ui::px(w))
              .h(ui::pct(100))
              .overflow_hidden()
              .child(ui::div()
                         .absolute()
                         .top(ui::px(0))
                         .left(ui::px(-o))
                         .size(ui::px(kMarkSize))
                         .child(icon::icon(icon, ui::px(kMarkSize), color)))));
}

ui::Div Checkbox::render(ui::Window& window, ui::App& app) && {
  const ui::FocusHandle focus = use_focus_handle(child_id(id_, "focus"), window, app).read(app);
  const effect::ripple::RippleTrigger trigger =
      effect::ripple::use_ripple_trigger(child_id(id_, "ripple"), window, app).read(app);
  const bool ring = !disabled_ && focus::is_focus_visible(focus, window, app);

  const bool checked = state_ == CheckState::Checked;
  const bool mixed = state_ == CheckState::Indeterminate;
  // Only the appearance is animated. A mark that goes away gets a zero duration, so on a change
  // from checked to mixed the tick does not linger under the growing dash.
  const float tick = ui::widgets::use_transition(
      window, child_id(id_, "tick"), app, checked ? 1.0f : 0.0f,
      checked ? ui::Duration(kMarkTime) : ui::Duration::zero(), mark_curve());
  const float dash = ui::widgets::use_transition(
      window, child_id(id_, "dash"), app, mixed ? 1.0f : 0.0f,
      mixed ? ui::Duration(kMarkTime) : ui::Duration::zero(), mark_curve());

  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  const radio::ToneColors tone = radio::tone_colors(t, tone_);
  const bool on = checked || mixed;
  const ui::Hsla layer_color = on ? tone.color : t.on_surface;

  ui::Div box = ui::div();
  box.absolute().inset(ui::px(0)).flex_row().items_center().justify_center().rounded(ui::px(4)).border(2);
  if (on) box.border_color(tone.color).bg(tone.color);
  else box.border_color(theme::selection_control_colors(t).unselected_outline);
  if (tick > 0) box.child(render_mark(icon::IconName::Check, tick, false, tone.on_color));
  if (dash > 0) box.child(render_mark(icon::IconName::Minus, dash, true, tone.on_color));

  ui::Div control = ui::div();
  control.relative().size(ui::px(18)).flex_none();
  control.child(effect::state_layer(18, 2.2f, ring, !disabled_, layer_color, trigger, app));
  // Added after the state layer so that the box is painted above it.
  control.child(std::move(box));

  ui::Div row = ui::div();
  // The negative margin cancels the padding, so the row takes clicks 10.8 px beyond its content
  // without pushing its neighbours away. 10.8 is what 18 px scaled by 2.2 gains on each side:
  // (39.6 - 18) / 2.
  row.id(id_)
      .group("kelvane-control")
      .flex_row()
      .items_center()
      .gap(ui::px(14.8f))
      .p(ui::px(10.8f))
      .m(ui::px(-10.8f))
      .flex_none()
      .track_focus(focus)
      .role(ui::Role::Checkbox)
      .a11y_toggled(checked ? ui::Toggle::On : mixed ? ui::Toggle::Mixed : ui::Toggle::Off)
      .a11y_disabled(disabled_);
  // An explicit accessible label wins; otherwise the visible text serves as the name.
  if (accessible_label_) row.a11y_label(*accessible_label_);
  else if (label_) row.a11y_label(*label_);
  row.child(std::move(control));
  if (label_) row.child(ui::text(*label_));
  // A disabled row gets neither the key listener nor the click handler, and the opacity fades the
  // label along with the box.
  if (disabled_) {
    row.cursor_not_allowed().opacity(0.5f);
  } else {
    ui::FocusHandle(focus).tab_stop(true);
    row.cursor_pointer();
    row.capture_key_down(radio::press_key_listener(trigger));
    if (on_change_) {
      // The next state is fixed at render time: two clicks before the owner renders again both
      // report the same value.
      row.on_click([callback = on_change_, next = next_state(state_)](
                       const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
        if (*callback) (*callback)(next, w, cx);
      });
    }
  }
  return row;
}

ui::AnyElement Checkbox::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::checkbox
