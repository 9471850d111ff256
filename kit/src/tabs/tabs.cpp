/*
 * Draws a strip of tabs with an ink line at the active one, and passes clicks and key actions to
 * the change callback. The strip does not store the selection: each render works it out from
 * selected_, and a click or key merely asks the owner for another index. Callbacks on the tabs and
 * the strip record their bounds in a Layout kept across frames. When a record changes, the window
 * is refreshed, and the next render places the ink from those measurements.
 */
#include <kelvane/tabs/tabs.hpp>

#include <cmath>
#include <memory>
#include <string>

#include <kelvane/actions.hpp>
#include <kelvane/color.hpp>
#include <kelvane/effect/ink.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/tabs/step_index.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/elements/text.hpp>

namespace kelvane::tabs {
namespace {

namespace a = actions::kelvane_tabs;

// The comparison is exact, so the smallest move counts as a change, while an unchanged layout
// compares equal and ends the chain of refreshes.
bool same(const ui::Bounds& x, const ui::Bounds& y) {
  return x.origin.x == y.origin.x && x.origin.y == y.origin.y && x.size.width == y.size.width &&
         x.size.height == y.size.height;
}

struct Colors {
  ui::Hsla divider, label, hover_label, disabled_label, selected_label, accent, hover_tint;
};

Colors strip_colors(const theme::Theme& installed) {
  const theme::ThemeColors& t = installed.colors;
  const bool dark = installed.is_dark();
  return {dark ? t.neutral_300 : t.neutral_200,
          t.neutral_600,
          t.neutral_900,
          dark ? t.neutral_400 : t.neutral_300,
          t.primary_on_surface,
          t.primary,
          color::mix_oklab(t.primary, ui::transparent_black(), 0.08f)};
}

// What the four key handlers of one frame share.
struct Keys {
  // The tab shown as active, which can be the fallback from active_index rather than the caller's
  // selection.
  std::optional<std::size_t> active;
  std::vector<bool> disabled;
  radio::ChangeCallback on_change;

  void step(Direction direction, ui::Window& window, ui::App& app) const {
    // The mark comes before the search, so it is made even when the key leads nowhere.
    focus::mark_focus_visible(window, app);
    // std::vector<bool> packs its flags and cannot back a span of bool, so they are copied into a
    // plain array. With no items the array still has one element, and the span over it is empty.
    std::unique_ptr<bool[]> plain(new bool[disabled.size() + 1]);
    for (std::size_t i = 0; i < disabled.size(); ++i) plain[i] = disabled[i];
    const std::optional<std::size_t> target =
        step_index(direction, std::span<const bool>(plain.get(), disabled.size()), active);
    // Wrapping can lead back to the active tab, for example when it is the one enabled tab. The
    // callback is not called then, whereas a click on the active tab does call it.
    if (!target || (active && *target == *active)) return;
    if (on_change && *on_change) (*on_change)(*target, window, app);
  }
};

} // namespace

// Falls back to the first enabled tab when the selection is unset, out of range or disabled. With
// three tabs, the first disabled, a selection of 5 gives 1. The fallback is not reported to the
// owner.
std::optional<std::size_t> active_index(const std::vector<TabItem>& items,
                                        std::optional<std::size_t> selected) {
  if (selected && *selected < items.size() && !items[*selected].disabled) return selected;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].disabled) return i;
  return std::nullopt;
}

// Returns true when the stored bounds changed, which the caller uses to decide on a refresh. The
// list grows on demand because the tabs report one at a time.
bool record_tab_bounds(Layout& layout, std::size_t index, ui::Bounds bounds) {
  if (layout.tabs.size() <= index) layout.tabs.resize(index + 1);
  if (same(layout.tabs[index], bounds)) return false;
  layout.tabs[index] = bounds;
  return true;
}

// Drops the entries of tabs that are gone. Going from five tabs to three counts as a change even
// if the strip itself kept its bounds.
bool record_strip_bounds(Layout& layout, std::size_t count, ui::Bounds bounds) {
  bool changed = false;
  if (layout.tabs.size() > count) {
    layout.tabs.resize(count);
    changed = true;
  }
  if (!same(layout.strip, bounds)) {
    layout.strip = bounds;
    changed = true;
  }
  return changed;
}

ui::Div Tabs::render(ui::Window& window, ui::App& app) && {
  init(app);
  const theme::Theme& installed = theme::Theme::global(app);
  const Colors colors = strip_colors(installed);
  const ui::FocusHandle focus = use_focus_handle(child_id(id_, "focus"), window, app).read(app);
  // The strip is a single tab stop. The tabs get no focus handles of their own, and the key
  // actions move between them.
  ui::FocusHandle(focus).tab_stop(true);
  ui::Entity<Layout> layout = use_layout(child_id(id_, "layout"), window, app);
  const std::size_t n = items_.size();
  std::vector<bool> disabled(n);
  for (std::size_t i = 0; i < n; ++i) disabled[i] = items_[i].disabled;
  const std::optional<std::size_t> active = active_index(items_, selected_);
  // A text size of 14 gives a line height of about 20.
  const float line_height = installed.config.text_size * 1.4285715f;
  const float weight = font_weight_.value_or(installed.config.medium_weight);
  const bool focus_visible = focus::is_focus_visible(focus, window, app);

  ui::Div strip = ui::div();
  // The context name depends on the orientation, so a keymap can bind different keys to the same
  // four actions.
  strip.id(id_)
      .key_context(vertical_ ? "KelvaneTabsVertical" : "KelvaneTabs")
      .track_focus(focus)
      .text_size(ui::px(installed.config.text_size))
      .relative()
      .role(ui::Role::RadioGroup);
  if (vertical_) {
    strip.flex_col();
    if (!minimal_) strip.border_l(1).border_color(colors.divider);
  } else {
    strip.flex_row().border_b(1).border_color(colors.divider);
  }
  // One shared instance serves the four handlers below. It is built anew in each render, so a key
  // press is judged by the tabs as last rendered.
  auto keys = std::make_shared<Keys>(Keys{active, disabled, on_change_});
  strip.on_action<a::TabPrev>([keys](const a::TabPrev&, ui::Window& w, ui::App& cx) {
    keys->step(Direction::Previous, w, cx);
  });
  strip.on_action<a::TabNext>([keys](const a::TabNext&, ui::Window& w, ui::App& cx) {
    keys->step(Direction::Next, w, cx);
  });
  strip.on_action<a::TabFirst>([keys](const a::TabFirst&, ui::Window& w, ui::App& cx) {
    keys->step(Direction::First, w, cx);
  });
  strip.on_action<a::TabLast>([keys](const a::TabLast&, ui::Window& w, ui::App& cx) {
    keys->step(Direction::Last, w, cx);
  });

  // The bounds callbacks hold a weak handle, so they do not keep the layout alive themselves.
  ui::WeakEntity<Layout> weak_layout = layout.downgrade();
  for (std::size_t i = 0; i < n; ++i) {
    const TabItem& item = items_[i];
    // An empty optional equals no index, so with all tabs disabled none is drawn as active.
    const bool is_active = active == i;
    const bool enabled = !item.disabled;
    const ui::Hsla text = !enabled ? colors.disabled_label
                          : is_active ? colors.selected_label
                                      : colors.label;
    ui::Div tab = ui::div();
    tab.id(ui::ElementId::child(id_, "tab-" + std::to_string(i)))
        .relative()
        .flex_row()
        .items_center()
        .gap(ui::px(6))
        .p_y(ui::px(10))
        .p_x(ui::px(16))
        .rounded(ui::px(6))
        .font_weight(ui::FontWeight{weight})
        .line_height(ui::px(line_height))
        .text_color(text)
        .role(ui::Role::Tab)
        .a11y_selected(is_active)
        .a11y_disabled(!enabled)
        .a11y_label(item.label);
    if (enabled) {
      tab.cursor_pointer();
      // Hovering changes the label colour of an inactive tab only. The active tab gets the tint
      // alone, and in the minimal style nothing.
      if (!is_active) {
        tab.hover(ui::style().text_color(colors.hover_label).bg(colors.hover_tint));
      } else if (!minimal_) {
        tab.hover(ui::style().bg(colors.hover_tint));
      }
    } else {
      tab.cursor_not_allowed();
    }
    if (item.icon) tab.child(icon::icon(*item.icon, ui::px(16), text));
    tab.child(ui::text(item.label));
    // Focus sits on the strip, but the ring is drawn inside the active tab to show where the keys
    // start from.
    if (is_active && focus_visible && !minimal_) {
      tab.child(ui::div()
                    .id("focus-ring")
                    .absolute()
                    .inset(ui::px(1))
                    .rounded(ui::px(6))
                    .border(2)
                    .border_color(colors.accent));
    }
    if (enabled) {
      // The key is built from the tab's position, so the ripple state stays with the index and not
      // with the label. Disabled tabs ask for none.
      const effect::ripple::RippleTrigger trigger =
          effect::ripple::use_ripple_trigger(child_id(ui::ElementId::child(id_, "tab-" + std::to_string(i)), "ripple"), window, app).read(app);
      effect::ripple::attach_ripple(tab, {}, trigger);
    }
    // This empty child covers the tab and has no job but to report its bounds.
    tab.child(ui::div().absolute().inset(ui::px(0)).on_bounds(
        [weak_layout, i](ui::Bounds b, ui::Window& w, ui::App& cx) {
          // The flag carries the result out of the update, so the refresh comes after it. If the
          // layout is gone, the flag stays false and nothing is refreshed.
          bool changed = false;
          (void)weak_layout.update(cx, [&](Layout& l, ui::Context<Layout>& lcx) {
            changed = record_tab_bounds(l, i, b);
            if (changed) lcx.notify(); // the strip's view draws the ink from it
          });
          if (changed) w.refresh();
        }));
    // A click focuses the strip; an enabled tab is asked for even when it is shown.
    tab.on_click([focus, i, enabled, callback = on_change_](const ui::ClickEvent&, ui::Window& w,
                                                            ui::App& cx) {
      // Focus moves even for a disabled tab; only the callback is held back.
      focus.focus(w);
      if (enabled && callback && *callback) (*callback)(i, w, cx);
    });
    strip.child(std::move(tab));
  }

  const Layout& measured = layout.read(app);
  // These bounds come from an earlier layout. On the first render the list is still empty, so no
  // ink is drawn until the refresh that follows the measuring.
  if (active && *active < measured.tabs.size()) {
    const ui::Bounds& b = measured.tabs[*active];
    const float size = vertical_ ? b.size.height : b.size.width;
    // An entry without a length gives the ink nothing to span.
    if (size > 0) {
      // The ink is placed relative to the strip: a tab at x = 180 in a strip at x = 100 starts at
      // 80.
      const float offset =
          vertical_ ? b.origin.y - measured.strip.origin.y : b.origin.x - measured.strip.origin.x;
      strip.child(effect::ripple::ink({.id = ui::ElementId("ink"),
                                       .start = offset,
                                       .length = size,
                                       .thickness = 2,
                                       .color = colors.accent,
                                       .vertical = vertical_},
                                      window, app));
    }
  }
  strip.child(ui::div().absolute().inset(ui::px(0)).on_bounds(
      [weak_layout, n](ui::Bounds b, ui::Window& w, ui::App& cx) {
        bool changed = false;
        (void)weak_layout.update(cx, [&](Layout& l, ui::Context<Layout>& lcx) {
          changed = record_strip_bounds(l, n, b);
          if (changed) lcx.notify();
        });
        if (changed) w.refresh();
      }));
  // The caller's style goes on last, so that it can override what was set above.
  strip.refine_style(style_);
  return strip;
}

ui::AnyElement Tabs::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::tabs
