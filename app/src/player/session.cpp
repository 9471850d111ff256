// The playback session: what every save writes, and the restore's two updates (the
// restore task itself is started with the player).
#include <tembro/player/player.hpp>

#include <utility>

namespace tembro::player {

namespace q = tembro_core::queue;

void Player::save_session(double position) {
  if (!restored_) return;
  q::write_session(play_queue_, session_record_);
  session_record_.position_sec = position;
  session_record_.sanitize();
  if (!session_saver_) return;
  session_record_.save(&*session_saver_);
}

std::optional<std::vector<Player::SongRef>>
Player::apply_restore(tembro_core::settings::Session session, Cx& cx) {
  restored_ = true;
  // A user who chose something before the file was read keeps the choice.
  const bool replaced = !taken_over_;
  if (replaced) {
    play_queue_ = q::from_session(session);
    // The restored song waits here, at its saved position, until the check is done.
    if (play_queue_.current) track_state_ = TrackState::resolving(session.position_sec);
  }
  open_paths(std::exchange(pending_paths_, {}), cx);
  cx.notify();
  if (!replaced) return std::nullopt;

  std::vector<SongRef> refs;
  std::unordered_set<SongRef> seen;
  auto add = [&](const SongRef& ref) {
    if (seen.insert(ref).second) refs.push_back(ref);
  };
  if (play_queue_.current) add(*play_queue_.current);
  for (const SongRef& ref : play_queue_.original)
    add(ref);
  for (const SongRef& ref : play_queue_.history)
    add(ref);
  for (const SongRef& ref : play_queue_.upcoming)
    add(ref);
  return refs;
}

void Player::finish_restore(const std::unordered_set<SongRef>& gone, Cx& cx) {
  auto drop = [&](std::vector<SongRef>& list) {
    std::erase_if(list, [&](const SongRef& ref) { return gone.contains(ref); });
  };
  drop(play_queue_.original);
  drop(play_queue_.history);
  drop(play_queue_.upcoming);
  if (play_queue_.current && gone.contains(*play_queue_.current)) play_queue_.current.reset();

  // A user action since the restore started its own load; only a restored position that
  // still waits is loaded here.
  if (track_state_.is(TrackStateKind::Resolving) && !load_task_) {
    if (!play_queue_.current) {
      track_state_ = TrackState::idle();
      if (playing_) apply_step(play_queue_.next(), cx);
    } else {
      load_track(*play_queue_.current, track_state_.position, playing_, cx);
    }
  }
  cx.notify();
}

} // namespace tembro::player
