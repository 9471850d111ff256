/*
 * Draws radio buttons, singly or as a group, without storing the choice: a click or a navigation
 * action calls the caller's callback, and the checked look changes when a later render is given
 * another selected value. A group's render works out the focus handles, disabled flags, checked
 * index and single Tab stop once per frame. It passes them to each Radio it builds, and shares one
 * RovingGroup among its four navigation actions. Each Radio then looks up its ripple trigger and
 * dot transition under ids derived from its own, so an id has to stay the same between frames.
 */
#include <kelvane/radio/radio.hpp>

#include <chrono>

#include <kelvane/actions.hpp>
#include <kelvane/effect/state_layer.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/elements/text.hpp>
#include <ui/widgets/transition.hpp>

namespace kelvane::radio {

namespace {

namespace a = actions::kelvane_radio;

constexpr auto kDotTime = std::chrono::milliseconds(200);

} // namespace

// Any tone other than 1, 2 or 3 gets the primary pair, so callers need not check the range.
ToneColors tone_colors(const theme::ThemeColors& t, std::uint8_t tone) {
  switch (tone) {
    case 1: return {t.error, t.on_error};
    case 2: return {t.warning, t.on_warning};
    case 3: return {t.success, t.on_success};
    default: return {t.primary, t.on_primary};
  }
}

// The returned listener only shows the ripple. It neither calls a change callback nor stops the
// event, so it can sit beside a click handler, as it does here and in the segmented buttons.
ui::Fn<void(const ui::KeyDownEvent&, ui::Window&, ui::App&)>
press_key_listener(effect::ripple::RippleTrigger trigger) {
  return [trigger = std::move(trigger)](const ui::KeyDownEvent& event, ui::Window& window,
                                        ui::App&) {
    const std::string& key = event.keystroke.key;
    // A held key sends repeats, and without this check each one would fire the ripple again.
    if (event.is_repeat || event.keystroke.modifiers.any()) return;
    if (key != "space" && key != "enter") return;
    trigger.fire();
    // The trigger is fired without a window, so the redraw has to be asked for here.
    window.refresh();
  };
}

ui::Div Radio::render(ui::Window& window, ui::App& app) && {
  // A group passes in its own handle so that its RovingGroup can move focus to this radio; a radio
  // without one keeps a handle under its id.
  const ui::FocusHandle focus =
      focus_ ? *focus_ : use_focus_handle(child_id(id_, "focus"), window, app).read(app);
  const effect::ripple::RippleTrigger trigger =
      effect::ripple::use_ripple_trigger(child_id(id_, "ripple"), window, app).read(app);
  const bool ring = !disabled_ && focus::is_focus_visible(focus, window, app);
  // The curve follows the way the dot goes: overshooting in, easing out.
  ui::Fn<float(float)> curve = selected_ ? ui::ease::cubic_bezier(0.34f, 1.56f, 0.64f, 1.0f)
                                         : ui::Fn<float(float)>(ui::ease::ease_out);
  // The curve's 1.56 control value lifts t above 1 for a moment on the way in, so code that uses t
  // must not take 1 as its upper limit.
  const float t = ui::widgets::use_transition(window, child_id(id_, "dot"), app,
                                              selected_ ? 1.0f : 0.0f, kDotTime, std::move(curve));

  const theme::ThemeColors& colors = theme::Theme::global(app).colors;
  const ToneColors tone = tone_colors(colors, tone_);
  ui::Div ring_box = ui::div();
  ring_box.absolute()
      .inset(ui::px(0))
      .flex_row()
      .items_center()
      .justify_center()
      .rounded_full()
      .border(2)
      .border_color(selected_ ? tone.color
                              : theme::selection_control_colors(colors).unselected_outline);
  // The dot grows with t, while its opacity stops at 1: t = 0.5 gives a 5 px dot at half opacity,
  // t = 1.05 a 10.5 px dot at full opacity. At 0 there is no dot element.
  if (t > 0) {
    ring_box.child(
        ui::div().id("dot-shape").size(ui::px(10 * t)).flex_none().rounded_full().bg(tone.color).opacity(std::min(t, 1.0f)));
  }
  ui::Div control = ui::div();
  control.relative().size(ui::px(20)).flex_none();
  // The state layer is added before the ring box so that the ring and dot paint over it.
  control.child(effect::state_layer(20, 2.0f, ring, !disabled_, tone.color, trigger, app));
  control.child(std::move(ring_box));

  ui::Div row = ui::div();
  row.id(id_)
      .group("kelvane-control")
      .flex_row()
      .items_center()
      .gap(ui::px(14))
      .p(ui::px(10))
      .m(ui::px(-10))
      .flex_none()
      .track_focus(focus)
      .role(ui::Role::Radio)
      .a11y_selected(selected_)
      .a11y_disabled(disabled_);
  ui::FocusHandle(focus).tab_stop(tab_stop_);
  if (label_) row.a11y_label(*label_);
  if (set_position_) row.a11y_position_in_set(set_position_->first, set_position_->second);
  row.child(std::move(control));
  if (label_) row.child(ui::text(*label_));
  // A disabled radio is given no key or click listener, so the listeners themselves need no
  // disabled check.
  if (disabled_) {
    row.cursor_not_allowed().opacity(0.5f);
  } else {
    row.cursor_pointer();
    row.on_key_down(press_key_listener(trigger));
    if (on_click_) {
      row.on_click([callback = on_click_](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
        if (*callback) (*callback)(w, cx);
      });
    }
  }
  return row;
}

ui::AnyElement Radio::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

// Both lists are indexed without a bounds check, so they must cover i. An empty checked or
// tab_stop compares unequal to every index, which leaves the radio unchecked or off the Tab order.
Radio RadioGroup::item(std::size_t i, const std::vector<ui::FocusHandle>& handles,
                       const std::vector<bool>& disabled, std::optional<std::size_t> checked,
                       std::optional<std::size_t> tab_stop) const {
  // The id is the position, so focus, ripple and dot state stay with the place in the list and not
  // with the option if items are reordered.
  Radio radio = Radio(ui::ElementId(static_cast<std::int64_t>(i)))
                    .label(items_[i].label)
                    .selected(checked == i)
                    .disabled(disabled[i])
                    .tab_stop(tab_stop == i)
                    .tone(tone_)
                    .set_position(i + 1, items_.size())
                    .focus_handle(handles[i]);
  if (on_change_) {
    // A click on the option already checked reports its index again; there is no comparison here
    // as there is in RovingGroup::navigate.
    radio = std::move(radio).on_click([callback = on_change_, i](ui::Window& w, ui::App& cx) {
      if (*callback) (*callback)(i, w, cx);
    });
  }
  return radio;
}

ui::Div RadioGroup::render(ui::Window& window, ui::App& app) && {
  init(app);
  const std::size_t n = items_.size();
  ui::Entity<std::vector<ui::FocusHandle>> list =
      use_item_focus_handles(child_id(id_, "focus"), window, app);
  (void)list.update(app, [&](std::vector<ui::FocusHandle>& handles,
                             ui::Context<std::vector<ui::FocusHandle>>&) {
    // The handles are kept between frames so that focus survives a redraw; they are fitted to the
    // item count before being copied out.
    fit_focus_handles(handles, n);
  });
  const std::vector<ui::FocusHandle> handles = list.read(app);
  std::vector<bool> disabled(n);
  for (std::size_t i = 0; i < n; ++i) disabled[i] = disabled_ || items_[i].disabled;

  // A disabled option can still be shown checked; the Tab stop is an enabled one.
  const std::optional<std::size_t> checked =
      selected_ && *selected_ < n ? selected_ : std::nullopt;
  // With option 0 checked but disabled and option 1 enabled, checked is 0 and active is 1. If all
  // options are disabled, active stays empty and the group has no Tab stop.
  std::optional<std::size_t> active = checked && !disabled[*checked] ? checked : std::nullopt;
  for (std::size_t i = 0; !active && i < n; ++i)
    if (!disabled[i]) active = i;

  auto group = std::make_shared<RovingGroup>(
      RovingGroup{active, handles, disabled, on_change_, /*mark_focus_visible=*/false});
  ui::Div root = ui::div();
  root.id(id_).key_context("KelvaneRadioGroup").role(ui::Role::RadioGroup);
  if (horizontal_) {
    root.flex_row().flex_wrap().items_center().gap_x(ui::px(20)).gap_y(ui::px(8));
  } else {
    root.flex_col().gap(ui::px(8));
  }
  root.on_action<a::SelectNext>([group](const a::SelectNext&, ui::Window& w, ui::App& cx) {
    group->navigate(RovingStep::Next, w, cx);
  });
  root.on_action<a::SelectPrev>([group](const a::SelectPrev&, ui::Window& w, ui::App& cx) {
    group->navigate(RovingStep::Prev, w, cx);
  });
  root.on_action<a::SelectFirst>([group](const a::SelectFirst&, ui::Window& w, ui::App& cx) {
    group->navigate(RovingStep::First, w, cx);
  });
  root.on_action<a::SelectLast>([group](const a::SelectLast&, ui::Window& w, ui::App& cx) {
    group->navigate(RovingStep::Last, w, cx);
  });
  for (std::size_t i = 0; i < n; ++i) root.child(item(i, handles, disabled, checked, active));
  return root;
}

ui::AnyElement RadioGroup::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::radio
