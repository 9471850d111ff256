// The side navigation: header with the name and the toggle, the three sections with the
// indicator, the Settings entry in the footer; its width animates between the rail and
// the full column.
#include <tembro/views/side_nav/side_nav.hpp>

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include <kelvane/button/button.hpp>
#include <kelvane/color.hpp>
#include <kelvane/effect/ink.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/svg.hpp>
#include <ui/widgets/transition.hpp>

namespace tembro::views::side_nav {

namespace i18n = tembro_core::i18n;
using route::Route;
using namespace std::chrono_literals;

namespace {

// Draws the app's side column and maps its clicks to callbacks supplied from outside. The render
// method settles the column's width first, packs it with the theme into a small per-render struct,
// and hands that to one shared builder for both the section entries and the Settings entry.
// Whether labels show depends on the width of the moment, while the toggle's icon and tooltip
// follow the collapsed flag, so during the animation the two can disagree. The active section's
// index also places the ink indicator, which ties the table's order and the fixed entry height to
// its position.
constexpr float kEntryHeight = 42.0f;
constexpr ui::Duration kWidthMotion = 300ms;
// Hovered icons and labels in dark mode.
constexpr ui::Hsla kDarkHover{0.6667f, 0.0488f, 0.8392f, 1.0f};

// The views point at string literals in the constant tables below, so they stay valid for the
// whole run. An entry built from a temporary string would dangle.
struct Entry {
  std::string_view id;
  std::optional<route::Section> section; // none: the Settings entry
  std::string_view label_key;
  std::string_view icon;
};

// The order here is the order on screen, and the index of the active entry gives the indicator's
// offset. The ids must stay distinct, because each entry derives its focus, ripple, label and
// tooltip ids and its hover group from them.
constexpr std::array<Entry, 3> kSections{{
    {"side-nav-0", route::Section::MyMusic, "shell.nav.my_music", "tembro/song.svg"},
    {"side-nav-1", route::Section::NowPlaying, "shell.nav.now_playing", "tembro/now-playing.svg"},
    {"side-nav-2", route::Section::Playlists, "shell.nav.playlists", "tembro/album.svg"},
}};
constexpr Entry kSettings{"side-nav-settings", std::nullopt, "shell.nav.settings",
                          "tembro/settings.svg"};

// on_surface mixed into surface at this share: the theme's state tones.
ui::Hsla state_tone(const kelvane::theme::ThemeColors& c, float share) {
  return kelvane::color::mix_oklab(c.on_surface, c.surface, share);
}

// Holds a reference to the theme's colours, so it is made anew in each render and must not be kept
// in a callback.
struct Look {
  const kelvane::theme::ThemeColors& colors;
  bool dark;
  // True while the column is wider than kLabelWidth. It is taken from the animated width, so
  // labels appear or go partway through the motion.
  bool expanded;
};

// Builds one clickable row. The same function serves the rail and the full column: wide, it lays
// out icon and label from the left; narrow, it centres the icon and wraps the row in a tooltip. An
// active row gets a fixed tone and no hover styles at all.
ui::AnyElement entry_element(const Entry& entry, bool active, const Look& look,
                             ui::Fn<void(ui::Window&, ui::App&)> on_click, ui::Window& window,
                             ui::App& app) {
  const ui::ElementId id{std::string(entry.id)};
  const std::string group = std::string(entry.id) + "-group";
  const auto& c = look.colors;
  // In light mode a hovered entry takes on_surface, the colour the active entry's label has; dark
  // mode uses its own constant.
  const ui::Hsla hover_ink = look.dark ? kDarkHover : c.on_surface;
  // The handle is looked up by an id derived from the entry's id, so that focus carries over from
  // one render to the next.
  ui::FocusHandle focus =
      kelvane::use_focus_handle(kelvane::child_id(id, "focus"), window, app).read(app);
  focus.tab_stop(true);
  // The click handler and attach_ripple below share this trigger, which is how a key press can
  // start the ripple.
  const kelvane::effect::ripple::RippleTrigger trigger =
      kelvane::effect::ripple::use_ripple_trigger(kelvane::child_id(id, "ripple"), window, app)
          .read(app);
  const std::string label(i18n::t(entry.label_key));

  // The icon takes its box's colour, so the entry's hover group reaches it.
  ui::Svg icon = ui::svg().path(ui::SharedString(entry.icon)).size(ui::px(18));
  ui::Div icon_box = ui::div()
                         .id(kelvane::child_id(id, "icon"))
                         .size(ui::px(18))
                         .flex_none()
                         .text_color(active ? c.primary : c.on_surface_variant)
                         .child(std::move(icon));
  ui::Div box = ui::div()
                    .id(id)
                    .group(ui::SharedString(group))
                    .relative()
                    .w_full()
                    .h(ui::px(kEntryHeight))
                    .flex_none()
                    .flex_row()
                    .items_center()
                    .cursor_pointer()
                    .border_l(3)
                    .border_color(ui::transparent_black())
                    .track_focus(focus)
                    .a11y_label(ui::SharedString(label))
                    .on_click([f = std::move(on_click), trigger](
                                  const ui::ClickEvent& e, ui::Window& w, ui::App& cx) mutable {
                      // A keyboard click has no pointer press to start the ripple from, so it is
                      // fired by hand. The entry's own action runs in both cases.
                      if (e.from_keyboard) trigger.fire();
                      f(w, cx);
                    });
  if (active) {
    // The active tone has a share of 0.09 against 0.04 for hover, so the selected entry stands out
    // from one that is merely pointed at.
    box.bg(state_tone(c, 0.09f));
  } else {
    // Hover recolours a left border that is already there but transparent. Adding the border only
    // on hover would push the icon sideways.
    box.hover(ui::style()
                  .bg(state_tone(c, 0.04f))
                  .border_color(kelvane::theme::at_alpha(c.surface_variant, 0.7f)));
  }
  if (look.expanded) {
    // With the 3 px left border, the 13 px of padding puts the icon 16 px in from the column's
    // edge.
    box.justify_start().p_l(ui::px(13)).p_r(ui::rems(1)).gap(ui::px(12));
  } else {
    box.justify_center();
  }
  // The icon and the label follow the entry's hover through its group.
  if (!active) {
    icon_box.group_hover(ui::SharedString(group), ui::style().text_color(hover_ink));
  }
  box.child(std::move(icon_box));
  if (look.expanded) {
    // Taking the free width with a minimum of zero lets a long label shrink and be truncated
    // instead of widening the row.
    ui::Div text = ui::div()
                       .id(kelvane::child_id(id, "label"))
                       .flex_1()
                       .min_w(ui::px(0))
                       .truncate()
                       .text_size(ui::rems(0.875f))
                       .line_height(ui::px(20))
                       .text_color(active ? c.on_surface : c.on_surface_variant)
                       .child(label);
    if (!active) text.group_hover(ui::SharedString(group), ui::style().text_color(hover_ink));
    box.child(std::move(text));
  }
  // The ring is drawn for visible focus only. It is absolutely placed, 2 px inside the row, so its
  // coming and going does not move the icon or the label.
  if (kelvane::focus::is_focus_visible(focus, window, app)) {
    box.child(ui::div().absolute().inset(ui::px(2)).border(2).rounded(ui::px(4)).border_color(
        c.primary.opacity(0.5f)));
  }
  // This changes the box itself, so it has to come before the box is moved into the returned
  // element.
  kelvane::effect::ripple::attach_ripple(box, {}, trigger);
  if (look.expanded) return ui::into_any_element(std::move(box));
  // On the rail no label is drawn, so the tooltip carries the entry's name.
  return ui::into_any_element(kelvane::overlay::tooltip::Tooltip(
      kelvane::child_id(id, "tip"), ui::SharedString(label), std::move(box)));
}

} // namespace

float animated_width(bool collapsed, ui::Window& window, ui::App& app) {
  // The fixed key ties the running transition to this window's column across renders. A change of
  // the collapsed flag only changes the target, and the value returned is the width for the
  // current frame.
  return ui::widgets::use_transition(window, "side-nav-width", app,
                                     collapsed ? kCollapsedWidth : kExpandedWidth, kWidthMotion,
                                     ui::ease::ease_out_cubic);
}

ui::AnyElement SideNav::render(ui::Window& window, ui::App& app) && {
  const auto& theme = kelvane::theme::Theme::global(app);
  const auto& c = theme.colors;
  // A width set by the caller wins. The argument of value_or is evaluated regardless, so the
  // transition is still driven in renders where its result is not used.
  const float w = width.value_or(animated_width(collapsed, window, app));
  const Look look{c, theme.is_dark(), w > kLabelWidth};
  const route::Section active_section = route.section();

  // Header: the name and the toggle, or the toggle alone on the rail.
  const bool show_expand = collapsed;
  auto toggle = kelvane::button::IconButton(
                    "side-nav-toggle",
                    kelvane::icon::AssetPath{ui::SharedString(
                        show_expand ? "tembro/sidebar-expand.svg" : "tembro/sidebar-collapse.svg")})
                    .kind(kelvane::button::ButtonKind::Text)
                    .variant(kelvane::button::ButtonVariant{c.on_surface_variant})
                    .icon_size(ui::px(18))
                    .w(ui::px(28))
                    .h(ui::px(28))
                    .rounded_full()
                    .on_click([f = on_toggle](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
                      // Without a toggle callback the button is still drawn, but a click does
                      // nothing.
                      if (f) (*f)(win, cx);
                    });
  ui::AnyElement toggle_tip = ui::into_any_element(kelvane::overlay::tooltip::Tooltip(
      "side-nav-toggle-tip",
      ui::SharedString(i18n::t(show_expand ? "shell.side_nav.expand" : "shell.side_nav.collapse")),
      std::move(toggle).into_any_element()));
  ui::Div header = ui::div()
                       .id("side-nav-header")
                       .w_full()
                       .h(ui::px(36))
                       .flex_none()
                       .flex_row()
                       .items_center()
                       .overflow_hidden();
  if (look.expanded) {
    header.justify_between()
        .p_l(ui::rems(0.75f))
        .p_r(ui::px(6))
        .gap(ui::rems(0.5f))
        .child(ui::div()
                   .flex_1()
                   .min_w(ui::px(0))
                   .truncate()
                   .font_weight(ui::FontWeight(400))
                   .text_color(c.on_surface)
                   .child(std::string(i18n::t("common.app_name"))))
        .child(std::move(toggle_tip));
  } else {
    header.justify_center().child(std::move(toggle_tip));
  }

  // The entries take the height left between header and footer, which keeps Settings at the
  // bottom. The box is positioned relative so that the indicator is placed within it.
  ui::Div entries = ui::div()
                        .id("side-nav-entries")
                        .flex_1()
                        .min_h(ui::px(0))
                        .relative()
                        .flex_col()
                        .overflow_hidden();
  std::optional<std::size_t> active_index;
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    const Entry& entry = kSections[i];
    // An optional is compared with a plain section here, so an entry without a section could not
    // match.
    const bool active = entry.section == active_section;
    if (active) active_index = i;
    // The route is worked out now and captured by value, together with the callback. Dereferencing
    // the section is valid because each entry in kSections has one; Settings, which has none, is
    // built separately below.
    entries.child(entry_element(
        entry, active, look,
        [navigate = on_navigate, to = Route::of_section(*entry.section)](ui::Window& win,
                                                                         ui::App& cx) {
          if (navigate) (*navigate)(to, win, cx);
        },
        window, app));
  }
  if (active_index) {
    // The offset assumes rows of equal height with no gap or padding above them: for index 2 it is
    // 42 * 2 = 84 px. Spacing added between the entries would have to be added here too. If no
    // section matches, no indicator is drawn.
    entries.child(kelvane::effect::ripple::ink({"side-nav-ink",
                                                kEntryHeight * static_cast<float>(*active_index),
                                                kEntryHeight, 3.0f, c.primary, true},
                                               window, app));
  }

  // A column like the entries above, so that the entry spans the rail (collapsed, its
  // tooltip wrapper would otherwise be only as wide as the icon, at the left).
  ui::Div footer = ui::div()
                       .w_full()
                       .flex_none()
                       .flex_col()
                       .border_t(1)
                       .border_color(kelvane::theme::at_alpha(c.surface_variant, 0.3f))
                       .child(entry_element(
                           kSettings, false, look,
                           [open = on_settings](ui::Window& win, ui::App& cx) {
                             // Settings opens through its own callback instead of a route, and its
                             // entry is built as inactive whatever the current route is.
                             if (open) (*open)(win, cx);
                           },
                           window, app));

  const ui::Hsla background = look.dark ? kelvane::theme::at_alpha(c.surface, 0.88f) : c.surface;
  // The column refuses to flex, so its width is exactly the animated one, and it clips whatever
  // does not fit while that width is changing.
  return ui::into_any_element(ui::div()
                                  .id("side-nav")
                                  .w(ui::px(w))
                                  .h_full()
                                  .flex_col()
                                  .flex_none()
                                  .overflow_hidden()
                                  .bg(background)
                                  .child(std::move(header))
                                  .child(std::move(entries))
                                  .child(std::move(footer)));
}

} // namespace tembro::views::side_nav
