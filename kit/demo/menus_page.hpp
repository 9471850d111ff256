// The gallery's menus: a button that opens a menu, and an area with a context menu whose
// entry "Add to playlist" opens a submenu.
#pragma once

#include <kelvane/button/button.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/menu/panel.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

namespace kit_gallery {

// Builds the gallery page with a button menu and a context menu, and drives both into the state
// its screenshot shows. The context menu's slot and builder live in an app-wide value that is
// filled on first use; the page hands them to the drawn host and the pose opens the menu through
// the same pair. The button's menu keeps nothing here: the popover's content callback builds it.
// The pose finds elements by their id strings, so the page must be drawn first and the ids in both
// places must match.
struct MenusDemo {
  kelvane::menu::ContextState::Slot slot;
  kelvane::menu::MenuBuilder builder;
};

// Makes a separate Menu on each call, so no two parent menus share one submenu object. The chained
// add calls change that object in place, which is why their result is dropped and the pointer
// returned.
inline std::shared_ptr<kelvane::menu::Menu> playlists_menu() {
  using kelvane::menu::MenuItem;
  auto menu = kelvane::menu::Menu::make("gallery-playlists");
  menu->add(MenuItem::item("gallery-new-playlist", "New playlist…").icon(kelvane::icon::IconName::Save))
      .add(MenuItem::separator())
      .add(MenuItem::label("Recent"))
      .add(MenuItem::item("gallery-late-night", "Late night"))
      .add(MenuItem::item("gallery-road-trip", "Road trip"))
      .add(MenuItem::item("gallery-full", "Full (read-only)").disabled());
  return menu;
}

inline MenusDemo& menus_demo(ui::App& app) {
  using kelvane::menu::Menu;
  using kelvane::menu::MenuItem;
  MenusDemo& demo = app.default_global<MenusDemo>();
  // An empty slot marks the first use. Slot and builder are set together, so testing one covers
  // both, and later calls return the same pair; a slot made per call would leave the drawn host
  // and pose_menus holding different ones.
  if (!demo.slot) {
    demo.slot = kelvane::menu::make_context_slot();
    // The lambda is stored beyond this call and captures nothing, so it cannot dangle. Each run
    // fills the Menu it is given and makes its own playlists submenu.
    demo.builder = kelvane::menu::make_menu_builder([](Menu menu, ui::Window&, ui::App&) {
      menu.add(MenuItem::label("Song"))
          .add(MenuItem::item("gallery-play-next", "Play next").shortcut("Ctrl+Enter"))
          .add(MenuItem::item("gallery-add-queue", "Add to queue").icon(kelvane::icon::IconName::Copy))
          .add(MenuItem::item("gallery-add-playlist", "Add to playlist").submenu(playlists_menu()))
          .add(MenuItem::item("gallery-tags", "Edit tags…").shortcut("Ctrl+I"))
          .add(MenuItem::separator())
          .add(MenuItem::item("gallery-remove", "Remove from library")
                   .icon(kelvane::icon::IconName::Close)
                   .danger());
      return menu;
    });
  }
  return demo;
}

// The menu behind the button: a plain panel in the button's popover.
inline kelvane::overlay::popover::Popover menu_button(ui::App& app) {
  using kelvane::menu::Menu;
  using kelvane::menu::MenuItem;
  (void)app;
  return kelvane::overlay::popover::Popover(
             "gallery-menu-button",
             std::move(ui::div().id("gallery-menu-trigger").child(
                 kelvane::button::Button("gallery-menu-button-face", "View")
                     .trailing_icon(kelvane::icon::IconName::ChevronDown))))
      .bare()
      .placement([] {
        // This lambda is called on the spot, so placement receives a finished PlacementOptions and
        // not a callback. Fields left unset keep their defaults.
        kelvane::overlay::PlacementOptions p;
        p.side = kelvane::overlay::Side::Bottom;
        p.align = kelvane::overlay::Align::Start;
        p.gap = 4;
        p.margin = 8;
        return p;
      }())
      .content([](kelvane::overlay::popover::PopoverHandle own, ui::Window& window, ui::App& cx) {
        auto menu = Menu::make("gallery-view-menu");
        menu->add(MenuItem::item("gallery-sort-title", "Sort by title").shortcut("Ctrl+1"))
            .add(MenuItem::item("gallery-sort-artist", "Sort by artist").shortcut("Ctrl+2"))
            .add(MenuItem::item("gallery-sort-added", "Sort by date added"))
            .add(MenuItem::separator())
            .add(MenuItem::item("gallery-columns", "Columns…").icon(kelvane::icon::IconName::Settings));
        // The Menu above is a new object on each run, but the state's key comes from its constant
        // id, so each run asks for the same key. An id that varied between runs would ask for a
        // different state.
        const ui::Entity<kelvane::menu::MenuState> state = kelvane::menu::use_menu_state(
            kelvane::child_id(menu->id, "menu"), window, cx);
        return kelvane::menu::render_menu_panel(menu, state, {own, own, false, false, true}, window, cx);
      });
}

inline ui::Div menus_page(ui::Window&, ui::App& app) {
  const kelvane::theme::ThemeColors& t = kelvane::theme::Theme::global(app).colors;
  MenusDemo& demo = menus_demo(app);
  // The context area starts 276 px below the button row, the 16 px gap plus its 260 px top margin,
  // which leaves a strip for the button's menu to open downwards.
  return std::move(
      ui::div()
          .flex_col()
          .gap(ui::px(16))
          .child(ui::div().flex_row().child(menu_button(app)))
          .child(ui::div()
                     .id("gallery-context-area")
                     .relative()
                     .m_t(ui::px(260))
                     .w(ui::px(700))
                     .h(ui::px(120))
                     .rounded(ui::px(8))
                     .border(1)
                     .border_dashed()
                     .border_color(t.outline)
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .text_color(t.on_surface_variant)
                     .child(ui::text("Right-click here, or focus it and press Shift+F10"))
                     .child(kelvane::menu::ContextMenuHost(demo.slot, demo.builder))));
}

// The button's menu open with the pointer on a row, and the context menu open with its
// submenu shown by resting the pointer on "Add to playlist".
inline void pose_menus(ui::test::TestWindow<ui::widgets::Root>& window, ui::test::TestApp& app) {
  using namespace std::chrono_literals;
  window.simulate_click(window.bounds_of("gallery-menu-trigger").center());
  app.advance_clock(200ms);
  // This row is built by the popover's content callback, so the click and the clock step have to
  // come before its bounds are looked up.
  window.simulate_mouse_move(window.bounds_of("gallery-sort-artist").center());
  app.advance_clock(200ms);
  const ui::Bounds area = window.bounds_of("gallery-context-area");
  window.update([&](ui::widgets::Root&, ui::Window& w, ui::Context<ui::widgets::Root>& cx) {
    MenusDemo& demo = menus_demo(cx.app());
    // Opens the menu directly, without a simulated right-click. The point is offset from the
    // area's corner: with the area at (20, 400) it is (140, 440), well inside the 700 by 120 px
    // box.
    kelvane::menu::ContextState::open_menu(
        demo.slot, demo.builder,
        kelvane::menu::ContextMenuRequest::at_point({area.left() + 120, area.top() + 40}), w, cx.app());
  });
  app.advance_clock(200ms);
  window.simulate_mouse_move(window.bounds_of("gallery-add-playlist").center());
  // The submenu opens because the pointer rests on its entry, so time must pass before the next
  // line can find "gallery-late-night", a row that exists only in the submenu.
  app.advance_clock(400ms);
  window.simulate_mouse_move(window.bounds_of("gallery-late-night").center());
  app.advance_clock(200ms);
}

} // namespace kit_gallery
