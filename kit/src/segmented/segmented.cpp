/*
 * Draws a row of buttons of which one is shown as chosen, with focus and keys handled by the radio
 * code. Each render fits the kept focus handles and ripple triggers to the item count, so that
 * index i names the same segment's label, handle, trigger and callback argument. Navigation
 * actions go through one shared RovingGroup, while clicks call on_change_ directly. The choice
 * itself stays with the caller and shows on a later render.
 */
#include <kelvane/segmented/segmented.hpp>

#include <memory>

#include <kelvane/actions.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/radio/radio.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/elements/text.hpp>

namespace kelvane::button::segmented {
namespace {

namespace a = actions::kelvane_radio;
using effect::ripple::RippleTrigger;

} // namespace

ui::Div SegmentedButtons::render(ui::Window& window, ui::App& app) && {
  radio::init(app);
  const std::size_t n = items_.size();
  ui::Entity<SegmentedState> state = use_state(child_id(id_, "state"), window, app);
  (void)state.update(app, [&](SegmentedState& s, ui::Context<SegmentedState>&) {
    radio::fit_focus_handles(s.focus_handles, n);
    while (s.ripple_triggers.size() < n) s.ripple_triggers.emplace_back();
    // The loop above only adds and this only cuts, so triggers already in place keep their index:
    // going from 3 items to 5 adds two, and going back drops those two.
    s.ripple_triggers.resize(n);
  });
  const std::vector<ui::FocusHandle> handles = state.read(app).focus_handles;
  const std::vector<RippleTrigger> triggers = state.read(app).ripple_triggers;
  const std::optional<std::size_t> selected =
      selected_ && *selected_ < n ? selected_ : std::nullopt;
  // The selected segment is the Tab stop, or the first if none is selected; an empty row has none.
  const std::optional<std::size_t> tab_stop =
      selected ? selected : n > 0 ? std::optional<std::size_t>(0) : std::nullopt;

  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  const ui::Hsla ring = theme::half_alpha(app);
  // Segments cannot be disabled, so the flags are all false.
  auto group = std::make_shared<radio::RovingGroup>(
      radio::RovingGroup{selected, handles, std::vector<bool>(n, false), on_change_});

  ui::Div row = ui::div();
  row.id(id_)
      .key_context("KelvaneRadioGroup")
      .role(ui::Role::RadioGroup)
      .flex_row()
      .gap(ui::px(2))
      .p(ui::px(3))
      .rounded(ui::px(8))
      .border(1)
      .border_color(t.surface_variant);
  if (full_width_) {
    row.w_full();
  } else {
    row.flex_none().self_start();
  }
  row.on_action<a::SelectNext>([group](const a::SelectNext&, ui::Window& w, ui::App& cx) {
    group->navigate(radio::RovingStep::Next, w, cx);
  });
  row.on_action<a::SelectPrev>([group](const a::SelectPrev&, ui::Window& w, ui::App& cx) {
    group->navigate(radio::RovingStep::Prev, w, cx);
  });
  row.on_action<a::SelectFirst>([group](const a::SelectFirst&, ui::Window& w, ui::App& cx) {
    group->navigate(radio::RovingStep::First, w, cx);
  });
  row.on_action<a::SelectLast>([group](const a::SelectLast&, ui::Window& w, ui::App& cx) {
    group->navigate(radio::RovingStep::Last, w, cx);
  });

  for (std::size_t i = 0; i < n; ++i) {
    const bool is_selected = selected == i;
    ui::FocusHandle(handles[i]).tab_stop(tab_stop == i);
    ui::Div segment = ui::div();
    segment.id(static_cast<std::int64_t>(i))
        .track_focus(handles[i])
        .role(ui::Role::Radio)
        .a11y_selected(is_selected)
        .a11y_label(items_[i])
        .relative()
        .flex_row()
        .items_center()
        .justify_center()
        .h(ui::px(28))
        .p_x(ui::px(14))
        .rounded(ui::px(4))
        .cursor_pointer()
        .whitespace_nowrap()
        .text_color(is_selected ? t.on_surface : t.on_surface_variant);
    if (full_width_) segment.flex_1();
    if (is_selected) {
      segment.bg(t.neutral_alpha_200);
    } else {
      // Only unselected segments get a hover style; on the selected one it would replace the
      // chosen background.
      segment.hover(ui::style().bg(t.neutral_alpha_100).text_color(t.on_surface));
    }
    effect::ripple::attach_ripple(segment, {}, triggers[i]);
    // In the capture phase the ripple fires before a key listener further in can stop the event.
    segment.capture_key_down(radio::press_key_listener(triggers[i]));
    // A click on the selected segment is reported again, unlike a navigation step that lands on
    // it.
    segment.on_click([callback = on_change_, i](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
      if (callback && *callback) (*callback)(i, w, cx);
    });
    segment.child(ui::text(items_[i]));
    // The ring lies 3 px outside the segment, so its radius is 4 + 3 = 7, and the row's 3 px
    // padding leaves room for it at the edges.
    if (focus::is_focus_visible(handles[i], window, app)) {
      segment.child(ui::div()
                        .id("focus-ring")
                        .absolute()
                        .inset(ui::px(-3))
                        .border(3)
                        .border_color(ring)
                        .rounded(ui::px(7)));
    }
    row.child(std::move(segment));
  }
  return row;
}

ui::AnyElement SegmentedButtons::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::button::segmented
