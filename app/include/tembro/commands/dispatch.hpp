// Running one application command, whatever its source: a key binding, a command row of
// the palette, a taskbar button or a media-session button. And the palette's two
// library commands, "/play <name>" and "/queue <name>". Main thread only.
#pragma once

#include <string>

#include <tembro/commands/command_center.hpp>
#include <tembro/commands/palette_outcome.hpp>
#include <tembro_library/actor/library.hpp>
#include <ui/app.hpp>
#include <ui/task.hpp>

namespace tembro::commands {

// Runs the command on the player or through the command center's host. Needs the
// CommandCenter and PlayerHandle globals; never fails and reports nothing.
void dispatch(Command command, ui::App& app);

// At most this many songs per library command.
inline constexpr std::uint64_t kSearchLimit = 50;

// Search the library for `query` and replace the queue with the matches (best first),
// or add the best match to the queue. The task finishes with Close when songs went to the
// player, with Message when the search failed or found nothing.
[[nodiscard]] ui::Task<PaletteOutcome> play_matching(tembro_library::actor::Library library,
                                                     std::string query, ui::App& app);
[[nodiscard]] ui::Task<PaletteOutcome> queue_matching(tembro_library::actor::Library library,
                                                      std::string query, ui::App& app);

} // namespace tembro::commands
