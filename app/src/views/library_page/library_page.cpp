// The library page's state: creation and wiring, the category reads, the library's
// events, route changes, the controller's flags and dialogs, and the page's handlers.
#include <tembro/views/library_page/library_page.hpp>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <kelvane/toast/queue.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/views/dialogs/openers.hpp>
#include <tembro/views/song_list/song_list.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/indexer/index_outcome.hpp>

namespace tembro::views::library_page {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using library_ctl::LibraryCtl;
using tembro_library::LibraryError;
using tembro_library::LibraryErrorKind;
using tembro_library::LibraryResult;

namespace {

constexpr const char* kLogTarget = "tembro::views::library_page";

// A reply that never came means the library is closed.
template <class T> LibraryResult<T> library_result(std::optional<LibraryResult<T>> reply) {
  if (!reply) return tl::unexpected(LibraryError::closed());
  return std::move(*reply);
}

// The page families: a change of family resets the tab and the selection.
route::Section family(const route::Route& route) {
  return route.section();
}

kelvane::toast::ToastKind toast_kind(library_ctl::NoticeKind kind) {
  switch (kind) {
  case library_ctl::kSuccess:
    return kelvane::toast::ToastKind::Success;
  case library_ctl::kWarning:
    return kelvane::toast::ToastKind::Warning;
  case library_ctl::kFailure:
    return kelvane::toast::ToastKind::Error;
  default:
    return kelvane::toast::ToastKind::Info;
  }
}

} // namespace

bool in_playlists(const route::Route& route) {
  return route.section() == route::Section::Playlists;
}

float min_item_width(float width) {
  return std::max((std::max(width - 56.0f - 48.0f, 0.0f) + 24.0f) / 7.0f - 24.0f + 0.5f, 128.0f);
}

ui::Entity<LibraryPage> LibraryPage::create(LibraryPageSetup setup, ui::Window& window,
                                            ui::App& app) {
  if (setup.library) state::LibraryGlobal::install(app, *setup.library);

  library_ctl::LibraryCtlSetup ctl_setup = std::move(setup.ctl);
  ctl_setup.library = setup.library;
  ctl_setup.covers_dir = setup.covers_dir;
  ctl_setup.picker = setup.picker;

  ui::Entity<LibraryPage> page = app.new_entity<LibraryPage>([&](Cx& cx) {
    LibraryPage p;
    p.library_ = std::move(setup.library);
    p.route_ = setup.route;
    p.open_state_ = p.library_ ? p.library_->status() : actor::OpenState::closed();
    p.covers_dir_ = std::move(setup.covers_dir);
    // The grid is one tab stop: the arrows move its selection, Enter opens the card.
    p.grid_focus_.emplace(cx.app().focus_handle());
    p.grid_focus_->tab_stop(true);
    p.image_cache_.emplace(
        kelvane::virtual_grid::LruImageCache::create(kImageCacheCapacity, cx.app()));
    p.focus_song_list_ = p.route_.is_category();
    return p;
  });
  // The page's reads are queued before the controller starts its background work (the tag
  // backfill counts the whole library on the same reader): the first frame waits for none of it.
  page.update(app, [](LibraryPage& p, Cx& cx) { p.start(cx); });

  ui::Entity<LibraryCtl> ctl = LibraryCtl::create(app, std::move(ctl_setup));
  library_ctl::LibraryCtlHandle::install(app, ctl.downgrade());

  // The confirmation opens in the page's window, with the name the controller read.
  ui::Entity<card_menu::ConfirmDelete> confirm =
      card_menu::ConfirmDelete::create(ctl.downgrade(), app);
  const ui::AnyWindowHandle window_handle = window.handle();
  ctl.update(app, [&](LibraryCtl& c, LibraryCtl::Cx&) {
    c.set_confirm_removal([weak = confirm.downgrade(),
                           window_handle](SongListKey key, std::string name, ui::App& a) {
      std::optional<ui::Entity<card_menu::ConfirmDelete>> dialog = weak.upgrade();
      if (!dialog) return;
      (void)window_handle.update(a, [&](ui::Window& w, ui::App& a2) {
        dialog->update(a2,
                       [&](card_menu::ConfirmDelete& d, ui::Context<card_menu::ConfirmDelete>& cx) {
                         d.open(card_menu::DeleteTarget{key, std::move(name)}, w, cx);
                       });
      });
    });
  });

  // The playlist dialog and the confirmation are the page's own; the controller's other
  // dialogs reach the page through the host.
  ui::AnyView playlist = dialogs::new_playlist_dialog(ctl.downgrade(), window, app);
  const ui::WeakEntity<LibraryPage> weak_page = page.downgrade();
  library_ctl::DialogHost host;
  host.add_dialog_view = [weak_page](ui::AnyView view, ui::App& a) {
    if (auto p = weak_page.upgrade())
      p->update(a, [&](LibraryPage& lp, Cx& cx) { lp.add_dialog_view(view, cx); });
  };
  host.set_controller_dialog = [weak_page](std::optional<ui::AnyView> view, ui::App& a) {
    if (auto p = weak_page.upgrade())
      p->update(a, [&](LibraryPage& lp, Cx& cx) { lp.set_controller_dialog(view, cx); });
  };
  host.reload = [weak_page](ui::App& a) {
    if (auto p = weak_page.upgrade()) p->update(a, [](LibraryPage& lp, Cx& cx) { lp.refresh(cx); });
  };
  ctl.update(app, [&](LibraryCtl& c, LibraryCtl::Cx& ccx) {
    dialogs::set_playlist_dialog(c, playlist);
    dialogs::set_dialog_host(c, std::move(host), ccx);
  });

  page.update(app, [&](LibraryPage& p, Cx& cx) {
    p.ctl_ = ctl;
    p.confirm_delete_ = confirm;
    p.install_card_dialogs({playlist, ui::AnyView(confirm)}, cx);
    // The page follows the Shell's route.
    if (std::optional<ui::Entity<shell::Shell>> shell = shell::ShellHandle::try_get(cx.app())) {
      p.subscriptions_.push_back(
          cx.subscribe<shell::ShellEvent>(*shell, [](LibraryPage& page, ui::Entity<shell::Shell>,
                                                     const shell::ShellEvent& event, Cx& pcx) {
            if (const auto* navigated = std::get_if<shell::ShellEvent::Navigated>(&event.value))
              page.set_route(navigated->route, pcx);
          }));
    }
    // Every page event goes to the controller, which acts on the ones it owns; opening a
    // category navigates to its page, and the page of a removed category is left.
    p.subscriptions_.push_back(cx.subscribe<LibraryPageEvent>(
        cx.entity(), [weak = ctl.downgrade()](LibraryPage&, ui::Entity<LibraryPage>,
                                              const LibraryPageEvent& event, Cx& pcx) {
          if (const auto* open = std::get_if<LibraryPageEvent::Open>(&event.value))
            shell::navigate(pcx.app(), route::Route::category(open->key.kind, open->key.id));
          if (auto c = weak.upgrade()) {
            c->update(pcx.app(), [&](LibraryCtl& ctl, LibraryCtl::Cx& ccx) {
              dispatch_to_controller(event, ctl, ccx);
            });
          }
          if (const auto* gone = std::get_if<LibraryPageEvent::CategoryGone>(&event.value)) {
            if (shell::ShellHandle::try_get(pcx.app()) &&
                shell::current(pcx.app()) == route::Route::category(gone->key.kind, gone->key.id))
              shell::go_back(pcx.app());
          }
        }));
    // The controller's busy state is pushed to the page whenever the controller changes.
    p.subscriptions_.push_back(
        cx.observe(ctl, [](LibraryPage& page, ui::Entity<LibraryCtl> c, Cx& pcx) {
          const LibraryCtl& ctl = c.read(pcx.app());
          page.set_activity(ctl.importing(), ctl.rescanning(), pcx);
        }));
    // Notices become toasts in the page's window, once the controller's update is over.
    p.subscriptions_.push_back(cx.subscribe<library_ctl::Notice>(
        ctl, [window_handle](LibraryPage&, ui::Entity<LibraryCtl>,
                             const library_ctl::Notice& notice, Cx& pcx) {
          pcx.app().defer([window_handle, notice](ui::App& a) {
            auto shown = window_handle.update(a, [&](ui::Window& w, ui::App& a2) {
              kelvane::toast::Toast toast;
              toast.message = ui::SharedString(notice.message);
              toast.kind = toast_kind(notice.kind);
              kelvane::toast::push_toast(w, a2, std::move(toast));
            });
            if (!shown)
              TEMBRO_LOG_WARN(library_ctl::kLogTarget, "library ctl: no window: {}",
                              notice.message);
          });
        }));
  });
  return page;
}

void LibraryPage::start(Cx& cx) {
  if (library_) {
    events_task_ =
        cx.spawn([events = library_->subscribe()](ui::WeakEntity<LibraryPage> self,
                                                  ui::AsyncApp acx) mutable -> ui::Task<void> {
          while (auto event = co_await ui::next(events)) {
            UI_CO_TRY(
                acx.update(self, [&](LibraryPage& p, Cx& cx) { p.on_library_event(*event, cx); }));
          }
        });
  }
  load(cx);
}

void LibraryPage::refresh_open_state() {
  if (library_) open_state_ = library_->status();
}

void LibraryPage::load(Cx& cx) {
  if (open_state_.kind == actor::OpenState::Kind::Failed) {
    mark_all_loaded();
    cx.notify();
    return;
  }
  if (!library_) {
    mark_all_loaded();
    return;
  }
  // The three reads are queued together, the list on screen first, so that nothing
  // queued on the reader meanwhile (the tag backfill's count) comes between them; each
  // list lands as soon as its own read answers.
  using Reply = actor::Reply<std::vector<CategoryRow>>;
  auto queue = [&library = *library_](ListKind kind) -> Reply {
    switch (kind) {
    case ListKind::Albums:
      return library.albums();
    case ListKind::Folders:
      return library.folders();
    case ListKind::Playlists:
      break;
    }
    return library.playlists();
  };
  const ListKind first = shown_list();
  std::vector<std::pair<ListKind, Reply>> reads;
  reads.emplace_back(first, queue(first));
  for (const ListKind kind : {ListKind::Albums, ListKind::Folders, ListKind::Playlists}) {
    if (kind != first) reads.emplace_back(kind, queue(kind));
  }
  // Storing the task drops, and so cancels, a read still in flight: only the newest lands.
  load_task_ = cx.spawn([reads = std::move(reads)](ui::WeakEntity<LibraryPage> self,
                                                   ui::AsyncApp acx) mutable -> ui::Task<void> {
    // The reader answers in the order of the queue.
    for (auto& [kind, reply] : reads) {
      LibraryResult<std::vector<CategoryRow>> rows =
          library_result(co_await ui::recv(std::move(reply)));
      // After a failure the other reads would only tell the same.
      const bool failed = !rows;
      UI_CO_TRY(acx.update(self, [&, kind = kind](LibraryPage& p, Cx& cx) {
        p.land_list(kind, std::move(rows), cx);
      }));
      if (failed) co_return;
    }
  });
}

bool LibraryPage::loaded() const {
  return lists_loaded_[list_index(shown_list())];
}

LibraryPage::ListKind LibraryPage::shown_list() const {
  if (in_playlists(route_)) return ListKind::Playlists;
  return tab_ == 1 ? ListKind::Folders : ListKind::Albums;
}

void LibraryPage::mark_all_loaded() {
  lists_loaded_.fill(true);
}

void LibraryPage::land_list(ListKind kind, LibraryResult<std::vector<CategoryRow>> rows, Cx& cx) {
  if (rows) {
    lists_[list_index(kind)] = std::make_shared<const std::vector<CategoryRow>>(std::move(*rows));
    lists_loaded_[list_index(kind)] = true;
  } else {
    const LibraryError& error = rows.error();
    // Only a library that cannot be opened changes what the page shows: a passing read
    // error (a busy database, a close racing the read) must not strand the page on a
    // failure that no later event would leave.
    if (error.kind() == LibraryErrorKind::Unavailable && error.open_error() != nullptr) {
      open_state_ = actor::OpenState::failed(
          std::make_shared<const tembro_library::OpenError>(*error.open_error()));
    }
    TEMBRO_LOG_WARN(kLogTarget, "library page: cannot read categories: {}", error.full_text());
    // The lists that were on screen stay; a page still loading shows what it has.
    mark_all_loaded();
  }
  clear_selection_past_end();
  cx.notify();
}

void LibraryPage::clear_selection_past_end() {
  if (grid_selection_ && *grid_selection_ >= item_count()) grid_selection_.reset();
}

void LibraryPage::on_library_event(const actor::LibraryEvent& event, Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, actor::LibraryEvent::Ready> ||
                      std::is_same_v<E, actor::LibraryEvent::OpenFailed>) {
          refresh_open_state();
          load(cx);
          cx.notify();
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Progress>) {
          if (e.phase == tembro_library::ProgressPhase::Metadata && e.done == e.total) load(cx);
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Synced>) {
          // The watcher's batches are followed by a Changed event when they changed songs.
        } else {
          load(cx); // Changed, SongsMoved, PlaylistsChanged
        }
      },
      event.value);
}

const CategoryList& LibraryPage::current_list() const {
  return lists_[list_index(shown_list())];
}

std::size_t LibraryPage::extra_items() const {
  return importing_ && !in_playlists(route_) ? 1 : 0;
}

void LibraryPage::set_route(route::Route route, Cx& cx) {
  const route::Route old = route_;
  route_ = route;
  focus_song_list_ = route.is_category();
  if (!route.is_category() && family(route) != family(old)) {
    tab_ = 0;
    grid_selection_.reset();
  }
  cx.notify();
}

void LibraryPage::set_activity(bool importing, bool rescanning, Cx& cx) {
  if (importing != importing_) {
    importing_ = importing;
    clear_selection_past_end();
    cx.notify();
  }
  if (rescanning != rescan_running_) {
    rescan_running_ = rescanning;
    cx.notify();
  }
}

void LibraryPage::refresh(Cx& cx) {
  load(cx);
  if (song_list_)
    song_list_->update(cx.app(),
                       [](song_list::SongList& s, song_list::SongList::Cx& scx) { s.load(scx); });
}

void LibraryPage::install_card_dialogs(std::vector<ui::AnyView> views, Cx& cx) {
  // The card dialogs go first; dialogs the controller added already keep their place after them.
  for (ui::AnyView& kept : hosted_views_) {
    if (std::find(views.begin(), views.end(), kept) == views.end())
      views.push_back(std::move(kept));
  }
  hosted_views_ = std::move(views);
  cx.notify();
}

void LibraryPage::add_dialog_view(ui::AnyView view, Cx& cx) {
  // A dialog is reused by the controller: it is added once, not on every opening.
  if (std::find(hosted_views_.begin(), hosted_views_.end(), view) != hosted_views_.end()) return;
  hosted_views_.push_back(std::move(view));
  cx.notify();
}

void LibraryPage::set_controller_dialog(std::optional<ui::AnyView> view, Cx& cx) {
  dialog_ = std::move(view);
  cx.notify();
}

std::vector<ui::AnyView> LibraryPage::dialogs_to_draw() const {
  std::vector<ui::AnyView> views = hosted_views_;
  // One entity drawn twice would give two focus traps and duplicate element ids.
  if (dialog_ && std::find(views.begin(), views.end(), *dialog_) == views.end())
    views.push_back(*dialog_);
  return views;
}

void LibraryPage::reopen(actor::ReopenMode mode, Cx& cx) {
  if (reopening_ || !library_) return;
  reopening_ = true;
  cx.notify();
  cx.spawn([library = *library_, mode](ui::WeakEntity<LibraryPage> self,
                                       ui::AsyncApp acx) -> ui::Task<void> {
      auto reply = library.reopen(mode);
      LibraryResult<tembro_library::db::migrate::OpenOutcome> result =
          library_result(co_await ui::recv(std::move(reply)));
      (void)acx.update(self, [&](LibraryPage& p, Cx& cx) { p.on_reopened(result, cx); });
    }).detach();
}

void LibraryPage::on_reopened(const LibraryResult<tembro_library::db::migrate::OpenOutcome>& result,
                              Cx& cx) {
  reopening_ = false;
  if (!result) {
    TEMBRO_LOG_WARN(kLogTarget, "library page: reopening the library failed: {}",
                    result.error().full_text());
  }
  refresh_open_state();
  load(cx);
  cx.notify();
}

void LibraryPage::on_grid_select(std::size_t index, Cx& cx) {
  grid_selection_ = index;
  cx.notify();
}

void LibraryPage::on_grid_activate(std::size_t index, Cx& cx) {
  const std::size_t offset = extra_items();
  const CategoryList& list = current_list();
  if (index < offset || index - offset >= list->size()) return;
  const CategoryRow& row = (*list)[index - offset];
  emit_event(LibraryPageEvent{LibraryPageEvent::Open{SongListKey{row.kind, row.id}}}, cx);
}

void LibraryPage::on_tab_change(std::size_t index, Cx& cx) {
  tab_ = index == 1 ? 1 : 0;
  grid_selection_.reset();
  cx.notify();
}

} // namespace tembro::views::library_page
