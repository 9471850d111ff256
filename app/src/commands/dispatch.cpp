/*
 * Carries out commands. dispatch handles those bound to keys, sending each to the player or to the
 * CommandHost. play_matching and queue_matching share search_library, which queries the library
 * through its reader, waits for the reply in a spawned task and then enters the app again to drive
 * the player. Their outcome is close when the player was given songs and message otherwise.
 */
#include <tembro/commands/dispatch.hpp>

#include <memory>
#include <utility>
#include <vector>

#include <tembro/player/player.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/store/songs.hpp>

#include "commands/log_target.hpp"

namespace tembro::commands {

using player::Player;
using SongRef = tembro_core::queue::SongRef;

namespace {

// Runs f on the player inside an update, the one way this code reaches it; PlayerHandle must be
// installed by then.
template <class F> void with_player(ui::App& app, F f) {
  player::PlayerHandle::get(app).update(app, [&](Player& p, Player::Cx& cx) { f(p, cx); });
}

enum class Use : std::uint8_t { PlayAll, QueueFirst };

// The shared part of the two library commands: the search on the reader thread, then
// the player.
ui::Task<PaletteOutcome> search_library(tembro_library::actor::Library library, std::string query,
                                        Use use, ui::App& app) {
  // The query is moved into the closure, which owns it for as long as the read is pending.
  auto reply = library.read([query = std::move(query)](tembro_library::db::Connection& connection)
                                -> tembro_library::LibraryResult<std::vector<tembro_core::Song>> {
    auto songs = tembro_library::store::search_songs(connection, query, kSearchLimit);
    if (!songs) return tl::unexpected(tembro_library::LibraryError(std::move(songs.error())));
    return std::move(*songs);
  });
  return app.spawn(
      [reply = std::move(reply), use](ui::AsyncApp cx) mutable -> ui::Task<PaletteOutcome> {
        auto answer = co_await ui::recv(std::move(reply));
        // A reply dropped unanswered: the reader went away with the library.
        if (!answer) answer.emplace(tl::unexpected(tembro_library::LibraryError::closed()));
        // The answer has two layers: the outer one says whether a reply arrived, the inner one
        // whether the search worked. The step above folds a missing reply into the inner layer, so
        // one test covers both.
        if (!*answer) {
          TEMBRO_LOG_WARN(kLogTarget, "cli search: {}", answer->error().message());
          co_return PaletteOutcome::message();
        }
        std::vector<SongRef> songs;
        songs.reserve((*answer)->size());
        for (const tembro_core::Song& song : **answer)
          songs.push_back(song.id);
        // No match is not an error: nothing is logged and the player is left alone.
        if (songs.empty()) co_return PaletteOutcome::message();
        auto applied = cx.update([&](ui::App& app) {
          with_player(app, [&](Player& p, Player::Cx& pcx) {
            if (use == Use::PlayAll) {
              // The first song is copied out before the list is moved; taking it from songs in the
              // call itself could read a list already moved from.
              SongRef first = songs.front();
              p.play_category_result(std::move(songs), std::move(first), pcx);
            } else {
              // Only the first match is queued, so the order of the search results decides which
              // song it is.
              p.enqueue({songs.front()}, pcx);
            }
          });
        });
        // The application went away while the reply was on its way: nothing was played.
        if (!applied) co_return PaletteOutcome::message();
        co_return PaletteOutcome::close();
      });
}

} // namespace

void dispatch(Command command, ui::App& app) {
  // This copy of the shared pointer keeps the host alive through the call, even if the command
  // replaces the center.
  const std::shared_ptr<CommandHost> host = CommandCenter::global(app).host;
  switch (command) {
  case Command::OpenSearch:
    host->open_search(app);
    return;
  case Command::TogglePlay:
    with_player(app, [](Player& p, Player::Cx& cx) { p.toggle_play(cx); });
    return;
  case Command::SeekBackward:
  case Command::SeekForward: {
    // Converted to a signed type before negation: a step of 5 becomes -5.0, where negating the
    // unsigned value would wrap around.
    double step = static_cast<double>(host->seek_step(app));
    if (command == Command::SeekBackward) step = -step;
    with_player(app, [step](Player& p, Player::Cx& cx) { p.seek_by(step, cx); });
    return;
  }
  case Command::PrevTrack:
    with_player(app, [](Player& p, Player::Cx& cx) { p.previous(cx); });
    return;
  case Command::NextTrack:
    with_player(app, [](Player& p, Player::Cx& cx) { p.next(cx); });
    return;
  case Command::VolumeUp:
  case Command::VolumeDown: {
    auto delta = static_cast<std::int16_t>(host->volume_step(app));
    // Negation promotes to int, hence the cast back; a step of 5 becomes -5.
    if (command == Command::VolumeDown) delta = static_cast<std::int16_t>(-delta);
    with_player(app, [delta](Player& p, Player::Cx& cx) { p.step_volume(delta, cx); });
    return;
  }
  case Command::PlayRandom:
    with_player(app, [](Player& p, Player::Cx& cx) { p.play_random(cx); });
    return;
  case Command::GoToLibrary:
    host->navigate(route::Route::my_music(), app);
    return;
  case Command::GoToNowPlaying:
    host->navigate(route::Route::now_playing(), app);
    return;
  }
}

ui::Task<PaletteOutcome> play_matching(tembro_library::actor::Library library, std::string query,
                                       ui::App& app) {
  return search_library(std::move(library), std::move(query), Use::PlayAll, app);
}

ui::Task<PaletteOutcome> queue_matching(tembro_library::actor::Library library, std::string query,
                                        ui::App& app) {
  return search_library(std::move(library), std::move(query), Use::QueueFirst, app);
}

} // namespace tembro::commands
