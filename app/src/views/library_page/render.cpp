// How the library page draws: the dialogs over everything; then the song list of a
// category page, an error message, or the title, banners, tabs and the category grid.
#include <tembro/views/library_page/library_page.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include <kelvane/actions.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/list/virtual_grid.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/progress/progress.hpp>
#include <kelvane/tabs/tabs.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/card_menu/card_menu.hpp>
#include <tembro/views/category_card/category_card.hpp>
#include <tembro/views/common/text.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/song_list/song_list.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::library_page {

namespace i18n = tembro_core::i18n;
namespace actor = tembro_library::actor;
using kelvane::theme::ThemeColors;
using tembro_library::OpenErrorKind;

namespace {

// The menu slot of each card, by its key, for as long as the page is drawn.
struct CardMenuSlots {
  std::map<std::pair<int, std::int64_t>, kelvane::menu::ContextState::Slot> slots;

  kelvane::menu::ContextState::Slot slot(SongListKey key) {
    auto [it, added] = slots.try_emplace({static_cast<int>(key.kind), key.id});
    if (added) it->second = kelvane::menu::make_context_slot();
    return it->second;
  }
};

// Room beside the grid for the kit's focus ring, which stands 3 px outside it.
constexpr float kRingRoom = 3;

// The page's messages are larger than a song list's.
constexpr MessageSizes kPageMessage{.icon = 64, .title = 18};

ui::AnyElement app_icon(const char* name, float size, ui::Hsla color) {
  return ui::into_any_element(
      kelvane::icon::icon(kelvane::icon::AssetPath{name}, ui::px(size), color));
}

ui::Div page_title(const route::Route& route, const ThemeColors& t) {
  return std::move(ui::div()
                       .flex_none()
                       .p_t(ui::px(24))
                       .p_r(ui::px(24))
                       .p_l(ui::px(24))
                       .p_b(ui::rems(0.75f))
                       .text_size(ui::px(28))
                       .font_weight(ui::FontWeight{400})
                       .text_color(t.on_surface)
                       .child(ui::text(tr(in_playlists(route) ? "library.title.playlists"
                                                              : "library.title.my_music"))));
}

// One of the action banners above the grid; `on_click` is absent while it must not act.
// A tab stop with the kit's keyboard focus ring; Enter and Space click it.
ui::Div banner_card(const char* id, const char* icon, std::string_view title, std::string_view hint,
                    const ThemeColors& t,
                    ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)> on_click,
                    ui::Window& window, ui::App& app) {
  ui::FocusHandle focus =
      kelvane::use_focus_handle(kelvane::child_id(ui::ElementId(id), "focus"), window, app)
          .read(app);
  focus.tab_stop(true);
  ui::Div card =
      std::move(ui::div()
                    .id(ui::ElementId(id))
                    .relative()
                    .flex_row()
                    .flex_shrink()
                    .min_w(ui::px(0))
                    .max_w(ui::px(360))
                    .items_start()
                    .p(ui::rems(0.75f))
                    .gap(ui::rems(0.75f))
                    .border(1)
                    .border_color(t.surface_variant)
                    .rounded(ui::rems(0.5f))
                    .cursor_pointer()
                    .hover(ui::style().bg(t.neutral_alpha_100))
                    .track_focus(focus)
                    .on_click(std::move(on_click))
                    .child(ui::div().flex_none().p_t(ui::px(2)).child(
                        app_icon(icon, 20, t.on_surface_variant)))
                    .child(ui::div()
                               .flex_col()
                               .min_w(ui::px(0))
                               .child(ui::div().truncate().text_color(t.on_surface).child(
                                   ui::text(tr(title))))
                               .child(ui::div()
                                          .truncate()
                                          .text_size(ui::px(12))
                                          .text_color(t.primary_on_surface)
                                          .child(ui::text(tr(hint))))));
  if (kelvane::focus::is_focus_visible(focus, window, app)) {
    card.child(ui::div()
                   .absolute()
                   .inset(ui::px(-3))
                   .border(3)
                   .border_color(kelvane::theme::half_alpha(app))
                   .rounded(ui::px(0.5f * window.rem_size() + 3)));
  }
  return std::move(kelvane::effect::ripple::attach_ripple(std::move(card), {}, {}));
}

ui::Div importing_card(const ThemeColors& t) {
  return std::move(
      ui::div()
          .size_full()
          .flex_col()
          .gap(ui::px(8))
          .child(ui::div()
                     .w_full()
                     .aspect_ratio(1)
                     .rounded(ui::rems(0.5f))
                     .bg(t.neutral_200)
                     .flex_row()
                     .center()
                     .child(kelvane::progress::ProgressCircular(ui::ElementId("library-importing"))
                                .mode(kelvane::progress::Mode::Indeterminate)
                                .size(0.6f)))
          .child(ui::div()
                     .flex_col()
                     .w_full()
                     .min_w(ui::px(0))
                     .child(ui::div()
                                .h(ui::px(20))
                                .truncate()
                                .text_color(t.on_surface)
                                .child(ui::text(tr("library.importing.title"))))
                     .child(ui::div()
                                .h(ui::px(16))
                                .truncate()
                                .text_size(ui::px(12))
                                .text_color(t.on_surface_variant)
                                .child(ui::text(tr("library.importing.hint"))))));
}

// Runs `f` on the page when it still exists.
template <class F> auto on_page(ui::WeakEntity<LibraryPage> page, F f) {
  return [page = std::move(page), f = std::move(f)](auto&&... args) {
    if (auto p = page.upgrade()) {
      p->update(std::get<sizeof...(args) - 1>(std::forward_as_tuple(args...)),
                [&](LibraryPage& lp, LibraryPage::Cx& cx) { f(lp, cx, args...); });
    }
  };
}


// The page's frame: the element every state fills, with the dialogs drawn over it first.
ui::Div page_frame(const std::vector<ui::AnyView>& dialogs, const ThemeColors& t) {
  ui::Div page = std::move(ui::div()
                               .id(ui::ElementId("library-page"))
                               .size_full()
                               .flex_col()
                               .overflow_hidden()
                               .text_color(t.on_surface));
  for (const ui::AnyView& view : dialogs)
    page.child(view);
  return page;
}

// The library could not be opened: the message of its failure, with the buttons that
// recover from it.
ui::Div error_state(const LibraryPage& p, const ui::WeakEntity<LibraryPage>& self, ui::App& app) {
  const char* title = "library.open_error.unavailable.title";
  const char* hint = "library.open_error.unavailable.hint";
  bool legacy = false;
  bool retry = p.has_library();
  if (p.has_library()) {
    const OpenErrorKind kind =
        p.open_state().error ? p.open_state().error->kind() : OpenErrorKind::Other;
    switch (kind) {
    case OpenErrorKind::TooNew:
      title = "library.open_error.too_new.title";
      hint = "library.open_error.too_new.hint";
      // Only a newer program opens it: trying again cannot succeed.
      retry = false;
      break;
    case OpenErrorKind::LegacyFailed:
      title = "library.open_error.legacy_failed.title";
      hint = "library.open_error.legacy_failed.hint";
      legacy = true;
      break;
    case OpenErrorKind::NotALibrary:
    case OpenErrorKind::Other:
      title = "library.open_error.other.title";
      hint = "library.open_error.other.hint";
      break;
    }
  }
  // A failed conversion can be tried again or started afresh; a file that could not be
  // read can be tried again, since it may be readable by then (a busy or unmounted disk),
  // and the page has no other way out short of a restart.
  if (!retry)
    return message_state("tembro/album.svg", i18n::t(title), i18n::t(hint), kPageMessage, app);
  ui::Div buttons =
      std::move(ui::div()
                    .flex_row()
                    .gap(ui::rems(0.75f))
                    .p_t(ui::rems(0.75f))
                    .child(kelvane::button::Button(ui::ElementId("library-retry-open"),
                                                   tr("library.open_error.legacy_failed.retry"))
                               .kind(kelvane::button::ButtonKind::Filled)
                               .loading(p.reopening())
                               .on_click(on_page(self, [](LibraryPage& lp, LibraryPage::Cx& pcx,
                                                          auto&&...) { lp.retry_open(pcx); }))));
  if (legacy) {
    buttons.child(kelvane::button::Button(ui::ElementId("library-start-fresh"),
                                          tr("library.open_error.legacy_failed.start_fresh"))
                      .kind(kelvane::button::ButtonKind::Outlined)
                      .on_click(on_page(self, [](LibraryPage& lp, LibraryPage::Cx& pcx,
                                                 auto&&...) { lp.start_fresh(pcx); })));
  }
  return message_state("tembro/album.svg", i18n::t(title), i18n::t(hint), kPageMessage, app,
                       ui::into_any_element(std::move(buttons)));
}

ui::AnyElement loading_indicator() {
  return ui::into_any_element(ui::div().flex_1().flex_row().center().child(
      kelvane::progress::ProgressCircular(ui::ElementId("library-loading"))
          .mode(kelvane::progress::Mode::Indeterminate)
          .size(0.8f)));
}

// What an empty list says: no playlists, no folders or no albums.
ui::AnyElement empty_message(bool playlists_page, std::uint8_t tab, ui::App& app) {
  if (playlists_page) {
    return ui::into_any_element(
        message_state("tembro/album.svg", i18n::t("library.empty.playlists.title"),
                      i18n::t("library.empty.playlists.hint"), kPageMessage, app));
  }
  if (tab == 1) {
    return ui::into_any_element(
        message_state("tembro/folder.svg", i18n::t("library.empty.folders.title"),
                      i18n::t("library.empty.folders.hint"), kPageMessage, app));
  }
  return ui::into_any_element(message_state("tembro/album.svg",
                                            i18n::t("library.empty.albums.title"),
                                            i18n::t("library.empty.albums.hint"), kPageMessage,
                                            app));
}

// The action banners: create a playlist on Playlists; import and rescan on My Music.
ui::Div banner_row(const LibraryPage& p, const ui::WeakEntity<LibraryPage>& self,
                   const ThemeColors& t, ui::Window& window, ui::App& app) {
  // One row that does not wrap: in a narrow page the banners shrink and their texts end
  // in an ellipsis, rather than a second row taking the grid's height.
  ui::Div banners = std::move(ui::div()
                                  .flex_none()
                                  .flex_row()
                                  .gap(ui::rems(0.75f))
                                  .p_r(ui::px(24))
                                  .p_l(ui::px(24))
                                  .p_b(ui::rems(0.75f)));
  auto emit_on_click = [self](LibraryPageEvent event) {
    return [self, event](const ui::ClickEvent&, ui::Window&, ui::App& a) {
      if (auto page = self.upgrade())
        page->update(a, [&](LibraryPage& lp, LibraryPage::Cx& pcx) { lp.emit_event(event, pcx); });
    };
  };
  if (in_playlists(p.route())) {
    banners.child(banner_card("banner-create-playlist", "tembro/album.svg",
                              i18n::t("library.action.create_playlist.title"),
                              i18n::t("library.action.create_playlist.hint"), t,
                              emit_on_click(LibraryPageEvent{LibraryPageEvent::CreatePlaylist{}}),
                              window, app));
    return banners;
  }
  banners.child(banner_card("banner-import", "tembro/folder.svg",
                            i18n::t("library.action.import.title"),
                            i18n::t("library.action.import.hint"), t,
                            emit_on_click(LibraryPageEvent{LibraryPageEvent::Import{}}), window,
                            app));
  const bool running = p.rescan_running();
  auto rescan = emit_on_click(LibraryPageEvent{LibraryPageEvent::Rescan{}});
  banners.child(banner_card(
      "banner-rescan", "tembro/loop.svg", i18n::t("library.action.rescan.title"),
      i18n::t(running ? "library.action.rescan.running" : "library.action.rescan.hint"), t,
      [running, rescan](const ui::ClickEvent& e, ui::Window& w, ui::App& a) {
        // A click while the rescan runs is ignored; the hint says why.
        if (!running) rescan(e, w, a);
      },
      window, app));
  return banners;
}

// My Music's Albums and Folders tabs.
ui::Div tab_strip(std::uint8_t tab, const ui::WeakEntity<LibraryPage>& self) {
  return std::move(
      ui::div()
          .flex_none()
          .p_x(ui::px(24))
          .child(kelvane::tabs::Tabs(ui::ElementId("library-tabs"))
                     .items({kelvane::tabs::TabItem{tr("library.tab.albums")},
                             kelvane::tabs::TabItem{tr("library.tab.folders")}})
                     .selected(tab & 1)
                     .font_weight(400)
                     .style(ui::style().w_full())
                     .on_change(on_page(self, [](LibraryPage& p, LibraryPage::Cx& pcx,
                                                 std::size_t i,
                                                 auto&&...) { p.on_tab_change(i, pcx); }))));
}

} // namespace

ui::AnyElement LibraryPage::render_song_list(ui::Window& window, Cx& cx) {
  const SongListKey key = *route_.category_key();
  if (song_list_) {
    song_list_->update(cx.app(), [&](song_list::SongList& s, song_list::SongList::Cx& scx) {
      s.set_key(key, scx);
    });
  } else {
    song_list_ = song_list::SongList::create(
        song_list::SongListSetup{library_, key, covers_dir_, image_cache_}, cx.app());
    song_list_subscription_ = cx.subscribe<song_list::CategoryGone>(
        *song_list_, [](LibraryPage& p, ui::Entity<song_list::SongList>,
                        const song_list::CategoryGone& gone, Cx& pcx) {
          p.emit_event(LibraryPageEvent{LibraryPageEvent::CategoryGone{gone.key}}, pcx);
        });
  }
  if (std::exchange(focus_song_list_, false)) window.focus(song_list_->read(cx.app()).focus());
  // A view kept apart from the page: a wheel over the rows renders and walks the list
  // alone, and the page around it is taken over.
  return ui::into_any_element(ui::AnyView(*song_list_).cached(ui::style().size_full()));
}

namespace {

// The grid's own cached view. It builds what the page gives it, reading the page as it
// builds, so that whatever renders the page again renders the grid too.
struct GridIsland {
  ui::Fn<ui::AnyElement(ui::Window&, ui::App&)> build;
  ui::AnyElement render(ui::Window& window, ui::Context<GridIsland>& cx) {
    return build ? build(window, cx.app()) : ui::into_any_element(ui::div());
  }
};

} // namespace

ui::AnyElement LibraryPage::render_grid(ui::Div& page, ui::Window& window, Cx& cx) {
  const ui::WeakEntity<LibraryPage> self = cx.weak_entity();
  const CategoryList list = current_list();
  const std::size_t extra = extra_items();
  // The cards' menu slots are kept here, so that the menu key on the focused grid
  // opens the selected card's menu at that card.
  ui::Entity<CardMenuSlots> menus = window.use_keyed_state<CardMenuSlots>(
      ui::ElementId("library-card-menus"), cx.app(),
      [](ui::Context<CardMenuSlots>&) { return CardMenuSlots{}; });
  auto build = [self, menus](ui::Window& gw, ui::App& app) -> ui::AnyElement {
    std::optional<ui::Entity<LibraryPage>> owner = self.upgrade();
    if (!owner) return ui::into_any_element(ui::div());
    return owner->update(app, [&](LibraryPage& lp, Cx&) -> ui::AnyElement {
      const CategoryList rows = lp.current_list();
      const std::size_t lead = lp.extra_items();
      auto emit_with = [self](auto make) {
        return std::make_shared<ui::Fn<void(SongListKey, ui::Window&, ui::App&)>>(
            [self, make](SongListKey key, ui::Window&, ui::App& app) {
              if (auto p = self.upgrade())
                p->update(app, [&](LibraryPage& lp, Cx& pcx) { lp.emit_event(make(key), pcx); });
            });
      };
      category_card::CardCallback on_open =
          emit_with([](SongListKey k) { return LibraryPageEvent{LibraryPageEvent::Open{k}}; });
      category_card::CardCallback on_play =
          emit_with([](SongListKey k) { return LibraryPageEvent{LibraryPageEvent::Play{k}}; });
      category_card::CardCallback on_delete =
          emit_with([](SongListKey k) { return LibraryPageEvent{LibraryPageEvent::Delete{k}}; });
      auto render_item = [rows, lead, covers = lp.covers_dir_, cache = *lp.image_cache_, on_open,
                          on_play, on_delete,
                          menus](std::size_t index, ui::Window& w, ui::App& app) -> ui::AnyElement {
        const ThemeColors& colours = kelvane::theme::Theme::global(app).colors;
        if (index < lead) return ui::into_any_element(importing_card(colours));
        const CategoryRow& row = (*rows)[index - lead];
        category_card::CategoryCard card{row, covers, cache, on_open, on_play, on_delete};
        card.menu_slot = menus.update(app, [&](CardMenuSlots& m, ui::Context<CardMenuSlots>&) {
          return m.slot(SongListKey{row.kind, row.id});
        });
        return ui::into_any_element(std::move(card).render(w, app));
      };
      // The cards' rows keep what they built while the list, the importing card and the
      // covers' folder stay. A changed list is a new one, made while the rows still hold
      // the old one they were built from: its address names it.
      const std::uint64_t items_key =
          (reinterpret_cast<std::uintptr_t>(rows.get()) * 31 + lead) * 31 +
          (lp.covers_dir_ ? std::filesystem::hash_value(*lp.covers_dir_) + 1 : 0);
      return ui::into_any_element(
          kelvane::virtual_grid::VirtualGrid(ui::ElementId("library-grid"), lp.item_count(),
                                             std::move(render_item))
              .items_key(items_key)
              .selected(lp.grid_selection_)
              .handle(lp.grid_state_)
              .track_focus(*lp.grid_focus_)
              .min_item_width(min_item_width(gw.viewport_size().width))
              .aspect_ratio(1.0f)
              .extra_height(82)
              .gap(24)
              // The cards stand 24 px in from the page's edges; 3 px of it lie outside
              // the grid (its view's box has them as margins), so that its focus ring is
              // not cut by the page's edge.
              .padding_x(24 - kRingRoom)
              .cell_padding(0)
              .on_select(on_page(self, [](LibraryPage& p, Cx& pcx, std::size_t i,
                                          auto&&...) { p.on_grid_select(i, pcx); }))
              .on_activate(on_page(self, [](LibraryPage& p, Cx& pcx, std::size_t i,
                                            auto&&...) { p.on_grid_activate(i, pcx); }))
              .size_full());
    });
  };
  if (!grid_island_)
    grid_island_ = ui::AnyView(cx.app().new_entity<GridIsland>([](ui::Context<GridIsland>&) {
      return GridIsland{};
    }));
  grid_island_->downcast<GridIsland>()->update(
      cx.app(), [&](GridIsland& g, ui::Context<GridIsland>&) { g.build = std::move(build); });
  // Enter is the grid's own key; Space on the focused grid opens the selected card too,
  // as a click on it does.
  page.on_key_down(
      [self, focus = *grid_focus_](const ui::KeyDownEvent& e, ui::Window& w, ui::App& app) {
        if (!is_plain_space(e) || !focus.is_focused(w)) return;
        auto p = self.upgrade();
        if (!p) return;
        const std::optional<std::size_t> selected = p->read(app).grid_selection();
        if (!selected) return;
        app.stop_propagation();
        p->update(app, [&](LibraryPage& lp, Cx& pcx) { lp.on_grid_activate(*selected, pcx); });
      });
  // The menu key on the page opens the selected card's menu.
  page.on_action<kelvane::actions::kelvane_menu::OpenContextMenu>(
      [self, list, extra, menus](const kelvane::actions::kelvane_menu::OpenContextMenu&,
                                 ui::Window& w, ui::App& app) {
        auto p = self.upgrade();
        if (!p) return;
        const std::optional<std::size_t> selected = p->read(app).grid_selection();
        if (!selected || *selected < extra || *selected - extra >= list->size()) return;
        const CategoryRow& row = (*list)[*selected - extra];
        const SongListKey key{row.kind, row.id};
        const kelvane::menu::ContextState::Slot slot = menus.update(
            app, [&](CardMenuSlots& m, ui::Context<CardMenuSlots>&) { return m.slot(key); });
        kelvane::menu::menu_key_handler(
            slot, kelvane::menu::make_menu_builder(
                      [key](kelvane::menu::Menu menu, ui::Window& mw, ui::App& ma) {
                        return card_menu::menu_items(key, std::move(menu), mw, ma);
                      }))(kelvane::actions::kelvane_menu::OpenContextMenu{}, w, app);
      });
  return ui::into_any_element(ui::AnyView(*grid_island_)
                                  .cached(ui::style().flex_1().min_h(ui::px(0)).m_x(ui::px(kRingRoom))));
}

// The dialogs over everything; then a category's song list, the library's failure, or
// the title, the banners, the tabs and the content (loading, an empty list's message or
// the grid).
ui::AnyElement LibraryPage::render(ui::Window& window, Cx& cx) {
  const ThemeColors& t = kelvane::theme::Theme::global(cx.app()).colors;
  ui::Div page = page_frame(dialogs_to_draw(), t);
  if (route_.is_category())
    return ui::into_any_element(std::move(page).child(render_song_list(window, cx)));

  const ui::WeakEntity<LibraryPage> self = cx.weak_entity();
  if (!library_ || open_state_.kind == actor::OpenState::Kind::Failed) {
    return ui::into_any_element(std::move(page)
                                    .child(page_title(route_, t))
                                    .child(error_state(*this, self, cx.app())));
  }

  // The content, built first and placed last.
  const bool playlists_page = in_playlists(route_);
  ui::AnyElement content = !loaded()           ? loading_indicator()
                           : item_count() == 0 ? empty_message(playlists_page, tab_, cx.app())
                                               : render_grid(page, window, cx);
  page.child(page_title(route_, t)).child(banner_row(*this, self, t, window, cx.app()));
  if (!playlists_page) page.child(tab_strip(tab_, self));
  // The grid layout parts the header from the content with a line of the page colour.
  if (layout_is_grid(cx.app()))
    page.child(std::move(page_background(cx.app()).id("library-grid-strip").w_full().h(ui::px(1))));
  page.child(ui::div().flex_none().h(ui::px(12)));
  return ui::into_any_element(std::move(page).child(std::move(content)));
}

} // namespace tembro::views::library_page
