#include <tembro/views/side_nav.hpp>

#include <array>
#include <string_view>

#include <kelvane/theme/theme.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/div.hpp>

namespace tembro::views::side_nav {

namespace i18n = tembro_core::i18n;
using route::Route;

namespace {

struct Entry {
  std::string_view id;
  route::Section section;
  std::string_view label_key;
};

constexpr std::array<Entry, 3> kEntries{{
    {"side-nav-0", route::Section::MyMusic, "shell.nav.my_music"},
    {"side-nav-1", route::Section::NowPlaying, "shell.nav.now_playing"},
    {"side-nav-2", route::Section::Playlists, "shell.nav.playlists"},
}};

} // namespace

float animated_width(bool collapsed, ui::Window&, ui::App&) {
  return collapsed ? kCollapsedWidth : kExpandedWidth;
}

ui::AnyElement SideNav::render(ui::Window& window, ui::App& app) && {
  const auto& theme = kelvane::theme::Theme::global(app);
  const float w = width.value_or(animated_width(collapsed, window, app));
  const bool expanded = w > kLabelWidth;
  const route::Section active = route.section();

  ui::Div entries = ui::div().id("side-nav-entries").flex_1().min_h(ui::px(0)).flex_col();
  for (const Entry& entry : kEntries) {
    const bool is_active = entry.section == active;
    ui::Div box =
        ui::div()
            .id(entry.id)
            .w_full()
            .h(ui::px(42))
            .flex_none()
            .items_center()
            .cursor_pointer()
            .text_color(is_active ? theme.colors.on_surface : theme.colors.on_surface_variant)
            .on_click([navigate = on_navigate, to = Route::of_section(entry.section)](
                          const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
              if (navigate) (*navigate)(to, win, cx);
            });
    if (expanded) box.p_l(ui::px(16)).child(std::string(i18n::t(entry.label_key)));
    entries.child(std::move(box));
  }
  ui::Div settings =
      ui::div()
          .id("side-nav-settings")
          .w_full()
          .h(ui::px(42))
          .flex_none()
          .items_center()
          .cursor_pointer()
          .text_color(theme.colors.on_surface_variant)
          .on_click([open = on_settings](const ui::ClickEvent&, ui::Window& win, ui::App& cx) {
            if (open) (*open)(win, cx);
          });
  if (expanded) settings.p_l(ui::px(16)).child(std::string(i18n::t("shell.nav.settings")));
  return ui::into_any_element(ui::div()
                                  .id("side-nav")
                                  .w(ui::px(w))
                                  .h_full()
                                  .flex_col()
                                  .flex_none()
                                  .overflow_hidden()
                                  .child(std::move(entries))
                                  .child(std::move(settings)));
}

} // namespace tembro::views::side_nav
