// The palette's command line: Tab completion, running a line, and the follow-up that
// decides how the palette reacts.
#include <tembro/views/command_palette/palette.hpp>

#include <type_traits>
#include <utility>
#include <variant>

#include <tembro/commands/command_center.hpp>
#include <tembro/commands/dispatch.hpp>
#include <tembro/player/player.hpp>
#include <tembro/state/globals.hpp>
#include <tembro_core/i18n/translate.hpp>

#include "views/command_palette/internal.hpp"

namespace tembro::views::command_palette {

namespace i18n = tembro_core::i18n;
namespace palette = tembro_core::keymap::palette;
using tembro_core::keymap::SlashArg;
using tembro_core::keymap::SlashError;
using tembro_core::keymap::SlashErrorKind;
using tembro_core::settings::ThemeChoice;

namespace {

// The translated texts name their slot differently: an unknown command or a missing argument fills
// name, a bad volume or theme fills value.
std::string error_text(const SlashError& error) {
  switch (error.kind) {
  case SlashErrorKind::Unknown:
  case SlashErrorKind::MissingArgument:
    return i18n::t_with(error.text_key(), {{"name", error.text}});
  case SlashErrorKind::InvalidVolume:
  case SlashErrorKind::InvalidTheme:
    return i18n::t_with(error.text_key(), {{"value", error.text}});
  case SlashErrorKind::NotCommand:
    break;
  }
  // A line that begins with "/" is always a command line.
  return i18n::t_with("palette.error.unknown", {{"name", error.text}});
}

// Runs f inside an update of the shared player. Callers pass lambdas that hold their locals by
// reference, so f must not be kept beyond this call.
template <class F> void with_player(ui::App& app, F f) {
  player::PlayerHandle::get(app).update(
      app, [&](player::Player& p, player::Player::Cx& cx) { f(p, cx); });
}

// What a run hands the follow-up: the outcome itself, or the library command whose
// result it is.
using Pending = std::variant<PaletteOutcome, ui::Task<PaletteOutcome>>;

// Without a query the player is simply told to play and the palette closes. With one, the outcome
// comes later, so the library command's task is returned for run_command_line to wait on. When
// there is no library, the not-found message is the outcome at once.
Pending run_action(palette::Play& action, ui::App& app) {
  if (!action.query) {
    with_player(app, [](player::Player& p, player::Player::Cx& cx) { p.play(cx); });
    return PaletteOutcome::close();
  }
  std::optional<tembro_library::actor::Library> library = state::LibraryGlobal::get(app);
  if (!library) return PaletteOutcome::message();
  return commands::play_matching(std::move(*library), std::move(*action.query), app);
}

Pending run_action(palette::Queue& action, ui::App& app) {
  std::optional<tembro_library::actor::Library> library = state::LibraryGlobal::get(app);
  if (!library) return PaletteOutcome::message();
  return commands::queue_matching(std::move(*library), std::move(action.query), app);
}

Pending run_action(palette::PlayAll&, ui::App& app) {
  // The list is copied out because it is handed back to the same player below.
  std::vector<tembro_core::queue::SongRef> list =
      player::PlayerHandle::get(app).read(app).queue().original;
  // The true flag selects the text for an empty play-all instead of the general not-found one, and
  // the player is left alone.
  if (list.empty()) return PaletteOutcome::message(true);
  with_player(app, [&](player::Player& p, player::Player::Cx& cx) {
    // Copied before the list is moved away, since the order in which one call's arguments are
    // evaluated is not fixed.
    tembro_core::queue::SongRef first = list.front();
    p.play_category_result(std::move(list), std::move(first), cx);
  });
  return PaletteOutcome::close();
}

Pending run_action(palette::Pause&, ui::App& app) {
  with_player(app, [](player::Player& p, player::Player::Cx& cx) { p.pause(cx); });
  return PaletteOutcome::close();
}

Pending run_action(palette::Next&, ui::App& app) {
  with_player(app, [](player::Player& p, player::Player::Cx& cx) { p.next(cx); });
  return PaletteOutcome::close();
}

Pending run_action(palette::Prev&, ui::App& app) {
  with_player(app, [](player::Player& p, player::Player::Cx& cx) { p.previous(cx); });
  return PaletteOutcome::close();
}

Pending run_action(palette::Volume& action, ui::App& app) {
  with_player(app,
              [&](player::Player& p, player::Player::Cx& cx) { p.set_volume(action.percent, cx); });
  return PaletteOutcome::close();
}

// Without an argument the command works as a toggle: light becomes dark, and any other current
// choice becomes light.
Pending run_action(palette::Theme& action, ui::App& app) {
  // Holding a shared pointer of its own keeps the host alive through both calls.
  const std::shared_ptr<commands::CommandHost> host = commands::CommandCenter::global(app).host;
  ThemeChoice mode = ThemeChoice::Light;
  if (action.choice) {
    mode = *action.choice;
  } else if (host->theme(app) == ThemeChoice::Light) {
    mode = ThemeChoice::Dark;
  }
  host->set_theme(mode, app);
  return PaletteOutcome::close();
}

// Help needs no window here: its outcome makes apply_outcome put a lone slash in the field, which
// lists the commands.
Pending run_action(palette::Help&, ui::App&) {
  return PaletteOutcome::show_help();
}

} // namespace

// Writes the selected command's name into the field, followed by a space when it takes an
// argument, so that typing can go on at once. Without a selected command row nothing changes.
// Calling set_query in the same step keeps the query, the message and the rows in line with the
// new text.
void CommandPalette::complete_command(ui::Window& window, Cx& cx) {
  const SlashCommand* entry = selected_slash();
  if (!entry) return;
  std::string completion(entry->name);
  if (entry->argument != SlashArg::None) completion += ' ';
  set_field_text(completion, window, cx.app());
  set_query(std::move(completion), cx);
}

// Parses the line together with the selected suggestion, starts the action and leaves the
// palette's reaction to a task. A line that does not parse only sets the message; a follow-up that
// is still waiting is not cancelled by it.
void CommandPalette::run_command_line(ui::Window& window, Cx& cx) {
  auto parsed = SlashCommand::parse(query_, selected_slash());
  if (!parsed) {
    message_ = error_text(parsed.error());
    cx.notify();
    return;
  }
  // The action is visited through a mutable reference because the play and queue overloads move
  // the query text out of it.
  Pending pending = std::visit([&](auto& action) { return run_action(action, cx.app()); }, *parsed);
  // Replacing the follow-up cancels an earlier one, and with it the library command it
  // waits for.
  followup_task_ = cx.spawn([pending = std::move(pending),
                             window = window.handle()](ui::WeakEntity<CommandPalette> self,
                                                       ui::AsyncApp acx) mutable -> ui::Task<void> {
    PaletteOutcome outcome;
    // Outcomes known at once and those of library commands share this task, so both reach
    // apply_outcome in the same way, inside an update of the window.
    if (auto* ready = std::get_if<PaletteOutcome>(&pending)) {
      outcome = *ready;
    } else {
      ui::Task<PaletteOutcome> task = std::move(std::get<ui::Task<PaletteOutcome>>(pending));
      outcome = co_await std::move(task);
    }
    UI_CO_TRY(acx.update([&](ui::App& app) {
      // A window that is gone drops the outcome.
      (void)window.update(app, [&](ui::Window& w, ui::App& a) {
        (void)self.update(a, [&](CommandPalette& p, Cx& pcx) { p.apply_outcome(outcome, w, pcx); });
      });
    }));
  });
}

// Only Close ends the session. Help replaces the typed text, while a message leaves it in the
// field to be corrected.
void CommandPalette::apply_outcome(PaletteOutcome outcome, ui::Window& window, Cx& cx) {
  switch (outcome.kind) {
  case PaletteOutcome::Kind::Close:
    close(window, cx);
    return;
  case PaletteOutcome::Kind::ShowHelp:
    set_field_text("/", window, cx.app());
    set_query("/", cx);
    return;
  case PaletteOutcome::Kind::Message:
    message_ =
        std::string(i18n::t(outcome.play_all ? "palette.playall_empty" : "palette.not_found"));
    cx.notify();
    return;
  }
}

} // namespace tembro::views::command_palette
