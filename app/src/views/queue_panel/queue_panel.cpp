/*
 * Draws the play queue as one flat list, history first, then the current song, then the upcoming
 * ones, so one index names the same row everywhere. Each Player notice runs sync_from_player,
 * which refreshes entries_, fills the text caches, asks the library for texts still needed and
 * scrolls when the current index moves. Library answers return through load_songs and land_songs.
 * rows_ is rebuilt from entries_ and the caches, and the two must stay in step, because indices
 * are used on both. Clicks, keys and the menu call back into the panel with a row index, which is
 * checked against the queue before it is used.
 */
#include <tembro/views/queue_panel/queue_panel.hpp>

#include <unordered_set>

#include <fmt/format.h>
#include <kelvane/actions.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/elements/text.hpp>
#include <ui/task.hpp>

#include "views/now_playing/pieces.hpp"

namespace tembro::views::queue_panel {

namespace {

namespace pieces = now_playing::pieces;
using tembro_core::i18n::t;

// What one render hands the row builder; the builder never reads the panel itself.
struct RowContext {
  // Empty when the queue has no current song; then no row is drawn as played or highlighted.
  std::optional<std::size_t> current_index;
  // Points to a vector that is replaced whole and not edited, so a builder made by an earlier
  // render can go on reading its own rows.
  QueuePanel::Rows rows;
  // Weak, so the listeners that copy it don't keep a closed panel alive.
  ui::WeakEntity<QueuePanel> panel;
  ui::Hsla on_surface, on_surface_variant, highlight;
  bool playing = false;
};

// Compares the queue with the snapshot in playing order, without building a new vector. Where
// history ends doesn't matter: moving on from B in A, B, C to C still gives A, B, C, so only the
// current index changes and the rows stay.
bool same_queue(const tembro_core::queue::PlayQueue& queue, const std::vector<SongRef>& entries) {
  const std::size_t count = queue.history.size() + (queue.current ? 1 : 0) + queue.upcoming.size();
  // Equal counts keep entries[i++] in range through both loops below.
  if (count != entries.size()) return false;
  std::size_t i = 0;
  for (const SongRef& song : queue.history)
    if (!(song == entries[i++])) return false;
  // The current song takes a slot only when there is one; without it the upcoming songs follow the
  // history directly.
  if (queue.current && !(*queue.current == entries[i++])) return false;
  for (const SongRef& song : queue.upcoming)
    if (!(song == entries[i++])) return false;
  return true;
}

// Missing leaves out songs that have cached texts; All asks for those too, for when the cached
// texts may be stale.
enum class Wanted : std::uint8_t { Missing, All };

// The library songs of the queue whose texts are to be asked for, each once.
std::vector<std::int64_t> ids_to_read(const std::vector<SongRef>& entries,
                                      const queue_rows::SongTexts& texts, Wanted wanted) {
  std::vector<std::int64_t> ids;
  std::unordered_set<std::int64_t> seen;
  for (const SongRef& song : entries) {
    const std::optional<std::int64_t> id = song.library_id();
    // Songs without a library id are passed over, since their texts come from file_texts_ and not
    // from the library.
    if (!id || (wanted == Wanted::Missing && texts.contains(*id))) continue;
    // A song queued twice passes the insert once, so the ids keep the order in which they first
    // appear.
    if (seen.insert(*id).second) ids.push_back(*id);
  }
  return ids;
}

// Builds row i from the context alone. The listeners capture the index and not the song, so a
// click acts on whatever the panel holds at that index when it arrives; play_index and
// set_menu_row check the range for that reason.
ui::AnyElement render_row(std::size_t i, const RowContext& context, ui::Window& window,
                          ui::App& app) {
  // With current index 2, rows 0 and 1 count as played, row 2 as current and row 3 as neither.
  const bool current = context.current_index && *context.current_index == i;
  const bool played = context.current_index && *context.current_index > i;

  ui::Div row = ui::div();
  row.id(ui::ElementId("np-queue-row", static_cast<std::int64_t>(i)))
      .w_full()
      .min_h(ui::px(kRowHeight))
      .p_x(ui::px(7))
      .flex_row()
      .items_center()
      .gap(ui::rems(0.5f))
      .cursor_pointer();
  if (played) row.opacity(0.25f).hover(ui::style().opacity(0.5f));
  row.on_click([panel = context.panel, i](const ui::ClickEvent&, ui::Window&, ui::App& cx) {
    (void)panel.update(cx, [i](QueuePanel& p, QueuePanel::Cx& pcx) { p.play_index(i, pcx); });
  });
  // The right press only records which row the menu is for; opening the menu is left to the host
  // around the list.
  row.on_mouse_down(ui::MouseButton::Right, [panel = context.panel, i](const ui::MouseDownEvent&,
                                                                       ui::Window&, ui::App& cx) {
    (void)panel.update(cx, [i](QueuePanel& p, QueuePanel::Cx& pcx) { p.set_menu_row(i, pcx); });
  });

  ui::Div lead = ui::div();
  lead.w(ui::px(28)).flex_none().items_center().justify_center();
  if (current) {
    // While it sounds the window's bars overlay draws the moving bars here, in step with
    // every other mark; still bars are the row's own.
    if (context.playing) {
      lead.child(playing_bars::anchor_element());
    } else {
      lead.child(playing_bars::PlayingBars{"playing-bars", 14, false}.render(window, app));
    }
  } else {
    // Numbers start at 1 and count the played songs too, so the first upcoming row doesn't restart
    // the numbering.
    lead.child(ui::div()
                   .text_size(ui::rems(0.75f))
                   .text_color(context.on_surface_variant)
                   .child(ui::text(fmt::format("{}", i + 1))));
  }

  ui::SharedString title;
  ui::SharedString artist;
  // A row whose texts are not known yet shows the loading text as its title and leaves the artist
  // empty.
  if (i < context.rows->size() && (*context.rows)[i].ready()) {
    title = (*context.rows)[i].texts->title;
    artist = (*context.rows)[i].texts->artist;
  } else {
    title = ui::SharedString(t("now_playing.queue.loading"));
  }
  ui::Div texts = ui::div();
  // A zero minimum width lets this column shrink below the length of its text, which the
  // truncation of both lines depends on.
  texts.flex_1().min_w(ui::px(0)).p_y(ui::px(8)).flex_col();
  texts.child(ui::div()
                  .text_size(ui::rems(0.875f))
                  .text_color(current ? context.highlight : context.on_surface.opacity(0.9f))
                  .truncate()
                  .child(ui::text(title)));
  texts.child(ui::div()
                  .text_size(ui::rems(0.75f))
                  .text_color(context.on_surface_variant)
                  .truncate()
                  .child(ui::text(artist)));
  row.child(std::move(lead)).child(std::move(texts));
  return ui::into_any_element(std::move(row));
}

} // namespace

// Adds border, background and rounding only outside the grid layout; in the grid the root is left
// as it came.
void card_style(ui::Div& root, ui::App& app) {
  if (views::layout_is_grid(app)) return;
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(app).colors;
  root.border(1)
      .border_color(c.surface_variant.opacity(0.5f))
      .bg(c.neutral_alpha_100.opacity(0.4f))
      .rounded(ui::rems(1));
}

// The library is optional: without one no texts are requested, and library songs are named only
// once the Player has reported them as current.
ui::Entity<QueuePanel> QueuePanel::create(ui::App& app,
                                          std::optional<tembro_library::actor::Library> library,
                                          ui::Entity<player::Player> player) {
  return app.new_entity<QueuePanel>([&](Cx& cx) {
    QueuePanel panel(std::move(library), player);
    panel.observation_ = cx.observe(player, [](QueuePanel& p, ui::Entity<player::Player>, Cx& pcx) {
      p.sync_from_player(pcx);
    });
    // The first sync runs here so that the panel starts with the present queue instead of waiting
    // for the Player's next notice.
    panel.sync_from_player(cx);
    return panel;
  });
}

// The order matters: the snapshot comes first, then the Player's own texts, then the rows, then
// the library request, and last the current index, whose scrolling needs a list already reset to
// the new rows. However many parts change, there is one notify at the end, and none if nothing
// shown has changed.
void QueuePanel::sync_from_player(Cx& cx) {
  const player::Player& player = player_.read(cx);
  const tembro_core::queue::PlayQueue& queue = player.queue();
  bool changed = false;

  const bool playing = !player.silence();
  if (playing != playing_) {
    playing_ = playing;
    changed = true;
  }

  const bool queue_differs = !same_queue(queue, *entries_);
  if (queue_differs) {
    // Flattens in the same order that same_queue checks; a different order here would make every
    // notice look like a new queue.
    std::vector<SongRef> entries = queue.history;
    if (queue.current) entries.push_back(*queue.current);
    entries.insert(entries.end(), queue.upcoming.begin(), queue.upcoming.end());
    entries_ = std::make_shared<const std::vector<SongRef>>(std::move(entries));
    // The selection is an index as well, so it can't be carried over to a different list.
    selected_row_.reset();
    // The index the menu remembered named a row of the old queue.
    menu_row_.reset();
  }

  // The Player's record of the current song goes into the cache directly, so its row can be named
  // before the library answers.
  bool texts_changed = false;
  if (const std::optional<tembro_core::Song>& song = player.current_song()) {
    auto [title, artist] = song_row::title_and_artist(*song);
    std::pair<std::string, std::string> fresh{std::move(title), std::move(artist)};
    if (const std::optional<std::int64_t> id = song->id.library_id()) {
      auto found = song_texts_.find(*id);
      // An unchanged pair is left alone; otherwise each notice would rebuild the rows and throw
      // away their measured heights.
      if (found == song_texts_.end() || found->second != fresh) {
        song_texts_[*id] = std::move(fresh);
        texts_changed = true;
      }
    } else if (const std::filesystem::path* path = song->id.external_path()) {
      // A file from outside the library: what the Player read of it (its tags) names
      // its row, here and after the queue moves on.
      auto found = file_texts_.find(*path);
      if (found == file_texts_.end() || found->second != fresh) {
        file_texts_[*path] = std::move(fresh);
        texts_changed = true;
      }
    }
  }

  // Songs' records may have changed (a tag save): every queued song's texts are read
  // again, and the rows keep the ones they show until the answer lands. A request made
  // before that answer (the Player's own new record of the current song) replaces the
  // one in flight, so it reads every song again too.
  const bool records_changed = player.songs_revision() != songs_revision_;
  songs_revision_ = player.songs_revision();
  // Stays set until an answer lands or there is nothing to ask for, so after a failed request the
  // next one still asks for every song.
  if (records_changed) rereading_ = true;

  // Rebuilding before the request shows the known texts of a new queue at once. A changed record
  // alone doesn't rebuild here; land_songs does so when the answer arrives.
  if (queue_differs || texts_changed) {
    rebuild_rows();
    changed = true;
  }
  if (queue_differs || texts_changed || records_changed) {
    // With ids 4, 9, 4 queued and only 9 cached, Missing gives 4, while All gives 4 and 9.
    std::vector<std::int64_t> wanted =
        ids_to_read(*entries_, song_texts_, rereading_ ? Wanted::All : Wanted::Missing);
    if (wanted.empty()) {
      // Nothing is needed any more, so a request still in flight is dropped along with its answer.
      load_task_.reset();
      loading_ = false;
      rereading_ = false;
    } else if (library_) {
      load_songs(std::move(wanted), cx);
    }
  }

  // The current song sits right after the history: with three played songs it is row 3.
  const std::optional<std::size_t> index =
      queue.current ? std::optional<std::size_t>(queue.history.size()) : std::nullopt;
  if (!index) {
    if (current_index_) {
      current_index_.reset();
      selected_row_.reset();
      changed = true;
    }
  } else if (current_index_ != index) {
    current_index_ = index;
    // With the selection empty, render highlights the current row, so the highlight follows the
    // song that has just started.
    selected_row_.reset();
    changed = true;
    // A pending reveal puts the row at the top. A song picked in this panel leaves the scroll
    // position as it is. Any other change of song centres the new row.
    if (reveal_pending_) {
      reveal_pending_ = false;
      user_picked_ = false;
      list_.scroll_to_item(*index, kelvane::list::ScrollAlign::Top);
    } else if (user_picked_) {
      user_picked_ = false;
    } else {
      list_.scroll_to_item(*index, kelvane::list::ScrollAlign::Center);
    }
  }

  if (changed) cx.notify();
}

// An entry without texts still gets a QueueRow, left empty, because dropping it would shift the
// later rows away from their index in entries_.
void QueuePanel::rebuild_rows() {
  std::vector<QueueRow> rows;
  rows.reserve(entries_->size());
  for (queue_rows::QueueRow& row : queue_rows::build_rows(*entries_, song_texts_, file_texts_)) {
    QueueRow shown;
    if (row) shown.texts = QueueRow::Texts{std::move(row->first), std::move(row->second)};
    rows.push_back(std::move(shown));
  }
  rows_ = std::make_shared<const std::vector<QueueRow>>(std::move(rows));
  // The rows' measured heights belong to the old rows.
  list_.variable().reset(rows_->size());
}

// The caller must have checked library_, which is used here without a test. The ids travel with
// the task so that land_songs can tell which of them the answer left out.
void QueuePanel::load_songs(std::vector<std::int64_t> ids, Cx& cx) {
  std::vector<tembro_library::store::SongKey> keys;
  keys.reserve(ids.size());
  for (std::int64_t id : ids)
    keys.push_back(tembro_library::store::SongKey::id(id));
  loading_ = true;
  // Storing the task drops the previous one, whose reply is then never applied.
  load_task_ =
      cx.spawn([reply = library_->songs_by_paths(std::move(keys)), ids = std::move(ids)](
                   ui::WeakEntity<QueuePanel> self, ui::AsyncApp acx) mutable -> ui::Task<void> {
        auto answer = co_await ui::recv(std::move(reply));
        // A closed or failed request changes no row: they stay not ready until the next
        // rebuild asks again.
        std::optional<std::vector<tembro_core::Song>> songs;
        // Two layers are tested: the outer one is empty when the reply channel closed, the inner
        // one when the request itself failed.
        if (answer && *answer) songs = std::move(**answer);
        UI_CO_TRY(acx.update(self, [&](QueuePanel& p, Cx& pcx) {
          p.loading_ = false;
          if (songs) {
            // Only the latest request lands: it asked for every song while rereading.
            p.rereading_ = false;
            p.land_songs(ids, std::move(*songs), pcx);
          }
        }));
      });
}

// Returned songs overwrite their cached texts, which is how a reread replaces old titles. The rows
// are rebuilt once, after the whole answer is in the cache.
void QueuePanel::land_songs(const std::vector<std::int64_t>& asked,
                            std::vector<tembro_core::Song> songs, Cx& cx) {
  for (const tembro_core::Song& song : songs) {
    const std::optional<std::int64_t> id = song.id.library_id();
    if (!id) continue;
    auto [title, artist] = song_row::title_and_artist(song);
    song_texts_[*id] = {std::move(title), std::move(artist)};
  }
  // The library no longer has these.
  for (std::int64_t id : asked) {
    // Only ids without any text get the unknown title, and having it stops them from being asked
    // for as Missing again. An id that already had texts keeps them.
    if (!song_texts_.contains(id))
      song_texts_[id] = {std::string(t("now_playing.queue.unknown")), std::string()};
  }
  rebuild_rows();
  cx.notify();
}

void QueuePanel::play_index(std::size_t index, Cx& cx) {
  if (index >= entries_->size()) return;
  // Copied out first, because the Player's change may lead to a sync that replaces entries_.
  SongRef song = (*entries_)[index];
  // Set before the jump so that the following sync finds it. Playing the current row again leaves
  // the index as it is, so no sync would clear the flag and it would suppress the scroll for a
  // later song.
  if (current_index_ != index) user_picked_ = true;
  player_.update(
      cx, [&](player::Player& p, player::Player::Cx& pcx) { p.jump_to(std::move(song), pcx); });
}

// Moves the highlight without playing. The index is not checked here; menu_target and the Space
// handler check it when they use it.
void QueuePanel::select_row(std::size_t index, Cx& cx) {
  selected_row_ = index;
  // A selection moved by the keys or the pointer is what a menu opened next acts on.
  if (menu_row_ != index) menu_row_.reset();
  cx.notify();
}

// Sets the selection too, so that the highlighted row is the one the menu acts on.
void QueuePanel::set_menu_row(std::size_t index, Cx& cx) {
  if (index >= rows_->size()) return;
  menu_row_ = index;
  selected_row_ = index;
  cx.notify();
}

// Without a current song the wish is kept in reveal_pending_, and sync_from_player carries it out
// once a current row appears.
void QueuePanel::reveal_current(Cx& cx) {
  if (!current_index_) {
    reveal_pending_ = true;
    return;
  }
  reveal_pending_ = false;
  list_.scroll_to_item(*current_index_, kelvane::list::ScrollAlign::Top);
  cx.notify();
}

// The row under the right press wins, then the selection, then the current song. Only the chosen
// one is checked: if the selection is 4 in a queue of three, the result is empty and not the
// current row.
std::optional<std::size_t> QueuePanel::menu_target() const {
  std::optional<std::size_t> row = menu_row_       ? menu_row_
                                   : selected_row_ ? selected_row_
                                                   : current_index_;
  if (!row || *row >= entries_->size()) return std::nullopt;
  return row;
}

kelvane::menu::Menu QueuePanel::song_menu(kelvane::menu::Menu menu,
                                          const ui::WeakEntity<QueuePanel>& self) const {
  const std::optional<std::size_t> row = menu_target();
  if (!row) return menu;
  // A copy, so the chosen action stays with this song even if the queue changes while the menu is
  // open.
  const SongRef song = (*entries_)[*row];
  // The select handler copies what it needs because it runs after this method has returned; the
  // helper itself can borrow since it is used only here.
  auto entry = [&](const char* id, const char* key, QueueRowCode code) {
    return kelvane::menu::MenuItem::item(id, ui::SharedString(t(key)))
        .on_select([self, song, code](ui::Window&, ui::App& app) {
          // Emitted at the end of the effect cycle, once the menu has closed.
          (void)self.update(app, [&](QueuePanel&, Cx& cx) {
            cx.defer([song, code](QueuePanel&, Cx& dcx) { dcx.emit(QueueRowAction{song, code}); });
          });
        });
  };
  menu.add(entry("np-queue-lyrics", "actions.song.edit_lyrics", QueueRowCode::EditLyrics))
      .add(entry("np-queue-timeline", "actions.song.edit_timeline", QueueRowCode::EditTimeline))
      .add(entry("np-queue-metadata", "actions.song.edit_metadata", QueueRowCode::EditMetadata))
      .add(kelvane::menu::MenuItem::separator())
      .add(entry("np-queue-save-as", "save_as.menu", QueueRowCode::SaveAs));
  return menu;
}

ui::Div QueuePanel::render(ui::Window& window, Cx& cx) {
  // The current row puts the entry back while it is painted.
  playing_bars::Anchors::remove(cx.app(), cx.entity_id());
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(cx).colors;
  const std::size_t count = entries_->size();

  ui::Div root = ui::div();
  root.id("queue-panel").size_full().flex_col().overflow_hidden().text_color(c.on_surface);
  card_style(root, cx);

  ui::Div header = ui::div();
  header.flex_none()
      .flex_row()
      .flex_wrap()
      .items_baseline()
      .gap(ui::rems(0.5f))
      .p_t(ui::rems(0.75f))
      .p_r(ui::rems(1))
      .p_b(ui::rems(0.5f))
      .p_l(ui::rems(1));
  header.child(ui::div()
                   .text_size(ui::rems(1.125f))
                   .font_weight(ui::kNormal)
                   .child(ui::text(ui::SharedString(t("now_playing.queue.title")))));
  // Exactly one song has its own wording; zero takes the general one. Played songs are counted as
  // well.
  const std::string count_text =
      count == 1 ? std::string(t("now_playing.queue.count_one"))
                 : tembro_core::i18n::t_with("now_playing.queue.count",
                                             {{"count", fmt::format("{}", count)}});
  header.child(ui::div()
                   .text_size(ui::rems(0.875f))
                   .text_color(c.on_surface_variant)
                   .child(ui::text(ui::SharedString(count_text))));
  root.child(std::move(header));

  // Returns before the list, menu and key handlers are built, so an empty queue offers none of
  // them.
  if (count == 0) {
    root.child(ui::div()
                   .flex_1()
                   .items_center()
                   .justify_center()
                   .p_x(ui::rems(1.5f))
                   .text_center()
                   .text_color(c.on_surface_variant)
                   .child(ui::div().w_full().child(
                       ui::text(ui::SharedString(t("now_playing.queue.empty"))))));
    return root;
  }

  const ui::WeakEntity<QueuePanel> self = cx.weak_entity();
  // song_menu runs when the builder is called, not during this render, so it sees the row that the
  // right press has just recorded.
  const kelvane::menu::MenuBuilder builder =
      kelvane::menu::make_menu_builder([self](kelvane::menu::Menu menu, ui::Window&, ui::App& app) {
        const std::optional<ui::Entity<QueuePanel>> panel = self.upgrade();
        if (!panel) return menu;
        return panel->read(app).song_menu(std::move(menu), self);
      });
  // Made once and kept, so that later renders hand the same slot to the host and to the key
  // handler.
  if (!menu_slot_) menu_slot_ = kelvane::menu::make_context_slot();

  auto context = std::make_shared<RowContext>(RowContext{current_index_, rows_, self, c.on_surface,
                                                         c.on_surface_variant,
                                                         pieces::highlight(cx), playing_});
  kelvane::list::VirtualList list("np-queue-rows", count,
                                  [context](std::size_t i, ui::Window& w, ui::App& app) {
                                    return render_row(i, *context, w, app);
                                  });
  // list_ is the handle that sync_from_player scrolls and rebuild_rows resets, so what they do
  // between renders applies to this list.
  list = std::move(list)
             .handle(list_)
             .track_focus(focus_)
             .row_height(kRowHeight)
             .padding_x(9)
             .variable_height(true)
             .selected(selected_row_ ? selected_row_ : current_index_)
             .on_select([self](std::size_t i, ui::Window&, ui::App& app) {
               (void)self.update(app, [i](QueuePanel& p, Cx& pcx) { p.select_row(i, pcx); });
             })
             .on_activate([self](std::size_t i, ui::Window&, ui::App& app) {
               (void)self.update(app, [i](QueuePanel& p, Cx& pcx) { p.play_index(i, pcx); });
             });
  list = std::move(list).flex_1().min_h(ui::px(0)).p_y(ui::rems(0.25f));

  ui::Div host = ui::div();
  // A zero minimum height lets the host shrink to the space under the header, so the list scrolls
  // inside it instead of stretching the panel.
  host.id("np-queue-host").relative().flex_1().min_h(ui::px(0)).flex_col();
  host.on_action<kelvane::actions::kelvane_menu::OpenContextMenu>(
      kelvane::menu::menu_key_handler(menu_slot_, builder));
  // Enter is the rows' own key; Space on the focused rows plays the selected one too.
  host.on_key_down([self, focus = focus_](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
    if (!is_plain_space(e) || !focus.is_focused(w)) return;
    auto panel = self.upgrade();
    if (!panel) return;
    const QueuePanel& p = panel->read(a);
    // Follows the same order as the highlight, so Space plays the row that looks selected; the
    // menu's row is not consulted.
    const std::optional<std::size_t> row = p.selected_row() ? p.selected_row() : p.current_index();
    if (!row || *row >= p.entries().size()) return;
    // Stopped only once a row is known, so that Space still reaches outer handlers when there is
    // nothing here to play.
    a.stop_propagation();
    panel->update(a, [&](QueuePanel& qp, Cx& pcx) { qp.play_index(*row, pcx); });
  });
  // Under the rows, so that a row's right press names the menu's row before the host
  // opens the menu.
  host.child(kelvane::menu::ContextMenuHost(menu_slot_, builder).render(window, cx));
  host.child(std::move(list).into_any_element());
  root.child(std::move(host));
  return root;
}

} // namespace tembro::views::queue_panel
