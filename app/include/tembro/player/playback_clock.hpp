// The clock that position-dependent views observe instead of polling.
//
// An entity holding a tick counter. The player's ticker adds 1 and notifies the clock's
// observers every 250 ms while sound is wanted or audible, and not at all while
// playback is paused and silent; nothing else changes it. Main thread only.
#pragma once

#include <cstdint>

namespace tembro::player {

class Player;

class PlaybackClock {
 public:
  std::uint64_t ticks() const { return ticks_; }

 private:
  friend class Player; // the ticker is the clock's only writer
  std::uint64_t ticks_ = 0;
};

} // namespace tembro::player
