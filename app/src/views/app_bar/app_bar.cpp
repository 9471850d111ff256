#include <tembro/views/app_bar.hpp>

#include <string>

#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/div.hpp>

namespace tembro::views::app_bar {

namespace i18n = tembro_core::i18n;

void window_control(WindowButton kind, ui::Window& window, ui::App&) {
  switch (kind) {
  case WindowButton::Minimize:
    window.minimize();
    return;
  case WindowButton::Maximize:
    window.zoom();
    return;
  case WindowButton::Close:
    // Through the window's own close path, so its should-close hook runs.
    window.request_close();
    return;
  }
}

ui::AnyElement icon_button(std::string_view id, WindowButton kind, std::string_view,
                           std::string_view label) {
  return ui::into_any_element(
      ui::div()
          .id(std::string(id))
          .size(ui::px(36))
          .flex_none()
          .items_center()
          .justify_center()
          .a11y_label(ui::SharedString(label))
          .on_click([kind](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
            window_control(kind, window, app);
          }));
}

ui::AnyElement AppBar::render(ui::Window& window, ui::App& app) && {
  ui::Div back = ui::div().id("app-bar-back").size(ui::px(32)).m_l(ui::px(2)).flex_none();
  if (can_go_back) {
    back.on_click([f = on_back](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
      if (f) (*f)(win, cx);
    });
  }
  ui::Div search =
      ui::div()
          .id("app-bar-search")
          .absolute()
          .top(ui::px(5))
          .left(ui::pct(30))
          .w(ui::pct(40))
          .h(ui::px(26))
          .rounded_full()
          .on_click([f = on_search](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
            if (f) (*f)(win, cx);
          });
  ui::Div buttons =
      ui::div()
          .id("app-bar-buttons")
          .m_l_auto()
          .h_full()
          .items_center()
          .child(icon_button("app-bar-minimize", WindowButton::Minimize, "tembro/minus.svg",
                             i18n::t("shell.app_bar.minimize")))
          .child(
              icon_button("app-bar-maximize", WindowButton::Maximize,
                          maximized ? "tembro/arrows-compress.svg" : "tembro/arrows-expand.svg",
                          i18n::t(maximized ? "shell.app_bar.restore" : "shell.app_bar.maximize")))
          .child(icon_button("app-bar-close", WindowButton::Close, "tembro/close.svg",
                             i18n::t("shell.app_bar.close")));
  return ui::into_any_element(ui::div()
                                  .id("app-bar")
                                  .w_full()
                                  .h(ui::px(36))
                                  .flex_none()
                                  .items_center()
                                  .relative()
                                  .child(std::move(back))
                                  .child(std::move(search))
                                  .child(std::move(buttons)));
}

} // namespace tembro::views::app_bar
