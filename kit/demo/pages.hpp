// The gallery's pages. A page draws one group of components; the screenshot of each page
// is its own CTest (kit/CMakeLists.txt lists the page names), so a page can grow without
// pushing the others out of the frame.
#pragma once

#include <string_view>

#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/card.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

#include "choice_page.hpp"
#include "controls_section.hpp"
#include "fields_page.hpp"
#include "floating_page.hpp"
#include "gallery_view.hpp"
#include "lists_page.hpp"
#include "menus_page.hpp"
#include "overlays_section.hpp"

namespace kit_gallery {

using ShotWindow = ui::test::TestWindow<ui::widgets::Root>;

struct Page {
  std::string_view name;  // for --page and the page row's ids ("gallery-page-<name>")
  std::string_view title; // shown in the page row
  ui::Div (*render)(ui::Window&, ui::App&);
  // Brings the page into the state its screenshot shows (hover, press, open overlays).
  void (*pose)(ShotWindow&, ui::test::TestApp&);
};

inline constexpr Page kPages[] = {
    {"foundation", "Foundation", foundation_page,
     // Tab into the theme picker, so the frame shows its keyboard focus ring.
     [](ShotWindow& window, ui::test::TestApp&) { window.simulate_keystrokes("tab"); }},
    {"controls", "Controls", controls_section,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_controls(window, app); }},
    {"choice", "Choice", choice_page,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_choice(window, app); }},
    {"overlays", "Overlays",
     [](ui::Window&, ui::App& app) {
       return overlays_section(app, kelvane::theme::Theme::global(app).colors);
     },
     [](ShotWindow& window, ui::test::TestApp& app) {
       window.simulate_click(window.bounds_of("gallery-push-toast").center());
       app.advance_clock(std::chrono::milliseconds(400));
       window.simulate_click(window.bounds_of("gallery-open-dialog").center());
       app.advance_clock(std::chrono::milliseconds(400));
       window.simulate_click(window.bounds_of("gallery-open-nested").center());
       app.advance_clock(std::chrono::milliseconds(400));
       // The pointer on the second toast shows its close button.
       const ui::Bounds toast = window.bounds_of(kelvane::toast::toast_element_id(1).to_string());
       window.simulate_mouse_move(toast.center());
       app.advance_clock(std::chrono::milliseconds(100));
     }},
    {"fields", "Fields", fields_page,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_fields(window, app); }},
    {"menus", "Menus", menus_page,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_menus(window, app); }},
    {"lists", "Lists", lists_page,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_lists(window, app); }},
    {"floating", "Floating", floating_page,
     [](ShotWindow& window, ui::test::TestApp& app) { pose_floating(window, app); }},
};

inline const Page* find_page(std::string_view name) {
  for (const Page& page : kPages)
    if (page.name == name) return &page;
  return nullptr;
}

// The window content: the page row, then the chosen page.
struct GalleryView {
  std::size_t page = 0;

  ui::Div render(ui::Window& window, ui::Context<GalleryView>& cx) {
    const kelvane::theme::Theme& installed = kelvane::theme::Theme::global(cx.app());
    const kelvane::theme::ThemeColors& t = installed.colors;

    ui::Div row = ui::div();
    // The page names wrap onto a second line rather than run off a narrow window.
    row.flex_row().flex_wrap().gap(ui::px(6)).items_center();
    row.child(ui::text(installed.is_dark() ? "Kelvane, dark" : "Kelvane, light")
                  .text_size(ui::px(20))
                  .whitespace_nowrap()
                  .flex_shrink_0()
                  .m_r(ui::px(12)));
    for (std::size_t i = 0; i < std::size(kPages); ++i) {
      const bool chosen = i == page;
      row.child(ui::div()
                    .id(ui::SharedString("gallery-page-" + std::string(kPages[i].name)))
                    .p_x(ui::px(10))
                    .p_y(ui::px(4))
                    .rounded(ui::px(6))
                    .cursor_pointer()
                    .bg(chosen ? t.primary_muted : t.surface)
                    .text_color(chosen ? t.on_surface : t.on_surface_variant)
                    .child(ui::text(ui::SharedString(std::string(kPages[i].title))))
                    .on_click([weak = cx.weak_entity(), i](const ui::ClickEvent&, ui::Window&,
                                                           ui::App& app) {
                      (void)weak.update(app, [&](GalleryView& view, ui::Context<GalleryView>& vcx) {
                        view.page = i;
                        vcx.notify();
                      });
                    }));
    }

    return std::move(ui::div()
                         .id("gallery")
                         .size_full()
                         .flex_col()
                         .gap(ui::px(18))
                         .p(ui::px(20))
                         .bg(t.surface)
                         .text_color(t.on_surface)
                         .child(std::move(row))
                         .child(kPages[page].render(window, cx.app())));
  }
};

} // namespace kit_gallery
