/*
 * Keeps the play order as a history, a current song and the upcoming songs, and answers each user
 * action with a QueueStep that says what to do. The list last given to play_list stays in
 * original, without duplicates, so that the order can be rebuilt when shuffle changes or repeat
 * starts over. Moves between the parts go through advance and set_current, which put the chosen
 * song in current. The random state rng moves on with each draw, so equal states and equal actions
 * give equal orders.
 */
#include <tembro_core/queue/play_queue.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace tembro_core::queue {

const SongRef* QueueStep::track() const {
  if (const auto* play = std::get_if<PlayTrack>(&value)) return &play->song;
  return nullptr;
}

// Steps that carry no song are equal when their kinds match; two PlayTrack steps must also name
// the same song.
bool operator==(const QueueStep& a, const QueueStep& b) {
  if (a.value.index() != b.value.index()) return false;
  const SongRef* track = a.track();
  return track == nullptr || *track == *b.track();
}

std::uint64_t PlayQueue::next_random() {
  // The fixed odd step takes rng through all 64-bit values before one repeats; the lines below
  // only mix the bits of a copy.
  rng += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = rng;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::size_t PlayQueue::random_index(std::size_t n) {
  // Scales a 64-bit draw to 0..n-1 without a division: for n = 10, a draw of 2^63 gives 5. With n
  // = 0 the result is 0, which is no valid index, so callers check first.
  unsigned __int128 product = static_cast<unsigned __int128>(next_random()) * n;
  return static_cast<std::size_t>(product >> 64);
}

void PlayQueue::shuffle_upcoming() {
  // Also keeps size() - 1 from wrapping round on an empty queue.
  if (upcoming.size() < 2) return;
  for (std::size_t i = upcoming.size() - 1; i >= 1; --i) {
    // i + 1 lets a song stay in its place, which a fair shuffle needs.
    std::size_t j = random_index(i + 1);
    std::swap(upcoming[i], upcoming[j]);
  }
}

// Requires a non-empty upcoming and aborts otherwise. The reference points into current, so it
// holds only until current changes.
const SongRef& PlayQueue::advance() {
  if (upcoming.empty()) {
    std::fputs("PlayQueue::advance called with nothing upcoming: check upcoming first\n", stderr);
    std::abort();
  }
  current = std::move(upcoming.front());
  upcoming.erase(upcoming.begin());
  return *current;
}

QueueStep PlayQueue::set_current(SongRef target) {
  // Compared before the assignment, which would make the two equal in any case.
  bool same = current && *current == target;
  current = target;
  if (same) return QueueStep::resume();
  return QueueStep::play_track(std::move(target));
}

QueueStep PlayQueue::next() {
  if (!upcoming.empty()) {
    // current still holds a moved-from song after this; advance() overwrites it at once.
    if (current) history.push_back(std::move(*current));
    return QueueStep::play_track(advance());
  }
  // current is left in place, so a later call reports the end of the queue again.
  if (!repeat) return current ? QueueStep::end_of_queue() : QueueStep::nothing();

  if (!original.empty()) {
    // Starts the list over: with A B C played to the end, A plays next and B C are upcoming. The
    // finished pass leaves no history.
    upcoming = original;
    history.clear();
    current.reset();
  } else {
    // Without a list, the songs played so far form the next round: history A B with current C
    // gives A B C.
    upcoming = std::move(history);
    history.clear();
    if (current) upcoming.push_back(std::move(*current));
    current.reset();
  }
  if (upcoming.empty()) return QueueStep::nothing();
  return QueueStep::play_track(advance());
}

QueueStep PlayQueue::previous() {
  if (!history.empty()) {
    SongRef previous_song = std::move(history.back());
    history.pop_back();
    if (current) {
      // The song being left goes to the front, so next() returns to it: history A B, current C and
      // upcoming D become history A, current B and upcoming C D.
      upcoming.insert(upcoming.begin(), std::move(*current));
      current.reset();
    }
    return set_current(std::move(previous_song));
  }
  return current ? QueueStep::rewind() : QueueStep::nothing();
}

QueueStep PlayQueue::jump_to(SongRef target) {
  if (current && *current == target) return QueueStep::resume();
  if (current) {
    history.push_back(std::move(*current));
    current.reset();
  }
  // The target may wait in either list; removing it keeps it from being both current and queued.
  std::erase(history, target);
  std::erase(upcoming, target);
  return set_current(std::move(target));
}

QueueStep PlayQueue::play_random() {
  // Comes first, because turning shuffle on rebuilds upcoming and so changes the number of songs
  // to draw from.
  set_shuffle(true);
  std::size_t n = history.size() + upcoming.size();
  if (n == 0) return current ? QueueStep::resume() : QueueStep::nothing();
  std::size_t r = random_index(n);
  // The two lists are indexed as one: with 3 songs in history, r = 4 picks upcoming[1]. The pick
  // is a copy, as jump_to erases the song from both.
  SongRef pick = r < history.size() ? history[r] : upcoming[r - history.size()];
  return jump_to(std::move(pick));
}

void PlayQueue::set_shuffle(bool on) {
  if (shuffle == on) return;
  shuffle = on;
  if (on) {
    repeat = false;
    upcoming = rebuild_upcoming(0);
    shuffle_upcoming();
    return;
  }
  // k is the place after the current song, or 0 if it is not in the list. With A B C D, current B
  // and no history, k = 2 gives C D A.
  std::size_t k = 0;
  if (current) {
    auto found = std::find(original.begin(), original.end(), *current);
    if (found != original.end()) k = static_cast<std::size_t>(found - original.begin()) + 1;
  }
  upcoming = rebuild_upcoming(k);
}

// Lists the unplayed songs of original from k to the end and then from the start to k. Songs in
// upcoming that are not part of original follow in their present order, so separately queued songs
// survive a shuffle change.
std::vector<SongRef> PlayQueue::rebuild_upcoming(std::size_t k) const {
  std::unordered_set<SongRef> played(history.begin(), history.end());
  if (current) played.insert(*current);
  std::unordered_set<SongRef> in_original(original.begin(), original.end());

  std::vector<SongRef> rebuilt;
  k = std::min(k, original.size());
  auto keep_unplayed = [&](auto first, auto last) {
    for (auto it = first; it != last; ++it) {
      if (!played.contains(*it)) rebuilt.push_back(*it);
    }
  };
  keep_unplayed(original.begin() + static_cast<std::ptrdiff_t>(k), original.end());
  keep_unplayed(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(k));
  for (const SongRef& song : upcoming) {
    if (!in_original.contains(song)) rebuilt.push_back(song);
  }
  return rebuilt;
}

QueueStep PlayQueue::play_list(SongRef start, std::vector<SongRef> list) {
  if (list.empty()) return jump_to(std::move(start));

  std::unordered_set<SongRef> seen;
  std::vector<SongRef> unique;
  unique.reserve(list.size());
  for (SongRef& song : list) {
    // The set takes its own copy first, so moving the song afterwards is fine; the first of
    // several duplicates keeps its place.
    if (seen.insert(song).second) unique.push_back(std::move(song));
  }
  original = std::move(unique);
  history.clear();

  auto at = std::find(original.begin(), original.end(), start);
  if (!shuffle && at != original.end()) {
    // Songs before the start are left out of this pass but stay in original, so repeat brings them
    // back.
    upcoming.assign(at + 1, original.end());
  } else {
    upcoming.clear();
    for (const SongRef& song : original) {
      if (!(song == start)) upcoming.push_back(song);
    }
    if (shuffle) shuffle_upcoming();
  }
  return set_current(std::move(start));
}

} // namespace tembro_core::queue
