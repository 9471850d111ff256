// How far the engine has got with the current track.
//
// Playing or paused is not a state: it is the player's playing intent together with the
// engine's silence flag.
#pragma once

#include <cstdint>

namespace tembro::player {

enum class TrackStateKind : std::uint8_t {
  // No track in the engine. Entered at start, when the current song leaves the library,
  // and by opening files before any load; left by the next load.
  Idle = 0,
  // A song is chosen and its record is being fetched, or (after a restore) it waits to be
  // loaded. Left for Loading when the record arrives, for Failed when there is none.
  Resolving = 1,
  // The engine was sent Load and has not reported Loaded yet. Left for Active on Loaded.
  Loading = 2,
  // The engine holds the track; the live position comes from the engine.
  Active = 3,
  // The track failed. Left only by the next load.
  Failed = 4,
};

struct TrackState {
  TrackStateKind kind = TrackStateKind::Idle;
  // Resolving and Loading: where the track starts. Active: the start of the last load or
  // seek. Idle and Failed: 0.
  double position = 0.0;

  static TrackState idle() { return {}; }
  static TrackState resolving(double at) { return {TrackStateKind::Resolving, at}; }
  static TrackState loading(double at) { return {TrackStateKind::Loading, at}; }
  static TrackState active(double at) { return {TrackStateKind::Active, at}; }
  static TrackState failed() { return {TrackStateKind::Failed, 0.0}; }

  bool is(TrackStateKind k) const { return kind == k; }
  bool operator==(const TrackState&) const = default;
};

} // namespace tembro::player
