// The "Playing queue" column of the now-playing page.
//
// QueuePanel shows the whole play queue in one list: the songs played before (dimmed),
// the current song (the playing mark instead of its number, a highlighted title) and the
// songs still to come, numbered from 1. It keeps its own copy of the queue, read from the
// Player on every notification and replaced as a whole only when it differs; titles of
// library songs come from the Player's current record and from one background request of
// the library at a time, with "Loading…" meanwhile, and are read again when the Player
// says songs' records changed. A click plays a row; the row menu asks
// the now-playing page (by a QueueRowAction event) to open a song dialog. Rows are never
// moved or removed from here: the queue changes only through the Player. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kelvane/list/handles.hpp>
#include <kelvane/menu/context_menu.hpp>
#include <kelvane/menu/menu.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::queue_panel {

using tembro_core::queue::SongRef;

// Row height of the queue list, px.
inline constexpr float kRowHeight = 52;

// What a row shows: its texts, or nothing yet while a library song's texts load.
struct QueueRow {
  struct Texts {
    ui::SharedString title;
    ui::SharedString artist;
  };
  std::optional<Texts> texts; // none: not ready

  bool ready() const { return texts.has_value(); }
};

// What the row menu asks the page to open for a song.
enum class QueueRowCode : std::uint8_t {
  EditLyrics = 0,
  EditTimeline = 1,
  EditMetadata = 2,
  SaveAs = 3
};

struct QueueRowAction {
  SongRef song;
  QueueRowCode code;
};

// The card look of the now-playing panels: a rounded, bordered, lightly filled box; the
// grid layout keeps the box flat.
void card_style(ui::Div& root, ui::App& app);

class QueuePanel {
 public:
  using Cx = ui::Context<QueuePanel>;
  using Entries = std::shared_ptr<const std::vector<SongRef>>;
  using Rows = std::shared_ptr<const std::vector<QueueRow>>;

  // The panel, already in step with the Player, observing it from then on.
  static ui::Entity<QueuePanel> create(ui::App& app,
                                       std::optional<tembro_library::actor::Library> library,
                                       ui::Entity<player::Player> player);

  // Re-reads the Player; notifies only when the rows, the current row or the playing
  // flag changed.
  void sync_from_player(Cx& cx);
  // Plays entry `index` through the Player; an index outside the queue does nothing.
  void play_index(std::size_t index, Cx& cx);
  // The list's own selection (pointer or keys).
  void select_row(std::size_t index, Cx& cx);
  // A right press over a row: the row the menu acts on.
  void set_menu_row(std::size_t index, Cx& cx);
  // The page was shown: the current row goes to the top now, or when one becomes current.
  void reveal_current(Cx& cx);
  // The row menu's entries for the row it acts on; unchanged when there is none.
  kelvane::menu::Menu song_menu(kelvane::menu::Menu menu,
                                const ui::WeakEntity<QueuePanel>& self) const;
  // The row the menu acts on: the right-pressed row, else the selection, else the current
  // row; none when that is outside the queue.
  std::optional<std::size_t> menu_target() const;

  ui::Div render(ui::Window& window, Cx& cx);

  // ---- What the panel shows
  const std::vector<SongRef>& entries() const { return *entries_; }
  const std::vector<QueueRow>& rows() const { return *rows_; }
  std::optional<std::size_t> current_index() const { return current_index_; }
  std::optional<std::size_t> selected_row() const { return selected_row_; }
  std::optional<std::size_t> menu_row() const { return menu_row_; }
  bool playing() const { return playing_; }
  // A request for titles is on its way.
  bool loading() const { return loading_; }
  const kelvane::list::VirtualListHandle& list() const { return list_; }

 private:
  QueuePanel(std::optional<tembro_library::actor::Library> library,
             ui::Entity<player::Player> player)
      : library_(std::move(library)), player_(std::move(player)) {}

  void rebuild_rows();
  void load_songs(std::vector<std::int64_t> ids, Cx& cx);
  void land_songs(const std::vector<std::int64_t>& asked, std::vector<tembro_core::Song> songs,
                  Cx& cx);

  std::optional<std::size_t> current_index_;
  std::optional<std::size_t> selected_row_;
  std::optional<std::size_t> menu_row_;
  std::optional<tembro_library::actor::Library> library_;
  std::optional<ui::Task<void>> load_task_;
  ui::Entity<player::Player> player_;
  ui::Subscription observation_;
  Entries entries_ = std::make_shared<const std::vector<SongRef>>();
  queue_rows::SongTexts song_texts_;
  queue_rows::FileTexts file_texts_;
  // The Player's songs_revision the texts were read at.
  std::uint64_t songs_revision_ = 0;
  Rows rows_ = std::make_shared<const std::vector<QueueRow>>();
  kelvane::list::VirtualListHandle list_;
  // The rows are one tab stop: the arrows move the selection, Enter or Space plays it.
  ui::FocusHandle focus_ = ui::FocusHandle().tab_stop(true);
  kelvane::menu::ContextState::Slot menu_slot_;
  bool playing_ = false;
  bool loading_ = false;
  bool rereading_ = false; // every song's texts are asked for until an answer lands
  bool user_picked_ = false;
  bool reveal_pending_ = true;
};

} // namespace tembro::views::queue_panel
