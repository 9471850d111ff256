// The play queue: which song plays next. It holds song references only and plays
// nothing itself; every operation changes the queue and returns the step the player
// controller should take.
//
// The fields are public: the player controller and the views read them, the session
// conversion reads and fills them, and the controller's "add to queue" edits upcoming
// and history directly. The operations keep three properties, which the session's
// sanitize step restores for a loaded queue: shuffle and repeat are never both on;
// original holds no two equal references; no reference occurs twice among current,
// upcoming and history together.
//
// Used on the UI thread only; no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <tembro_core/queue/song_ref.hpp>

namespace tembro_core::queue {

struct QueueStep {
  struct PlayTrack {
    SongRef song; // load and play from the start
  };
  struct Resume {};     // keep the current song and play it without restarting
  struct Replay {};     // seek the current song to its start and play
  struct Rewind {};     // seek the current song to position 0
  struct EndOfQueue {}; // stop at the end; the last song stays current
  struct Nothing {};

  std::variant<PlayTrack, Resume, Replay, Rewind, EndOfQueue, Nothing> value;

  static QueueStep play_track(SongRef song) { return {PlayTrack{std::move(song)}}; }
  static QueueStep resume() { return {Resume{}}; }
  static QueueStep replay() { return {Replay{}}; }
  static QueueStep rewind() { return {Rewind{}}; }
  static QueueStep end_of_queue() { return {EndOfQueue{}}; }
  static QueueStep nothing() { return {Nothing{}}; }

  template <class Kind> bool is() const { return std::holds_alternative<Kind>(value); }
  // The song of a PlayTrack step; null for the other kinds.
  const SongRef* track() const;

  friend bool operator==(const QueueStep& a, const QueueStep& b);
};

class PlayQueue {
 public:
  std::vector<SongRef> original; // the list the user started, deduplicated, never shuffled
  std::vector<SongRef> history;  // songs that were current before, oldest first
  std::vector<SongRef> upcoming; // songs still to play, the next one first
  std::optional<SongRef> current;
  std::uint64_t rng = 0; // SplitMix64 state; seeded with random_seed() for a real queue
  bool shuffle = false;
  bool repeat = false; // repeat the current song ("one" in the session)

  [[nodiscard]] QueueStep next();
  [[nodiscard]] QueueStep previous();
  [[nodiscard]] QueueStep jump_to(SongRef target);
  [[nodiscard]] QueueStep play_random();
  [[nodiscard]] QueueStep play_list(SongRef start, std::vector<SongRef> list);
  // Turning shuffle on turns repeat off and reshuffles what is left to play; turning it
  // off continues in the order of original after the current song.
  void set_shuffle(bool on);
  // Moves the first upcoming song to current and returns it. Call only when upcoming is
  // not empty.
  const SongRef& advance();
  // Resume when target is already current, else PlayTrack of target.
  [[nodiscard]] QueueStep set_current(SongRef target);
  // original from position k, then before k, without history and current; then the
  // songs of upcoming that are not in original.
  [[nodiscard]] std::vector<SongRef> rebuild_upcoming(std::size_t k) const;

  // One SplitMix64 step.
  std::uint64_t next_random();
  // An index below n from one generator step: the high half of output * n.
  std::size_t random_index(std::size_t n);

 private:
  void shuffle_upcoming();
};

} // namespace tembro_core::queue
