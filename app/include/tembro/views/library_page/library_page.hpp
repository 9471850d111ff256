// The library page: My Music (the album and folder grids), Playlists (the playlist
// grid), and the page of one album, folder or playlist (its song list).
//
// The page follows the library's open state and change events, reads the category lists
// in foreground tasks (a newer read cancels the older one, and the lists on screen stay
// until the new ones land), offers a way out when the library cannot be opened, and
// draws the dialogs of the library controller over itself. Creating the page also
// creates the library controller, installs the library globals and wires the page to
// the controller. It owns no thread; everything runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <kelvane/list/handles.hpp>
#include <kelvane/list/image_cache.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/route/route.hpp>
#include <tembro/views/card_menu/card_menu.hpp>
#include <tembro/views/library_page/page_event.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/store/categories.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

namespace tembro::views::song_list {
class SongList;
}

namespace tembro::views::library_page {

using tembro_library::store::CategoryRow;
using tembro_library::store::SongListKey;
using CategoryList = std::shared_ptr<const std::vector<CategoryRow>>;

// Album and folder pages belong to My Music, playlist pages to Playlists.
bool in_playlists(const route::Route& route);

struct LibraryPageSetup {
  // None when the library could not be started.
  std::optional<tembro_library::actor::Library> library;
  std::optional<std::filesystem::path> covers_dir;
  std::shared_ptr<library_ctl::PathPicker> picker;
  // The Shell's current route when the page is made.
  route::Route route = route::Route::my_music();
  // The controller's own setup beyond the three above (tests replace the watcher).
  library_ctl::LibraryCtlSetup ctl;
};

class LibraryPage {
 public:
  using Cx = ui::Context<LibraryPage>;

  // Creates the page and the library controller in `window`, installs LibraryGlobal (with
  // a library) and LibraryCtlHandle, and connects the page's events and the controller's
  // notices (shown as toasts in `window`).
  static ui::Entity<LibraryPage> create(LibraryPageSetup setup, ui::Window& window, ui::App& app);

  // ---- State the render reads
  const route::Route& route() const { return route_; }
  const tembro_library::actor::OpenState& open_state() const { return open_state_; }
  bool has_library() const { return library_.has_value(); }
  // The list the grid shows has landed (or there is nothing to read).
  bool loaded() const;
  std::uint8_t tab() const { return tab_; }
  bool importing() const { return importing_; }
  bool rescan_running() const { return rescan_running_; }
  bool reopening() const { return reopening_; }
  std::optional<std::size_t> grid_selection() const { return grid_selection_; }
  const ui::FocusHandle& grid_focus() const { return *grid_focus_; }
  const CategoryList& albums() const { return lists_[list_index(ListKind::Albums)]; }
  const CategoryList& folders() const { return lists_[list_index(ListKind::Folders)]; }
  const CategoryList& playlists() const { return lists_[list_index(ListKind::Playlists)]; }
  const std::optional<ui::Entity<song_list::SongList>>& song_list() const { return song_list_; }
  const ui::Entity<library_ctl::LibraryCtl>& controller() const { return *ctl_; }
  const std::optional<ui::Entity<card_menu::ConfirmDelete>>& confirm_delete() const {
    return confirm_delete_;
  }
  // The list the grid shows, and how many leading cells (the importing card) come first.
  const CategoryList& current_list() const;
  std::size_t extra_items() const;
  std::size_t item_count() const { return current_list()->size() + extra_items(); }

  // ---- Updates
  void refresh_open_state();
  void load(Cx& cx);
  void on_library_event(const tembro_library::actor::LibraryEvent& event, Cx& cx);
  // The Shell's Navigated handler.
  void set_route(route::Route route, Cx& cx);
  void set_activity(bool importing, bool rescanning, Cx& cx);
  // After a controller operation: the lists, and the songs of an open song list.
  void refresh(Cx& cx);
  // The dialogs the controller shows on the page. Each entity is drawn once.
  void install_card_dialogs(std::vector<ui::AnyView> views, Cx& cx);
  void add_dialog_view(ui::AnyView view, Cx& cx);
  void set_controller_dialog(std::optional<ui::AnyView> view, Cx& cx);
  void emit_event(LibraryPageEvent event, Cx& cx) { cx.emit(std::move(event)); }

  // ---- Handlers
  void retry_open(Cx& cx) { reopen(tembro_library::actor::ReopenMode::Retry, cx); }
  void start_fresh(Cx& cx) { reopen(tembro_library::actor::ReopenMode::StartFresh, cx); }
  void
  on_reopened(const tembro_library::LibraryResult<tembro_library::db::migrate::OpenOutcome>& result,
              Cx& cx);
  void on_grid_select(std::size_t index, Cx& cx);
  void on_grid_activate(std::size_t index, Cx& cx);
  void on_tab_change(std::size_t index, Cx& cx);

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  LibraryPage() = default;
  void start(Cx& cx);
  void reopen(tembro_library::actor::ReopenMode mode, Cx& cx);
  // The page's three lists; the index of each in lists_ and lists_loaded_.
  enum class ListKind : std::uint8_t { Albums, Folders, Playlists };
  static constexpr std::size_t kListKinds = 3;
  static constexpr std::size_t list_index(ListKind kind) { return static_cast<std::size_t>(kind); }
  ListKind shown_list() const;
  void land_list(ListKind kind, tembro_library::LibraryResult<std::vector<CategoryRow>> rows,
                 Cx& cx);
  void mark_all_loaded();
  void clear_selection_past_end();
  ui::AnyElement render_song_list(ui::Window& window, Cx& cx);
  // The grid of the current list, in a cached view of its own (a wheel over it renders
  // and walks that view alone); the page gets its Space key and menu key.
  ui::AnyElement render_grid(ui::Div& page, ui::Window& window, Cx& cx);
  std::vector<ui::AnyView> dialogs_to_draw() const;

  std::optional<tembro_library::actor::Library> library_;
  route::Route route_ = route::Route::my_music();
  tembro_library::actor::OpenState open_state_ = tembro_library::actor::OpenState::closed();
  // By ListKind. Each list has landed once; it stays on screen until a newer read lands.
  std::array<CategoryList, kListKinds> lists_ = {
      std::make_shared<const std::vector<CategoryRow>>(),
      std::make_shared<const std::vector<CategoryRow>>(),
      std::make_shared<const std::vector<CategoryRow>>()};
  std::array<bool, kListKinds> lists_loaded_{};
  std::uint8_t tab_ = 0;
  std::optional<std::size_t> grid_selection_;
  std::optional<ui::FocusHandle> grid_focus_;
  kelvane::virtual_grid::GridHandle grid_state_;
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> image_cache_;
  std::optional<std::filesystem::path> covers_dir_;
  std::optional<ui::AnyView> grid_island_; // the grid's own view
  std::optional<ui::Entity<song_list::SongList>> song_list_;
  ui::Subscription song_list_subscription_;
  std::vector<ui::AnyView> hosted_views_;
  std::optional<ui::AnyView> dialog_;
  bool importing_ = false;
  bool rescan_running_ = false;
  bool reopening_ = false;
  bool focus_song_list_ = false;
  ui::Task<void> load_task_;
  ui::Task<void> events_task_;
  std::optional<ui::Entity<library_ctl::LibraryCtl>> ctl_;
  std::optional<ui::Entity<card_menu::ConfirmDelete>> confirm_delete_;
  std::vector<ui::Subscription> subscriptions_;
};

// The cover cache holds this many decoded pictures: about two screens of a large grid.
inline constexpr std::size_t kImageCacheCapacity = 96;

// The grid's narrowest cell for a window `width` px wide: seven cells with 24 px gaps
// beside the 56 px side rail and the page's padding, never below 128 px.
float min_item_width(float width);

} // namespace tembro::views::library_page
