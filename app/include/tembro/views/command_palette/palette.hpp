// The command palette: the main window's modal finder.
//
// A kit dialog holding one text field above a list of rows and a footer of key hints.
// An empty query shows three quick commands; a query that begins with "/" is a command
// line whose rows are the matching slash commands; any other query searches the library
// after a pause in typing, and the matching songs become the rows.
//
// The palette is an entity held by the Shell's palette slot for the life of the main
// window. Its search and the follow-up of a command line run as foreground tasks kept in
// fields: replacing or dropping one cancels it, and closing the palette drops both. The
// selection is drawn, and acting on a row only happens while the rows belong to the text
// in the field. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kelvane/field/input.hpp>
#include <kelvane/list/handles.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <tembro/commands/palette_outcome.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/keymap/slash.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/library_error.hpp>
#include <ui/element.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/keystroke.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::command_palette {

using commands::PaletteOutcome;
using tembro_core::keymap::Command;
using tembro_core::keymap::SlashCommand;

// The pause in typing after which the library is searched.
inline constexpr std::chrono::milliseconds kSearchDebounce{250};
inline constexpr std::uint64_t kSearchLimit = 50;
inline constexpr float kRowHeight = 44;
inline constexpr float kListMaxHeight = 352; // eight rows

struct PaletteRow {
  enum class Kind : std::uint8_t { Group, Command, Song, Slash };
  Kind kind = Kind::Group;
  std::string heading;                   // Group: already translated
  Command command = Command::OpenSearch; // Command
  std::size_t song = 0;                  // Song: index into the results
  const SlashCommand* slash = nullptr;   // Slash: an entry of the static table

  static PaletteRow group(std::string heading) { return {Kind::Group, std::move(heading)}; }
  static PaletteRow quick(Command command) { return {Kind::Command, {}, command}; }
  static PaletteRow song_at(std::size_t index) { return {Kind::Song, {}, {}, index}; }
  static PaletteRow slash_command(const SlashCommand& entry) {
    return {Kind::Slash, {}, {}, 0, &entry};
  }
};

// Runs one application command (the program passes commands::dispatch).
using RunCommand = std::shared_ptr<ui::Fn<void(Command, ui::App&)>>;
// The key sequence bound to a command, as display text.
using KeyHintFor = std::shared_ptr<ui::Fn<std::optional<std::string>(Command, const ui::App&)>>;

// The songs of one search, with the search's place in the order of searches.
struct SearchHit {
  std::vector<tembro_core::Song> songs;
  std::uint64_t generation = 0;
};
using SearchResult = tembro_library::LibraryResult<SearchHit>;

class CommandPalette {
 public:
  using Cx = ui::Context<CommandPalette>;

  struct Setup {
    ui::Entity<kelvane::field::input::TextField> input;
    RunCommand run_command;
    KeyHintFor key_hint_for;
    std::chrono::milliseconds debounce = kSearchDebounce;
  };

  // Call inside App::new_entity<CommandPalette>: subscribes to the field's changes and
  // builds the first rows (the three quick commands).
  static CommandPalette create(Setup setup, Cx& cx);

  // Opens with an empty query; when already open, only focuses the field.
  void open(ui::Window& window, Cx& cx);
  // Closes the dialog and drops the pending search and follow-up.
  void close(ui::Window& window, Cx& cx);
  void set_query(std::string text, Cx& cx);
  void rebuild_rows();
  // step +1 (down) or -1 (up); wraps around and skips headings.
  void move_selection(int step, Cx& cx);
  // Whether the palette took the key (its propagation is then stopped).
  bool handle_key(const ui::Keystroke& keystroke, ui::Window& window, Cx& cx);
  void hover_row(std::size_t index, Cx& cx);
  void click_row(std::size_t index, ui::Window& window, Cx& cx);
  // Enter: runs the command line, or activates the selected row.
  void run_selected(ui::Window& window, Cx& cx);
  // Tab in command mode.
  void complete_command(ui::Window& window, Cx& cx);
  void apply_search_result(SearchResult result, Cx& cx);
  void apply_outcome(PaletteOutcome outcome, ui::Window& window, Cx& cx);
  // A change of the Player: the open palette draws again (its rows mark the song that
  // plays); a closed one has nothing to show.
  void on_player_changed(Cx& cx);

  ui::AnyElement render(ui::Window& window, Cx& cx);

  // Keeps a connection of the palette's for as long as the palette lives.
  void keep(ui::Subscription subscription) { connections_.push_back(std::move(subscription)); }

  // ---- What the drawing and the tests read
  bool is_open() const { return dialog_->is_open(); }
  const std::string& query() const { return query_; }
  const std::vector<PaletteRow>& rows() const { return rows_; }
  std::optional<std::size_t> selected() const { return selected_; }
  const std::vector<tembro_core::Song>& results() const { return results_; }
  const std::optional<std::string>& message() const { return message_; }
  bool searching() const { return searching_; }
  bool command_mode() const { return query_.starts_with('/'); }
  // A search or a command line's follow-up is still under way.
  bool search_pending() const { return search_task_.has_value(); }
  bool followup_pending() const { return followup_task_.has_value(); }
  // Whether the rows were built for the text now in the field.
  bool rows_current() const;
  const ui::Entity<kelvane::field::input::TextField>& input() const { return input_; }
  const std::shared_ptr<kelvane::overlay::dialog::DialogState>& dialog() const { return dialog_; }
  const kelvane::list::VirtualListHandle& list() const { return list_; }

 private:
  CommandPalette(Setup setup, std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog);

  void start_search(std::string trimmed, std::chrono::milliseconds wait, Cx& cx);
  // Listens to the library once it is there: shown results follow its changes.
  void follow_library(Cx& cx);
  void on_library_changed(Cx& cx);
  void drop_tasks();
  void set_field_text(std::string_view text, ui::Window& window, ui::App& app);
  void run_command_line(ui::Window& window, Cx& cx);
  void activate_row(const PaletteRow& row, ui::Window& window, Cx& cx);
  const SlashCommand* selected_slash() const;

  std::optional<std::size_t> selected_;
  std::string query_;
  // The trimmed query the rows were built for.
  std::string rows_query_;
  std::vector<tembro_core::Song> results_;
  std::vector<PaletteRow> rows_;
  std::optional<std::string> message_;
  std::optional<ui::Task<void>> search_task_;
  std::optional<ui::Task<void>> followup_task_;
  std::optional<ui::Task<void>> library_task_;
  std::shared_ptr<kelvane::overlay::dialog::DialogState> dialog_;
  ui::Entity<kelvane::field::input::TextField> input_;
  kelvane::list::VirtualListHandle list_;
  RunCommand run_command_;
  KeyHintFor key_hint_for_;
  std::chrono::milliseconds debounce_;
  std::uint64_t applied_generation_ = 0;
  // Fresh searches started because others superseded this query's search twice.
  std::uint32_t superseded_retries_ = 0;
  bool searching_ = false;
  ui::Subscription field_changes_;
  std::vector<ui::Subscription> connections_;
};

// The palette's install step: makes the field ("palette-input") and the palette around
// it, and registers the keystroke interceptor that offers every key to the palette first.
// The caller installs the returned view in the Shell and opens it on OpenSearch.
ui::Entity<CommandPalette> create_palette(ui::Window& window, ui::App& app, RunCommand run_command,
                                          KeyHintFor key_hint_for);

// The main window build's step: the palette in the Shell's palette slot, opened by the
// Shell's OpenSearch; commands run through commands::dispatch. A window whose update
// fails leaves the slot empty.
void install_palette(ui::AnyWindowHandle window, ui::App& app);

// One footer hint: the keys as caps, then the label.
ui::AnyElement render_key_hint(std::string_view keys, std::string_view label);

} // namespace tembro::views::command_palette
