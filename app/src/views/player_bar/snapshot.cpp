/*
 * Collects the player, volume and picture-in-picture state into one BarSnapshot, and compares two
 * of them field by field, with snapshot_eq handing the songs to same_song.
 */
#include <tembro/views/player_bar/snapshot.hpp>

#include <tembro/views/pip/pip_state.hpp>

namespace tembro::views::player_bar {

BarSnapshot BarSnapshot::build(const player::Player& player, const VolumeReader* volume,
                               const ui::App& app) {
  BarSnapshot snapshot;
  snapshot.song = player.current_song();
  // Both the pointer and the reader it points to may be empty; volume and muted then keep their
  // initial values.
  if (volume && *volume) std::tie(snapshot.volume, snapshot.muted) = (*volume)(app);
  snapshot.playing = !player.silence();
  snapshot.shuffle = player.queue().shuffle;
  snapshot.repeat_one = player.queue().repeat;
  snapshot.pip_open = pip::PipState::is_open(app);
  return snapshot;
}

// A matching id is not enough: the same id with a new title or cover_hash counts as a different
// song.
bool same_song(const tembro_core::Song& a, const tembro_core::Song& b) {
  return a.id == b.id && a.title == b.title && a.artist == b.artist && a.album == b.album &&
         a.album_artist == b.album_artist && a.album_id == b.album_id &&
         a.folder_id == b.folder_id && a.file_path == b.file_path && a.filename == b.filename &&
         a.duration == b.duration && a.track_no == b.track_no && a.disc_no == b.disc_no &&
         a.cover_hash == b.cover_hash;
}

bool snapshot_eq(const BarSnapshot& a, const BarSnapshot& b) {
  if (a.playing != b.playing || a.shuffle != b.shuffle || a.pip_open != b.pip_open) return false;
  if (a.song.has_value() != b.song.has_value()) return false;
  // The has_value check above makes *b.song valid here: once a.song is set, b.song is too. Two
  // empty songs count as equal.
  if (a.song && !same_song(*a.song, *b.song)) return false;
  return a.repeat_one == b.repeat_one && a.volume == b.volume && a.muted == b.muted;
}

} // namespace tembro::views::player_bar
