/*
 * Builds a wrapping row of theme tiles, each with a small preview in the option's own colours,
 * which behaves as a radio group. Render first fits the stored focus handles and ripple triggers
 * to the number of options, then copies both lists and indexes them by tile. Clicks and key
 * actions work with an option index and the change callback; the mark on the chosen tile comes
 * from selected_ at the next render. paint_swatch stands apart and fills a circle in two halves.
 */
#include <kelvane/theme/picker.hpp>

#include <memory>

#include <kelvane/actions.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/paint.hpp>
#include <kelvane/radio/radio.hpp>
#include <ui/elements/canvas.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/elements/text.hpp>

namespace kelvane::theme::picker {
namespace {

namespace a = actions::kelvane_radio;
using effect::ripple::RippleTrigger;

// flex_none keeps the bar at its given size when the column around it is tight.
ui::Div bar(ui::Length width, float height, ui::Hsla color) {
  return std::move(ui::div().w(width).h(ui::px(height)).rounded_full().bg(color).flex_none());
}

// The miniature window in the preset's own colours.
ui::Div preview(const ThemeColors& p) {
  // All colours come from p, so nothing of the installed theme shows through. The side column has
  // a fixed width and the text column takes the rest. The side column repeats the outer corner
  // radius on its left, since its own background would otherwise fill the rounded corners.
  return std::move(
      ui::div()
          .w_full()
          .h(ui::px(68))
          .flex_row()
          .rounded(ui::px(7))
          .bg(p.surface)
          .border(1)
          .border_color(p.surface_variant)
          .child(ui::div()
                     .w(ui::px(26))
                     .h_full()
                     .rounded_tl(ui::px(7))
                     .rounded_bl(ui::px(7))
                     .bg(p.neutral_alpha_100)
                     .flex_col()
                     .items_center()
                     .gap(ui::px(5))
                     .p_t(ui::px(10))
                     .child(bar(ui::px(8), 8, p.primary))
                     .child(bar(ui::px(12), 4, p.on_surface_variant))
                     .child(bar(ui::px(12), 4, p.on_surface_variant)))
          .child(ui::div()
                     .flex_1()
                     .flex_col()
                     .items_start()
                     .gap(ui::px(6))
                     .p(ui::px(10))
                     .child(bar(ui::pct(85), 5, p.on_surface))
                     .child(bar(ui::pct(55), 5, p.on_surface_variant))
                     .child(ui::div()
                                .flex_row()
                                .m_t(ui::px(4))
                                .gap(ui::px(4))
                                .child(ui::div()
                                           .w(ui::px(36))
                                           .h(ui::px(14))
                                           .rounded(ui::px(4))
                                           .bg(p.primary))
                                .child(ui::div()
                                           .size(ui::px(14))
                                           .rounded(ui::px(4))
                                           .border(1)
                                           .border_color(p.surface_variant)))));
}

} // namespace

void sync_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count) {
  radio::fit_focus_handles(handles, count);
}

void sync_ripple_triggers(std::vector<RippleTrigger>& triggers, std::size_t count) {
  while (triggers.size() < count) triggers.emplace_back();
  // The list is at least count long by now, so this can only cut triggers from the end. The tiles
  // that remain keep theirs, as each is found by index.
  triggers.resize(count);
}

void paint_swatch(const ui::Bounds& bounds, ui::Hsla first, ui::Hsla second, ui::Window& window) {
  // The first colour fills the top left half and the second the bottom right. Either half can come
  // back empty; it is then skipped, and the other is still painted.
  if (std::optional<ui::Path> half = paint::circle_polygon(bounds, paint::Half::TopLeft))
    (void)window.paint_path(*half, first);
  if (std::optional<ui::Path> half = paint::circle_polygon(bounds, paint::Half::BottomRight))
    (void)window.paint_path(*half, second);
}

ui::Div ThemePicker::render(ui::Window& window, ui::App& app) && {
  radio::init(app);
  const std::size_t n = options_.size();
  ui::Entity<std::vector<ui::FocusHandle>> focus_list =
      radio::use_item_focus_handles(child_id(id_, "focus"), window, app);
  ui::Entity<std::vector<RippleTrigger>> ripple_list =
      use_ripple_triggers(child_id(id_, "ripple"), window, app);
  (void)focus_list.update(app, [&](std::vector<ui::FocusHandle>& handles,
                                   ui::Context<std::vector<ui::FocusHandle>>&) {
    // This has to come before the handles are read and indexed below. A list still at its old
    // length would be too short after an option was added.
    sync_focus_handles(handles, n);
  });
  (void)ripple_list.update(app, [&](std::vector<RippleTrigger>& triggers,
                                    ui::Context<std::vector<RippleTrigger>>&) {
    sync_ripple_triggers(triggers, n);
  });
  // Both lists are copied out, so the loop below does not hold references into the entities while
  // it goes on using the app.
  const std::vector<ui::FocusHandle> handles = focus_list.read(app);
  const std::vector<RippleTrigger> triggers = ripple_list.read(app);

  // A selection past the end counts as none, so no tile is marked and the key handlers get no
  // invalid index.
  const std::optional<std::size_t> selected =
      selected_ && *selected_ < n ? selected_ : std::nullopt;
  // Exactly one tile is a tab stop: the selected one or, without a selection, the first. The group
  // can thus be reached by keyboard even before a choice is made. With four options and the third
  // selected, only index 2 is a stop.
  const std::size_t tab_stop = selected.value_or(0);
  for (std::size_t i = 0; i < n; ++i) ui::FocusHandle(handles[i]).tab_stop(i == tab_stop);

  const Theme& installed = Theme::global(app);
  const ThemeColors& t = installed.colors;
  const bool dark = installed.is_dark();
  const ui::Hsla ring = half_alpha(app);

  // The flags are all false because no option here can be disabled. The group is shared by the
  // four handlers below and holds the selection and handles of this render, so the next render
  // replaces it.
  auto group = std::make_shared<OptionNav>(
      OptionNav{radio::RovingGroup{selected, handles, std::vector<bool>(n, false), on_change_}});
  ui::Div container = ui::div();
  container.id(id_).flex_row().flex_wrap().gap(ui::px(12)).key_context("KelvaneRadioGroup");
  container.on_action<a::SelectNext>([group](const a::SelectNext&, ui::Window& w, ui::App& cx) {
    group->step(radio::RovingStep::Next, w, cx);
  });
  container.on_action<a::SelectPrev>([group](const a::SelectPrev&, ui::Window& w, ui::App& cx) {
    group->step(radio::RovingStep::Prev, w, cx);
  });
  container.on_action<a::SelectFirst>([group](const a::SelectFirst&, ui::Window& w, ui::App& cx) {
    group->step(radio::RovingStep::First, w, cx);
  });
  container.on_action<a::SelectLast>([group](const a::SelectLast&, ui::Window& w, ui::App& cx) {
    group->step(radio::RovingStep::Last, w, cx);
  });

  for (std::size_t i = 0; i < n; ++i) {
    // Without a selection this is false for each tile, as an empty optional equals no index.
    const bool is_selected = selected == i;
    // Each preview starts from the default configuration, not the installed one.
    ThemeConfig config = ThemeConfig::defaults();
    // Only the fields that the option sets are replaced, so a preset with a single colour shows
    // the defaults for the rest.
    options_[i].overrides.apply(config);
    // The dark flag is that of the installed theme and is not worked out from the preset's own
    // mode.
    const ThemeColors p = Theme::derive(config, dark);

    // The border keeps its width of 2 and is merely transparent when the tile is not selected, so
    // a change of selection does not shift the content.
    ui::Div tile = ui::div();
    // The id is built from the index, so it belongs to the position in the list and not to a
    // particular preset.
    tile.id(ui::ElementId("theme-preset", static_cast<std::int64_t>(i)))
        .track_focus(handles[i])
        .relative()
        .flex_col()
        .flex_none()
        .w(ui::px(128))
        .p(ui::px(3))
        .rounded(ui::px(12))
        .border(2)
        .border_color(is_selected ? t.primary : ui::transparent_black())
        .cursor_pointer()
        .hover(ui::style().bg(t.neutral_alpha_100));
    // Keyboard activation starts a press wave too.
    tile.capture_key_down(radio::press_key_listener(triggers[i]));
    // The index is reported even when the tile is already selected, so the callback must cope with
    // a repeated choice.
    tile.on_click([callback = on_change_, i](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
      if (callback && *callback) (*callback)(i, w, cx);
    });
    // The wave takes the primary colour of the installed theme, not that of the preset in the
    // tile.
    effect::ripple::RippleOptions wave;
    wave.color = t.primary;
    effect::ripple::attach_ripple(tile, wave, triggers[i]);
    tile.child(preview(p));
    // The caption is the label alone: the whole tile's width is the label's.
    tile.child(ui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .gap(ui::px(4))
                   .p_t(ui::px(6))
                   .p_r(ui::px(4))
                   .p_b(ui::px(2))
                   .p_l(ui::px(4))
                   .min_w(ui::px(0))
                   .child(ui::div()
                              .id(ui::ElementId("theme-preset-label", static_cast<std::int64_t>(i)))
                              .flex_1()
                              .min_w(ui::px(0))
                              .truncate()
                              .text_color(is_selected ? t.on_surface : t.on_surface_variant)
                              .child(ui::text(options_[i].label).min_w(ui::px(0)).truncate())));
    // The badge is positioned absolutely over the preview's corner, so it takes no room in the
    // column. Its border in the surface colour sets it off from the preview beneath.
    if (is_selected) {
      tile.child(ui::div()
                     .absolute()
                     .top(ui::px(8))
                     .right(ui::px(8))
                     .size(ui::px(20))
                     .rounded_full()
                     .bg(t.primary)
                     .border(2)
                     .border_color(t.surface)
                     .center()
                     .child(icon::icon(icon::IconName::Check, ui::px(12), t.on_primary)));
    }
    // Negative insets put the ring outside the tile, and absolute positioning keeps it from moving
    // the neighbours. It is added per tile, because here each tile has its own focus handle.
    if (focus::is_focus_visible(handles[i], window, app)) {
      tile.child(ui::div()
                     .absolute()
                     .top(ui::px(-7))
                     .right(ui::px(-7))
                     .bottom(ui::px(-7))
                     .left(ui::px(-7))
                     .border(3)
                     .border_color(ring)
                     .rounded(ui::px(17)));
    }
    // The tile is moved into the container, so anything added to it has to come before this point.
    container.child(std::move(tile));
  }
  return container;
}

// Consumes the picker, so its options and callback can be moved from rather than copied.
ui::AnyElement ThemePicker::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::theme::picker
