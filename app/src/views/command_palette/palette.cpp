// The palette's state: opening and closing, the query and its rows, the selection, the
// keys and the pointer, the search task and the activation of rows.
#include <tembro/views/command_palette/palette.hpp>

#include <algorithm>
#include <utility>
#include <variant>

#include <tembro/player/player.hpp>
#include <tembro/state/globals.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/keymap/key_chord.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/store/songs.hpp>

#include "views/command_palette/internal.hpp"

namespace tembro::views::command_palette {

namespace i18n = tembro_core::i18n;
using kelvane::field::FieldEvent;
using kelvane::field::input::TextField;
using kelvane::list::ScrollAlign;
using tembro_library::LibraryError;
using tembro_library::LibraryErrorKind;

CommandPalette::CommandPalette(Setup setup,
                               std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog)
    : dialog_(std::move(dialog)), input_(std::move(setup.input)),
      run_command_(std::move(setup.run_command)), key_hint_for_(std::move(setup.key_hint_for)),
      debounce_(setup.debounce) {}

CommandPalette CommandPalette::create(Setup setup, Cx& cx) {
  // Copied before setup is moved into the palette, because the subscription below still needs the
  // field.
  ui::Entity<TextField> field = setup.input;
  CommandPalette palette(std::move(setup), kelvane::overlay::dialog::DialogState::create(cx.app()));
  // Typing arrives through this subscription. The callbacks use the palette passed to them and
  // capture nothing, since the local object is moved into its entity after they are set up.
  palette.field_changes_ = cx.subscribe<FieldEvent>(
      field, [](CommandPalette& p, ui::Entity<TextField>, const FieldEvent& event, Cx& pcx) {
        if (event.kind == FieldEvent::Kind::Changed) p.set_query(event.text.str(), pcx);
      });
  // The player is optional here: without one the palette works but is not redrawn when playback
  // changes.
  if (const player::PlayerHandle* handle = cx.app().try_global<player::PlayerHandle>()) {
    palette.keep(cx.observe(handle->player, [](CommandPalette& p, ui::Entity<player::Player>,
                                                 Cx& pcx) { p.on_player_changed(pcx); }));
  }
  palette.rebuild_rows();
  return palette;
}

void CommandPalette::on_player_changed(Cx& cx) {
  if (is_open()) cx.notify();
}

// Compares trimmed texts, so rows built for "abc" still count as current after a trailing space is
// typed, but not after "abcd".
bool CommandPalette::rows_current() const {
  return rows_query_ == trim(query_);
}

// Resetting a task cancels it. The task that follows the library is left out on purpose, as it
// serves every opening.
void CommandPalette::drop_tasks() {
  search_task_.reset();
  followup_task_.reset();
}

void CommandPalette::set_field_text(std::string_view text, ui::Window& window, ui::App& app) {
  input_.update(app, [&](TextField& field, ui::Context<TextField>& fcx) {
    field.set_value(text, window, fcx);
  });
}

// Opening a palette that is already open only returns the focus to its field and keeps the text.
// Otherwise each session starts from nothing: tasks, results, message and query go first, and only
// then are the rows rebuilt, so that they show the quick commands.
void CommandPalette::open(ui::Window& window, Cx& cx) {
  if (dialog_->is_open()) {
    TextField::focus(input_, window, cx.app());
    return;
  }
  drop_tasks();
  results_.clear();
  applied_generation_ = 0;
  searching_ = false;
  message_.reset();
  query_.clear();
  set_field_text("", window, cx.app());
  rebuild_rows();
  follow_library(cx);
  dialog_->on_open(window, cx.app());
  TextField::focus(input_, window, cx.app());
  cx.notify();
}

// Starts one listener for the palette's whole life. When there is no library yet nothing is
// stored, so the next opening tries again.
void CommandPalette::follow_library(Cx& cx) {
  if (library_task_) return;
  std::optional<tembro_library::actor::Library> library = state::LibraryGlobal::get(cx.app());
  if (!library) return;
  library_task_ = cx.spawn([events = library->subscribe()](
                               ui::WeakEntity<CommandPalette> self,
                               ui::AsyncApp acx) mutable -> ui::Task<void> {
    while (auto event = co_await ui::next(events)) {
      using Event = tembro_library::actor::LibraryEvent;
      // Other events of the library do not alter what a search would find here, so they do not
      // cause one.
      const bool changed = std::holds_alternative<Event::Changed>(event->value) ||
                           std::holds_alternative<Event::Synced>(event->value) ||
                           std::holds_alternative<Event::SongsMoved>(event->value);
      if (!changed) continue;
      UI_CO_TRY(acx.update(self, [](CommandPalette& p, Cx& pcx) { p.on_library_changed(pcx); }));
    }
  });
}

void CommandPalette::on_library_changed(Cx& cx) {
  // Shown results may name songs that are gone or miss new ones: the same query again.
  if (!dialog_->is_open() || command_mode()) return;
  std::string trimmed = trim(query_);
  if (trimmed.empty()) return;
  superseded_retries_ = 0;
  // No wait, since nobody is typing. The rows on screen stay until the answer arrives, and
  // searching_ is not touched.
  start_search(std::move(trimmed), std::chrono::milliseconds(0), cx);
}

// Cancels a running search and a waiting command, then empties the results. The query and the
// field keep their text until the next open clears them.
void CommandPalette::close(ui::Window& window, Cx& cx) {
  search_task_.reset();
  results_.clear();
  followup_task_.reset();
  // The rows named songs of the results just cleared.
  rebuild_rows();
  dialog_->on_close(window, cx.app());
  cx.notify();
}

// Takes each new text from the field, from completion and from help. A song query keeps the old
// rows on screen until its answer arrives, and run_selected refuses them meanwhile. An empty text
// or a command line needs no search, so its rows are built at once.
void CommandPalette::set_query(std::string text, Cx& cx) {
  query_ = std::move(text);
  message_.reset();
  // Dropping the task restarts the wait: letters typed faster than the debounce lead to one
  // search, for the last text. It also means that an answer that does arrive belongs to the
  // current query.
  search_task_.reset();
  superseded_retries_ = 0;
  std::string trimmed = trim(query_);
  if (!trimmed.empty() && !command_mode()) {
    searching_ = true;
    start_search(std::move(trimmed), debounce_, cx);
    cx.notify();
    return;
  }
  results_.clear();
  applied_generation_ = 0;
  searching_ = false;
  rebuild_rows();
  cx.notify();
}

// Replaces any search under way. The task waits, asks the library and hands the answer to
// apply_search_result.
void CommandPalette::start_search(std::string trimmed, std::chrono::milliseconds wait, Cx& cx) {
  std::optional<tembro_library::actor::Library> library = state::LibraryGlobal::get(cx.app());
  search_task_ = cx.spawn(
      [library = std::move(library), query = std::move(trimmed),
       wait](ui::WeakEntity<CommandPalette> self, ui::AsyncApp acx) mutable -> ui::Task<void> {
        if (wait.count() > 0) {
          ui::Task<void> pause = acx.timer(wait);
          co_await std::move(pause);
        }
        // This value stands when there is no library, so that case is reported as a failed search.
        SearchResult result = tl::unexpected(LibraryError::closed());
        if (library) {
          // A second attempt when another search superseded the first one on its way.
          for (int attempt = 0; attempt < 2; ++attempt) {
            // Each attempt takes a new ticket, which is what makes older ones outdated. The ticket
            // is checked inside the read, just before the query, so an outdated search gives up
            // its turn without touching the database.
            tembro_library::actor::SearchTicket ticket = library->begin_search();
            auto reply = library->read([ticket, query](tembro_library::db::Connection& connection)
                                           -> tembro_library::LibraryResult<SearchHit> {
              if (!ticket.is_current()) return tl::unexpected(LibraryError::superseded());
              auto songs = tembro_library::store::search_songs(connection, query, kSearchLimit);
              if (!songs) return tl::unexpected(LibraryError(std::move(songs.error())));
              return SearchHit{std::move(*songs), ticket.number()};
            });
            auto answer = co_await ui::recv(std::move(reply));
            // No answer means that the library has shut down, and a second attempt would be
            // pointless.
            if (!answer) {
              result = tl::unexpected(LibraryError::closed());
              break;
            }
            result = std::move(*answer);
            // Success and real failures end the loop; only a superseded attempt is repeated.
            if (result || result.error().kind() != LibraryErrorKind::Superseded) break;
          }
        }
        UI_CO_TRY(acx.update(self, [&](CommandPalette& p, Cx& pcx) {
          p.apply_search_result(std::move(result), pcx);
        }));
      });
}

void CommandPalette::apply_search_result(SearchResult result, Cx& cx) {
  searching_ = false;
  if (result) {
    // Ticket numbers order the answers: with 5 applied, a late 4 is ignored and the rows stay.
    if (result->generation >= applied_generation_) {
      applied_generation_ = result->generation;
      results_ = std::move(result->songs);
      rebuild_rows();
    }
  } else if (result.error().kind() == LibraryErrorKind::Superseded) {
    // Another search took the reader's turn twice. The user never sees that: search
    // again at once, and rather show no rows than rows of an older query.
    if (superseded_retries_ == 0 && !trim(query_).empty() && !command_mode()) {
      // One more round is allowed per query. With two attempts in each round, a query takes at
      // most four tickets before the rows are cleared, so two busy searchers cannot chase each
      // other forever.
      ++superseded_retries_;
      searching_ = true;
      start_search(trim(query_), std::chrono::milliseconds(0), cx);
    } else {
      results_.clear();
      rebuild_rows();
    }
  } else {
    TEMBRO_LOG_WARN(kLogTarget, "palette search: {}", result.error().message());
    results_.clear();
    rebuild_rows();
    message_ = std::string(i18n::t("palette.search_failed"));
  }
  cx.notify();
}

// Builds the rows for the current query and notes which text they belong to. Song rows hold
// positions in results_, so this has to run after each change of the results, or a row would point
// at another song or past the end.
void CommandPalette::rebuild_rows() {
  rows_.clear();
  const std::string trimmed = trim(query_);
  rows_query_ = trimmed;
  if (trimmed.empty()) {
    for (Command command : kQuickCommands)
      rows_.push_back(PaletteRow::quick(command));
  } else if (command_mode()) {
    const std::vector<const SlashCommand*> matches = tembro_core::keymap::slash_suggestions(query_);
    if (!matches.empty()) {
      rows_.push_back(PaletteRow::group(std::string(i18n::t("palette.group.commands"))));
      for (const SlashCommand* entry : matches)
        rows_.push_back(PaletteRow::slash_command(*entry));
    }
  } else if (!results_.empty()) {
    rows_.push_back(PaletteRow::group(std::string(i18n::t("palette.group.songs"))));
    for (std::size_t i = 0; i < results_.size(); ++i)
      rows_.push_back(PaletteRow::song_at(i));
  }
  // The first row that is not a heading is selected: row 0 for quick commands, row 1 below a
  // heading, and none when nothing matched.
  selected_.reset();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind != PaletteRow::Kind::Group) {
      selected_ = i;
      break;
    }
  }
  list_.scroll_to_item(0, ScrollAlign::Top);
}

// Moves by one row, skips headings and wraps at both ends. The test for a selectable row comes
// first because the loop below would never end on headings alone.
void CommandPalette::move_selection(int step, Cx& cx) {
  const auto count = static_cast<std::ptrdiff_t>(rows_.size());
  const bool any = std::any_of(rows_.begin(), rows_.end(), [](const PaletteRow& r) {
    return r.kind != PaletteRow::Kind::Group;
  });
  if (count == 0 || !any) return;
  // Without a selection, down starts just before the first row and up just after the last.
  std::ptrdiff_t at = selected_ ? static_cast<std::ptrdiff_t>(*selected_) : (step > 0 ? -1 : count);
  do {
    // The count is added because the remainder of a negative number is negative in C++. With four
    // rows and a heading at 0, going up from row 1 passes 0, then -1 becomes 3.
    at = ((at + step) % count + count) % count;
  } while (rows_[static_cast<std::size_t>(at)].kind == PaletteRow::Kind::Group);
  selected_ = static_cast<std::size_t>(at);
  list_.scroll_to_item(*selected_, ScrollAlign::Nearest);
  cx.notify();
}

// Returns true when the palette has used the key, which stops it for everything else. Keys with a
// modifier are passed on, so shortcuts keep working while the palette is open.
bool CommandPalette::handle_key(const ui::Keystroke& keystroke, ui::Window& window, Cx& cx) {
  if (!dialog_->is_open() || keystroke.modifiers.any()) return false;
  // Through the key map's naming, so "up" and "arrowup" are the same key.
  const std::optional<tembro_core::keymap::KeyChord> chord =
      tembro_core::keymap::normalize_key_name(keystroke.key, false, false, false);
  if (!chord) return false;
  const std::string& key = chord->key;
  if (key == "arrowup") {
    move_selection(-1, cx);
    return true;
  }
  if (key == "arrowdown") {
    move_selection(1, cx);
    return true;
  }
  if (key == "enter") {
    run_selected(window, cx);
    return true;
  }
  if (key == "tab") {
    // Outside command mode Tab keeps its usual meaning.
    if (!command_mode()) return false;
    complete_command(window, cx);
    return true;
  }
  if (key == "escape") {
    // Closing here, not only in the dialog, drops a pending search or command line:
    // a "/play name" cancelled while its search runs never starts playing.
    close(window, cx);
    return true;
  }
  return false;
}

// The selection follows the pointer without scrolling, as a scroll would move the rows away from
// under it.
void CommandPalette::hover_row(std::size_t index, Cx& cx) {
  if (index >= rows_.size() || rows_[index].kind == PaletteRow::Kind::Group) return;
  if (selected_ == index) return;
  selected_ = index;
  cx.notify();
}

// The first click selects a row and a click on the selected row runs it. Hovering already selects,
// so with a pointer one click is usually enough. The focus goes back to the field so that typing
// can go on.
void CommandPalette::click_row(std::size_t index, ui::Window& window, Cx& cx) {
  if (index >= rows_.size() || rows_[index].kind == PaletteRow::Kind::Group) return;
  const bool was_selected = selected_ == index;
  selected_ = index;
  list_.scroll_to_item(index, ScrollAlign::Nearest);
  TextField::focus(input_, window, cx.app());
  if (was_selected) run_selected(window, cx);
  cx.notify();
}

// In command mode the typed line is run even when no suggestion is selected, so the parser can
// report what is wrong with it.
void CommandPalette::run_selected(ui::Window& window, Cx& cx) {
  if (command_mode()) {
    run_command_line(window, cx);
    return;
  }
  if (!selected_ || *selected_ >= rows_.size()) return;
  // Rows of an older query may still show while a search runs: they are not what the
  // text asks for.
  if (!rows_current()) return;
  // A copy, because activation can close the palette, and closing rebuilds rows_ while the row is
  // still in use.
  const PaletteRow row = rows_[*selected_];
  activate_row(row, window, cx);
}

// A command closes the palette after it has been sent. A song leaves it open, so Enter on the same
// row again can toggle playback. Slash rows do nothing here, since run_selected sends command mode
// elsewhere.
void CommandPalette::activate_row(const PaletteRow& row, ui::Window& window, Cx& cx) {
  switch (row.kind) {
  case PaletteRow::Kind::Command:
    if (run_command_ && *run_command_) (*run_command_)(row.command, cx.app());
    close(window, cx);
    return;
  case PaletteRow::Kind::Song: {
    // The position was stored when the rows were built, so it is checked against the results as
    // they are now.
    if (row.song >= results_.size()) return;
    tembro_core::queue::SongRef song = results_[row.song].id;
    player::PlayerHandle::get(cx.app()).update(cx.app(),
                                               [&](player::Player& p, player::Player::Cx& pcx) {
                                                 p.play_or_toggle(std::move(song), pcx);
                                               });
    cx.notify();
    return;
  }
  case PaletteRow::Kind::Group:
  case PaletteRow::Kind::Slash:
    return;
  }
}

// Gives null unless the selected row is a slash command, so callers need no check of their own for
// headings, songs or an empty list.
const SlashCommand* CommandPalette::selected_slash() const {
  if (!selected_ || *selected_ >= rows_.size()) return nullptr;
  const PaletteRow& row = rows_[*selected_];
  return row.kind == PaletteRow::Kind::Slash ? row.slash : nullptr;
}

} // namespace tembro::views::command_palette
