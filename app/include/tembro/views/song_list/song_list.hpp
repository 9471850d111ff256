// The song list of one album, folder or playlist: a banner with the category's cover,
// name and play-all button over its songs. A row chosen with the pointer plays at once,
// the arrow keys only select and Enter plays.
//
// The list reads its category and then its songs in one foreground task; a newer read
// cancels the older one and a reply for a key the list no longer shows is dropped. When
// the category no longer exists the list shows nothing of it and emits CategoryGone,
// so that the Shell leaves the page. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kelvane/list/handles.hpp>
#include <kelvane/list/image_cache.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/menu/menu.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/store/categories.hpp>
#include <ui/animation.hpp>
#include <ui/clock.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

namespace tembro::player {
class Player;
}
namespace tembro::library_ctl {
class LibraryCtl;
}
namespace tembro::views::dialogs {
enum class TextDialogKind : std::uint8_t; // tembro/views/dialogs/openers.hpp
}

namespace tembro::views::song_list {
class SongList;
}

namespace tembro::views::banner {

// The song list's banner: a view over the list that keeps the collapse transition (a
// target, 1 collapsed or 0 expanded, the value it started from and when) and draws the
// list's banner content at the value of each frame. A change runs 300 ms on the
// framework's easing curve; reduced motion jumps. Main thread only.
class Banner {
 public:
  using Cx = ui::Context<Banner>;
  static constexpr ui::Duration kDuration = std::chrono::milliseconds(300);

  static ui::Entity<Banner> create(ui::WeakEntity<song_list::SongList> list, ui::App& app);

  // Heads for the collapsed (or expanded) form from the value shown at `now`; the target
  // already set changes nothing.
  void start(bool collapsed, ui::Instant now, Cx& cx);
  // The expanded form at once, without a transition.
  void reset(Cx& cx);
  // The value at `now`, and whether the transition still runs then.
  float value_at(ui::Instant now) const;
  bool running(ui::Instant now) const;

  ui::AnyElement render(ui::Window& window, Cx& cx);

 private:
  explicit Banner(ui::WeakEntity<song_list::SongList> list) : list_(std::move(list)) {}

  ui::WeakEntity<song_list::SongList> list_;
  float from_ = 0, target_ = 0;
  std::optional<ui::Instant> start_;
};

} // namespace tembro::views::banner

namespace tembro::views::song_list {

using tembro_library::store::SongListKey;

// The category of the open list no longer exists.
struct CategoryGone {
  SongListKey key;
};

// Loading: since the key was set; left for one of the others when the read lands.
// Loaded: the category and its songs are shown. Failed: the read failed (the list shows
// a message, never the error text). Gone: the category does not exist.
enum class SongListState : std::uint8_t { Loading, Loaded, Failed, Gone };

// The banner's height at rest, expanded and collapsed, as last measured.
struct BannerHeights {
  float expanded = 200;
  float collapsed = 104;
};

struct SongListSetup {
  std::optional<tembro_library::actor::Library> library;
  SongListKey key;
  std::optional<std::filesystem::path> covers_dir;
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> image_cache;
};

class SongList {
 public:
  using Cx = ui::Context<SongList>;

  static ui::Entity<SongList> create(SongListSetup setup, ui::App& app);

  const SongListKey& key() const { return key_; }
  SongListState state() const { return state_; }
  const std::optional<tembro_library::store::CategoryRow>& category() const { return category_; }
  const std::shared_ptr<const std::vector<tembro_core::Song>>& rows() const { return rows_; }
  std::optional<std::size_t> selected() const { return selected_; }
  // The row the song menu acts on: the selected row while it is within the rows, else the
  // first row; none without rows.
  std::optional<std::size_t> menu_row() const;
  const ui::FocusHandle& focus() const { return focus_; }
  bool banner_collapsed() const { return banner_collapsed_; }
  const BannerHeights& banner_heights() const { return banner_heights_; }
  // The row's file was not found on disk when the rows landed or when it was last chosen.
  bool row_missing(std::size_t row) const;

  // Shows another category: resets and reads again; the key already shown changes nothing.
  void set_key(SongListKey key, Cx& cx);
  // Reads the category and its songs again, keeping what is shown until they land.
  void load(Cx& cx);
  void on_library_event(const tembro_library::actor::LibraryEvent& event, Cx& cx);
  void select_row(std::optional<std::size_t> row, Cx& cx);
  // A pointer choice plays; a keyboard move only selects.
  void on_select(std::size_t row, bool from_keyboard, Cx& cx);
  void on_activate(std::size_t row, Cx& cx);
  // A row whose file is gone is marked missing and a toast says so; nothing is queued. The
  // file is looked at on a worker, and the answer acts once it lands.
  void play_row(std::size_t row, Cx& cx);
  // With no songs, a toast says there is nothing to play.
  void play_all(ui::Window& window, Cx& cx);
  // The banner collapses once the rows scroll past its collapsed height and expands
  // again only near the top, so a scroll that rests between the two never flickers.
  void update_banner_collapse(float scroll_offset, Cx& cx);

  ui::AnyElement render(ui::Window& window, Cx& cx);
  // The banner's content at collapse progress p (0 expanded, 1 collapsed); the banner
  // view draws it every frame.
  ui::AnyElement render_banner(float p, ui::Window& window, Cx& cx);
  // The banner's content reports its height at rest (p 0 or 1): a change of more than
  // half a pixel is stored and the list draws again after the current update.
  void measure_banner(float height, float p, Cx& cx);
  const std::optional<ui::Entity<banner::Banner>>& banner() const { return banner_; }

 private:
  SongList() = default;
  void start(Cx& cx);
  void apply_load_result(
      SongListKey key,
      tembro_library::LibraryResult<std::optional<tembro_library::store::CategoryRow>> category,
      std::optional<tembro_library::LibraryResult<std::vector<tembro_core::Song>>> songs,
      std::set<std::filesystem::path> missing, Cx& cx);
  void tell_missing(const tembro_core::Song& song, Cx& cx);
  void play_checked_row(const tembro_core::Song& song,
                        const std::shared_ptr<const std::vector<tembro_core::Song>>& rows,
                        bool gone, Cx& cx);
  void read_now_playing(Cx& cx);
  ui::AnyElement render_body(ui::Window& window, Cx& cx);
  ui::AnyElement render_rows(ui::Window& window, Cx& cx);
  // The rows themselves, drawn by a cached view of their own inside render_rows' host.
  ui::AnyElement render_list(ui::Window& window, Cx& cx);

  SongListKey key_{tembro_library::store::LibraryCategoryKind::Album, 0};
  std::optional<tembro_library::actor::Library> library_;
  SongListState state_ = SongListState::Loading;
  std::optional<tembro_library::store::CategoryRow> category_;
  std::shared_ptr<const std::vector<tembro_core::Song>> rows_ =
      std::make_shared<const std::vector<tembro_core::Song>>();
  std::optional<std::size_t> selected_;
  // Files of the rows that were not found; shared with the row builder of a frame.
  std::shared_ptr<const std::set<std::filesystem::path>> missing_ =
      std::make_shared<const std::set<std::filesystem::path>>();
  // The missing mark of each row, for the rows and marks above (null while none is
  // missing): a row drawn each frame then needs no look-up of its path in the set.
  struct MissingRows {
    std::shared_ptr<const std::vector<tembro_core::Song>> rows;
    std::shared_ptr<const std::set<std::filesystem::path>> missing;
    std::shared_ptr<const std::vector<bool>> marks;
  };
  MissingRows missing_rows_;
  const std::shared_ptr<const std::vector<bool>>& missing_marks();
  std::optional<ui::AnyWindowHandle> window_; // where the list was last drawn
  std::optional<tembro_core::queue::SongRef> current_song_;
  bool playing_ = false;
  bool banner_collapsed_ = false;
  float seen_offset_ = 0; // the rows' scroll offset at the last render
  BannerHeights banner_heights_;
  std::optional<ui::Entity<banner::Banner>> banner_; // set by create
  std::optional<ui::AnyView> rows_island_;           // the rows' view, made at the first render
  kelvane::list::VirtualListHandle list_;
  ui::FocusHandle focus_;
  std::optional<std::filesystem::path> covers_dir_;
  std::optional<ui::Entity<kelvane::virtual_grid::LruImageCache>> image_cache_;
  kelvane::menu::ContextState::Slot menu_slot_ = kelvane::menu::make_context_slot();
  ui::Task<void> load_task_;
  ui::Task<void> watch_task_;
  ui::Task<void> play_task_; // the last chosen row's file check, off the main thread
  ui::Subscription player_subscription_;
};

// The song menu for the list's menu row, appended to `menu`: add to a playlist (each
// playlist, then "new playlist" in a submenu), timeline, lyrics, metadata, save as and,
// in a playlist's list, remove from it. The menu stays as it came when the list is gone,
// has no rows, there is no library controller, or the row is a file outside the library.
kelvane::menu::Menu song_menu(const ui::WeakEntity<SongList>& list, kelvane::menu::Menu menu,
                              ui::Window& window, ui::App& app);

// The timeline or lyrics entry for the song; the entry keeps a weak handle of the
// controller, so an open menu never keeps the library alive.
kelvane::menu::MenuItem song_menu_item(ui::WeakEntity<library_ctl::LibraryCtl> ctl,
                                       tembro_core::queue::SongRef song, ui::ElementId id,
                                       ui::SharedString label, views::dialogs::TextDialogKind kind);

} // namespace tembro::views::song_list
