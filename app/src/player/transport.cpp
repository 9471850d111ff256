// Transport requests and queue steps, and the entry points that views and commands call.
#include <tembro/player/player.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

namespace tembro::player {

namespace engine = tembro_audio::engine;
namespace q = tembro_core::queue;

namespace {

void erase_all(std::vector<q::SongRef>& list, const std::unordered_set<q::SongRef>& drop) {
  std::erase_if(list, [&](const q::SongRef& ref) { return drop.contains(ref); });
}

} // namespace

Player::QueueStep Player::resume_or_next() {
  return play_queue_.current ? QueueStep::resume() : play_queue_.next();
}

void Player::toggle_play(Cx& cx) {
  if (!playing_ && silence()) {
    take_over();
    apply_step(resume_or_next(), cx);
    return;
  }
  // The user wants sound or the output still plays it: either way this press pauses.
  playing_ = false;
  send(engine::EngineCommand::Pause{});
  save_and_notify(cx);
}

void Player::apply_step(QueueStep step, Cx& cx) {
  const bool saves_itself = std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, QueueStep::PlayTrack>) {
          load_track(std::move(kind.song), 0.0, true, cx);
        } else if constexpr (std::is_same_v<Kind, QueueStep::Resume>) {
          playing_ = true;
          switch (track_state_.kind) {
          case TrackStateKind::Idle:
          case TrackStateKind::Failed:
            if (play_queue_.current) load_track(*play_queue_.current, 0.0, true, cx);
            break;
          case TrackStateKind::Resolving:
            // The load that is on its way starts the sound.
            spawn_after_resume(cx);
            break;
          case TrackStateKind::Loading:
          case TrackStateKind::Active:
            send(engine::EngineCommand::Play{});
            spawn_after_resume(cx);
            break;
          }
        } else if constexpr (std::is_same_v<Kind, QueueStep::Replay>) {
          playing_ = true;
          send(engine::EngineCommand::Seek{load_generation_, 0.0});
          send(engine::EngineCommand::Play{});
          spawn_after_resume(cx);
        } else if constexpr (std::is_same_v<Kind, QueueStep::Rewind>) {
          seek(0.0, cx);
        } else if constexpr (std::is_same_v<Kind, QueueStep::EndOfQueue>) {
          // The last song stays loaded, paused at its start.
          playing_ = false;
          send(engine::EngineCommand::Pause{});
          send(engine::EngineCommand::Seek{load_generation_, 0.0});
          if (track_state_.is(TrackStateKind::Loading) || track_state_.is(TrackStateKind::Active)) {
            track_state_ = TrackState::active(0.0);
          }
          save_session(0.0);
          cx.notify();
          return true;
        }
        return false;
      },
      step.value);
  if (!saves_itself) save_and_notify(cx);
}

void Player::next(Cx& cx) {
  take_over();
  apply_step(play_queue_.next(), cx);
}

void Player::previous(Cx& cx) {
  take_over();
  apply_step(play_queue_.previous(), cx);
}

void Player::toggle_repeat(Cx& cx) {
  take_over();
  play_queue_.repeat = !play_queue_.repeat;
  if (play_queue_.repeat) play_queue_.set_shuffle(false);
  save_and_notify(cx);
}

void Player::toggle_shuffle(Cx& cx) {
  take_over();
  play_queue_.set_shuffle(!play_queue_.shuffle);
  save_and_notify(cx);
}

void Player::seek(double seconds, Cx& cx) {
  const double x = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
  switch (track_state_.kind) {
  case TrackStateKind::Idle:
  case TrackStateKind::Failed:
    return;
  case TrackStateKind::Resolving:
    // The pending load starts there.
    track_state_.position = x;
    break;
  case TrackStateKind::Loading:
  case TrackStateKind::Active:
    track_state_.position = x;
    send(engine::EngineCommand::Seek{load_generation_, x});
    // The engine applies it in its own time; until then position() still reads the old
    // place, and nothing else would tick while paused.
    seek_settle_ticks_ = kSeekSettleTicks;
    spawn_after_resume(cx);
    break;
  }
  save_session(x);
  cx.notify();
}

void Player::enqueue(std::vector<SongRef> songs, Cx& cx) {
  take_over();
  std::unordered_set<SongRef> seen(play_queue_.upcoming.begin(), play_queue_.upcoming.end());
  if (play_queue_.current) seen.insert(*play_queue_.current);
  std::vector<SongRef> kept;
  for (SongRef& song : songs) {
    if (seen.insert(song).second) kept.push_back(std::move(song));
  }
  erase_all(play_queue_.history, std::unordered_set<SongRef>(kept.begin(), kept.end()));
  play_queue_.upcoming.insert(play_queue_.upcoming.end(), kept.begin(), kept.end());
  QueueStep step = QueueStep::nothing();
  if (!play_queue_.current && !play_queue_.upcoming.empty()) {
    step = QueueStep::play_track(play_queue_.advance());
  }
  apply_step(std::move(step), cx);
}

void Player::open_paths(std::vector<std::filesystem::path> paths, Cx& cx) {
  if (paths.empty()) return;
  if (!restored_) {
    // The restore hands them back once it has installed the session.
    pending_paths_.insert(pending_paths_.end(), std::make_move_iterator(paths.begin()),
                          std::make_move_iterator(paths.end()));
    return;
  }
  taken_over_ = true;
  // No load since start-up: the state may hold a restored position that waits for its
  // load, which these files replace.
  if (!load_task_) track_state_ = TrackState::idle();
  cx.spawn([library = library_handle_, paths = std::move(paths)](
               ui::WeakEntity<Player> self, ui::AsyncApp cx) -> ui::Task<void> {
      std::vector<SongRef> songs;
      for (const std::filesystem::path& path : paths) {
        SongRef song = SongRef::external(path);
        if (library) {
          // A path the library does not know, and a failed request, play as a file.
          auto request = library->song_ref_for_path(path);
          auto reply = co_await ui::recv(std::move(request));
          if (reply && *reply) song = std::move(**reply);
        }
        songs.push_back(std::move(song));
      }
      if (songs.empty()) co_return;
      UI_CO_TRY(cx.update(self, [&](Player& p, Cx& cx) {
        p.take_over();
        SongRef first = songs.front();
        p.apply_step(p.play_queue_.jump_to(std::move(first)), cx);
        songs.erase(songs.begin());
        p.enqueue(std::move(songs), cx);
      }));
    }).detach();
}

// ---- Entry points

void Player::play(Cx& cx) {
  take_over();
  apply_step(resume_or_next(), cx);
}

void Player::pause(Cx& cx) {
  playing_ = false;
  send(engine::EngineCommand::Pause{});
  save_session(position());
  cx.notify();
}

void Player::stop(Cx& cx) {
  pause(cx);
  switch (track_state_.kind) {
  case TrackStateKind::Idle:
  case TrackStateKind::Failed:
    return;
  case TrackStateKind::Resolving:
    track_state_.position = 0.0;
    break;
  case TrackStateKind::Loading:
  case TrackStateKind::Active:
    // Paused first, so going back to the start makes no sound.
    track_state_.position = 0.0;
    send(engine::EngineCommand::Seek{load_generation_, 0.0});
    break;
  }
  save_session(0.0);
  cx.notify();
}

void Player::play_random(Cx& cx) {
  take_over();
  apply_step(play_queue_.play_random(), cx);
}

void Player::jump_to(SongRef song, Cx& cx) {
  take_over();
  apply_step(play_queue_.jump_to(std::move(song)), cx);
}

void Player::play_or_toggle(SongRef song, Cx& cx) {
  if (play_queue_.current && *play_queue_.current == song) {
    toggle_play(cx);
  } else {
    jump_to(std::move(song), cx);
  }
}

void Player::play_category_result(std::vector<SongRef> songs, SongRef start, Cx& cx) {
  take_over();
  apply_step(play_queue_.play_list(std::move(start), std::move(songs)), cx);
}

void Player::activate_row(std::vector<SongRef> songs, SongRef start, PlayList play_list, Cx& cx) {
  if (play_list == PlayList::Yes) {
    play_category_result(std::move(songs), std::move(start), cx);
  } else {
    toggle_play(cx);
  }
}

void Player::seek_by(double delta, Cx& cx) {
  const double duration = engine_duration_ > 0.0 ? engine_duration_
                          : current_song_        ? current_song_->duration
                                                 : 0.0;
  double target = position() + delta;
  if (duration > 0.0 && (std::isnan(target) || target > duration)) target = duration;
  seek(target, cx);
}

void Player::seek_and_play(double seconds, Cx& cx) {
  seek(seconds, cx);
  take_over();
  apply_step(resume_or_next(), cx);
}

void Player::save_on_quit(Cx& cx) {
  save_session(position());
  // Releasing the saver is its flush: its thread writes the pending text at once and
  // the release waits for that.
  session_saver_.reset();
}

} // namespace tembro::player
