// Getting a chosen song into the engine, and what comes back: the library's record, the
// engine's events and the library's change events.
#include <tembro/player/player.hpp>

#include <type_traits>
#include <utility>
#include <variant>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>

#include "player/log_target.hpp"

namespace tembro::player {

namespace engine = tembro_audio::engine;
namespace actor = tembro_library::actor;
using tembro_audio::AudioError;

struct Player::SongLookup {
  struct NoSong {};   // the library has no present song for the reference
  struct Failed {};   // the request failed
  struct NoAnswer {}; // no library, or the reply channel closed
  std::variant<tembro_core::Song, NoSong, Failed, NoAnswer> value;
};

namespace {

tembro_library::store::SongKey song_key(const tembro_core::queue::SongRef& song) {
  if (auto id = song.library_id()) return tembro_library::store::SongKey::id(*id);
  return tembro_library::store::SongKey::path(*song.external_path());
}

// The record of a file outside the library: its path and its name, nothing else.
tembro_core::Song outside_record(const tembro_core::queue::SongRef& song) {
  tembro_core::Song record;
  record.id = song;
  record.file_path = *song.external_path();
  record.filename = tembro_core::paths::path_text(record.file_path.filename());
  return record;
}

} // namespace

void Player::load_track(SongRef song, double start, bool play, Cx& cx) {
  track_state_ = TrackState::resolving(start);
  playing_ = play;
  engine_duration_ = 0.0;
  load_generation_ = 0;
  std::optional<actor::Reply<std::optional<tembro_core::Song>>> reply;
  if (library_handle_) reply = library_handle_->song(song_key(song));
  // Replacing the task cancels the earlier load, so its reply never arrives.
  load_task_ =
      cx.spawn([reply = std::move(reply), song = std::move(song)](
                   ui::WeakEntity<Player> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
        SongLookup lookup{SongLookup::NoAnswer{}};
        if (reply) {
          auto answer = co_await ui::recv(std::move(*reply));
          if (!answer) {
            lookup.value = SongLookup::NoAnswer{};
          } else if (!*answer) {
            lookup.value = SongLookup::Failed{};
          } else if (!**answer) {
            lookup.value = SongLookup::NoSong{};
          } else {
            lookup.value = std::move(***answer);
          }
        }
        UI_CO_TRY(cx.update(
            self, [&](Player& p, Cx& cx) { p.complete_load(std::move(lookup), song, cx); }));
      });
}

void Player::complete_load(SongLookup lookup, const SongRef& requested, Cx& cx) {
  auto* found = std::get_if<tembro_core::Song>(&lookup.value);
  if (!found && requested.is_library()) {
    send(engine::EngineCommand::Pause{});
    current_song_.reset();
    reset_track_state(cx);
    cx.emit(PlayerEvent(PlayerEvent::CoverChanged{}));
    on_track_error(std::holds_alternative<SongLookup::NoSong>(lookup.value)
                       ? AudioError::FileNotFound
                       : AudioError::CannotReadFile,
                   cx);
    return;
  }
  // A file the library knows plays with the library's record.
  tembro_core::Song record = found ? std::move(*found) : outside_record(requested);
  if (!track_state_.is(TrackStateKind::Resolving)) return; // the state moved on

  load_generation_ = engine_shared_->load_counter.fetch_add(1) + 1;
  track_state_ = TrackState::loading(track_state_.position);
  send(engine::EngineCommand::Load{record.file_path, load_generation_, track_state_.position,
                                   playing_});
  current_song_ = std::move(record);
  reset_track_state(cx);
  load_track_extras(cx);
  cx.emit(PlayerEvent(PlayerEvent::CoverChanged{}));
  if (playing_) spawn_after_resume(cx);
  save_and_notify(cx);
}

void Player::on_track_error(AudioError kind, Cx& cx) {
  load_generation_ = 0;
  track_state_ = TrackState::failed();
  if (!play_queue_.current) return;
  SongRef song = *play_queue_.current;
  std::optional<std::string> title;
  if (current_song_) title = std::string(current_song_->display_title());
  TEMBRO_LOG_WARN(kLogTarget, "track failed to play: {}", kind);
  if (!playing_) {
    cx.emit(PlayerEvent(PlayerEvent::TrackFailed{std::move(song), std::move(title), false, kind}));
    save_and_notify(cx);
    return;
  }
  ++failures_;
  const bool gave_up = failures_ >= kFailuresBeforeGivingUp;
  cx.emit(PlayerEvent(PlayerEvent::TrackFailed{std::move(song), std::move(title), gave_up, kind}));
  if (!gave_up) {
    apply_step(play_queue_.next(), cx);
    return;
  }
  // The failed track stays current; the user's next action starts a new run.
  playing_ = false;
  send(engine::EngineCommand::Pause{});
  save_and_notify(cx);
}

void Player::report_output_unavailable(Cx& cx) {
  cx.emit(PlayerEvent(PlayerEvent::OutputFailed{}));
}

void Player::on_engine_event(const engine::EngineEvent& event, Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, engine::EngineEvent::OutputRestored>) {
          cx.emit(PlayerEvent(PlayerEvent::OutputRestored{}));
          return;
        } else {
          // An event of an earlier load (the user moved on meanwhile) changes nothing.
          if (e.generation != load_generation_) return;
          if constexpr (std::is_same_v<Event, engine::EngineEvent::Loaded>) {
            if (track_state_.is(TrackStateKind::Loading)) {
              track_state_ = TrackState::active(track_state_.position);
            }
            engine_duration_ = e.duration;
            rebuild_timed_lines();
            cx.notify();
          } else if constexpr (std::is_same_v<Event, engine::EngineEvent::Finished>) {
            failures_ = 0;
            apply_step(play_queue_.repeat && play_queue_.current ? QueueStep::replay()
                                                                 : play_queue_.next(),
                       cx);
          } else if constexpr (std::is_same_v<Event, engine::EngineEvent::Error>) {
            if (e.kind == AudioError::OutputUnavailable) {
              // Not the track's fault: it stays loaded, and the next resume tries the
              // output again.
              playing_ = false;
              cx.emit(PlayerEvent(PlayerEvent::OutputFailed{}));
              save_and_notify(cx);
              return;
            }
            // A track that played for more than a second starts a new run of failures.
            if (track_state_.is(TrackStateKind::Active) &&
                engine_.position() - track_state_.position > 1.0) {
              failures_ = 0;
            }
            on_track_error(e.kind, cx);
          }
        }
      },
      event.value);
}

void Player::on_library_event(const actor::LibraryEvent& event, Cx& cx) {
  const auto* changed = std::get_if<actor::LibraryEvent::Changed>(&event.value);
  // Every other event, the watcher's Synced included, leaves the player alone.
  if (!changed) return;
  if (!changed->summary.gone.empty()) remove_songs(changed->summary.gone, cx);
  if (changed->summary.added != 0 || changed->summary.updated != 0) refresh_current(cx);
}

void Player::remove_songs(const std::vector<std::int64_t>& gone, Cx& cx) {
  std::unordered_set<SongRef> removed;
  for (std::int64_t id : gone)
    removed.insert(SongRef::library(id));
  auto drop = [&](std::vector<SongRef>& list) {
    std::erase_if(list, [&](const SongRef& ref) { return removed.contains(ref); });
  };
  drop(play_queue_.original);
  drop(play_queue_.history);
  drop(play_queue_.upcoming);

  if (play_queue_.current && removed.contains(*play_queue_.current)) {
    const bool was_playing = playing_;
    play_queue_.current.reset();
    send(engine::EngineCommand::Pause{});
    playing_ = false;
    load_generation_ = 0;
    track_state_ = TrackState::idle();
    load_task_.reset();
    current_song_.reset();
    reset_track_state(cx);
    engine_duration_ = 0.0;
    cx.emit(PlayerEvent(PlayerEvent::CoverChanged{}));
    if (was_playing) apply_step(play_queue_.next(), cx);
  }
  save_and_notify(cx);
}

} // namespace tembro::player
