// The app bar: back, the search box that opens the palette, and the window buttons.
#include <tembro/views/app_bar/app_bar.hpp>

#include <string>

#include <kelvane/button/button.hpp>
#include <kelvane/color.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/kbd/kbd.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/svg.hpp>

namespace tembro::views::app_bar {

namespace i18n = tembro_core::i18n;

namespace {

// The close button's red, #DC2626.
constexpr ui::Hsla kCloseRed{0.0f, 0.7222f, 0.5059f, 1.0f};

// Mixes the text color with the surface, so the tint follows the theme; the search box uses a
// share of 0.04 at rest and 0.09 under the pointer.
ui::Hsla state_tone(const kelvane::theme::ThemeColors& c, float share) {
  return kelvane::color::mix_oklab(c.on_surface, c.surface, share);
}

} // namespace

void window_control(WindowButton kind, ui::Window& window, ui::App&) {
  switch (kind) {
  case WindowButton::Minimize:
    window.minimize();
    return;
  case WindowButton::Maximize:
    // The window's own state at the moment of the click decides, not the face drawn.
    if (window.is_maximized())
      window.restore();
    else
      window.zoom();
    return;
  case WindowButton::Close:
    // Through the window's close path, so its should-close hook records the placement.
    window.request_close();
    return;
  }
}

// A tab stop with the kit's keyboard focus ring; Enter and Space click it.
static void keyboard_reach(ui::Div& box, const ui::ElementId& id, ui::Window& window, ui::App& app) {
  // The handle is kept under an id derived from the control's own, so the control finds the same
  // focus again on the next render.
  ui::FocusHandle focus =
      kelvane::use_focus_handle(kelvane::child_id(id, "focus"), window, app).read(app);
  focus.tab_stop(true);
  box.track_focus(focus);
  // The ring lies outside the box: an inset of -3 with a border of 3 puts its inner edge on the
  // box edge, so a 36 pixel button gets a ring 42 pixels across. It is an absolute child and takes
  // no room in the box's layout.
  if (kelvane::focus::is_focus_visible(focus, window, app)) {
    box.child(ui::div()
                  .absolute()
                  .inset(ui::px(-3))
                  .border(3)
                  .border_color(kelvane::theme::half_alpha(app))
                  .rounded_full());
  }
}

// Builds one window button. The ripple, focus, icon and tooltip ids all derive from id, so it must
// differ between buttons. The box has to be complete before the last step, because the tooltip
// takes it by move.
ui::AnyElement icon_button(std::string_view id, WindowButton kind, std::string_view icon,
                           std::string_view label, ui::Window& window, ui::App& app) {
  const auto& c = kelvane::theme::Theme::global(app).colors;
  const bool close = kind == WindowButton::Close;
  const ui::ElementId element_id{std::string(id)};
  // Naming the box as a group lets the icon change color when the pointer is anywhere on the 36
  // pixel box, not just on the 20 pixel icon.
  const ui::SharedString group{std::string(id)};
  // White for the close button, to stand out on its red hover fill; the ripple uses the same
  // color.
  const ui::Hsla hover_icon = close ? ui::Hsla{0, 0, 1, 1} : c.on_surface;
  const kelvane::effect::ripple::RippleTrigger trigger =
      kelvane::effect::ripple::use_ripple_trigger(kelvane::child_id(element_id, "ripple"), window,
                                                  app)
          .read(app);
  ui::Div box =
      ui::div()
          .id(element_id)
          .group(group)
          .relative()
          .size(ui::px(36))
          .flex_none()
          .items_center()
          .justify_center()
          .a11y_label(ui::SharedString(label))
          .hover(ui::style().bg(close ? kCloseRed : kelvane::theme::at_alpha(c.on_surface, 0.09f)))
          .active(ui::style().bg(close ? kCloseRed.opacity(0.9f)
                                       : kelvane::theme::at_alpha(c.on_surface, 0.06f)))
          .on_click([kind](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
            window_control(kind, w, cx);
          })
          .child(ui::div()
                     .id(kelvane::child_id(element_id, "icon"))
                     .size(ui::px(20))
                     .flex_none()
                     .text_color(c.on_surface)
                     .group_hover(group, ui::style().text_color(hover_icon))
                     .child(ui::svg().path(ui::SharedString(icon)).size(ui::px(20))));
  kelvane::effect::ripple::attach_ripple(box, {.color = hover_icon}, trigger);
  keyboard_reach(box, element_id, window, app);
  return ui::into_any_element(kelvane::overlay::tooltip::Tooltip(
      kelvane::child_id(element_id, "tip"), ui::SharedString(label), std::move(box)));
}

// Consumes the AppBar and builds the element from its fields. The click handlers hold copies of
// the callbacks, since they run after this object has been used up.
ui::AnyElement AppBar::render(ui::Window& window, ui::App& app) && {
  const auto& c = kelvane::theme::Theme::global(app).colors;

  auto back =
      kelvane::button::IconButton(
          "app-bar-back", kelvane::icon::AssetPath{ui::SharedString("tembro/angle-left.svg")})
          .kind(kelvane::button::ButtonKind::Text)
          .variant(kelvane::button::ButtonVariant{c.on_surface})
          .accessible_label(ui::SharedString(i18n::t("shell.app_bar.back")))
          .rounded_full()
          .disabled(!can_go_back)
          .on_click([f = on_back](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
            // The callback may be unset, in which case a click does nothing.
            if (f) (*f)(win, cx);
          });

  // Centered by its numbers: 30% left plus 40% width leaves 30% right, and 5 above plus a height
  // of 26 leaves 5 below in the 36 pixel bar. The transparent border reserves the line that hover
  // colors, so nothing shifts. The zero minimum widths let a long placeholder shrink and truncate
  // instead of pushing out the key hint.
  ui::Div search =
      ui::div()
          .id("app-bar-search")
          .absolute()
          .top(ui::px(5))
          .left(ui::pct(30))
          .w(ui::pct(40))
          .h(ui::px(26))
          .flex_row()
          .items_center()
          .justify_between()
          .p_x(ui::rems(0.75f))
          .gap(ui::rems(0.5f))
          .rounded_full()
          .border(1)
          .border_color(ui::transparent_black())
          .cursor_pointer()
          .bg(state_tone(c, 0.04f))
          .hover(ui::style().bg(state_tone(c, 0.09f)).border_color(c.outline_strong))
          .on_click([f = on_search](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
            if (f) (*f)(win, cx);
          })
          .child(ui::div()
                     .flex_1()
                     .min_w(ui::px(0))
                     .flex_row()
                     .items_center()
                     .gap(ui::rems(0.5f))
                     .child(kelvane::icon::icon(
                         kelvane::icon::AssetPath{ui::SharedString("tembro/search.svg")},
                         ui::px(14), c.on_surface_variant))
                     .child(ui::div()
                                .flex_1()
                                .min_w(ui::px(0))
                                .truncate()
                                .text_color(c.on_surface_variant)
                                .child(std::string(i18n::t("shell.app_bar.search_placeholder")))))
          .child(kelvane::kbd::Kbd("Ctrl+K").into_any_element());
  // The focus ring spans 2 to 34 pixels from the top, so it fits within the bar's height of 36.
  keyboard_reach(search, ui::ElementId("app-bar-search"), window, app);

  // The automatic left margin pushes the group to the right end. The maximize icon and label
  // follow the maximized field given for this render, while a click asks the window itself, so an
  // outdated face still acts on the real state.
  ui::Div buttons =
      ui::div()
          .id("app-bar-buttons")
          .m_l_auto()
          .h_full()
          .flex_row()
          .items_center()
          .child(icon_button("app-bar-minimize", WindowButton::Minimize, "tembro/minus.svg",
                             i18n::t("shell.app_bar.minimize"), window, app))
          .child(icon_button(
              "app-bar-maximize", WindowButton::Maximize,
              maximized ? "tembro/arrows-compress.svg" : "tembro/arrows-expand.svg",
              i18n::t(maximized ? "shell.app_bar.restore" : "shell.app_bar.maximize"), window, app))
          .child(icon_button("app-bar-close", WindowButton::Close, "tembro/close.svg",
                             i18n::t("shell.app_bar.close"), window, app));

  // The bar is the positioned parent of the search box, so the box's percentages and top offset
  // count from the bar's full width and upper edge. In the row itself only the back button and the
  // window buttons take space.
  return ui::into_any_element(
      ui::div()
          .id("app-bar")
          .w_full()
          .h(ui::px(36))
          .flex_none()
          .flex_row()
          .items_center()
          .relative()
          // The bar moves the borderless window; its controls lie on top and keep their
          // clicks.
          .window_drag_area()
          .child(ui::div().m_l(ui::px(2)).child(std::move(back).into_any_element()))
          .child(std::move(search))
          .child(std::move(buttons)));
}

} // namespace tembro::views::app_bar
