/*
 * Puts a play queue into a written-out state, runs an operation and compares both the returned
 * step and the whole state afterwards. Each song is a letter: make turns a State into a queue,
 * describe turns a step into words, and expect_state reads the queue back as letters. The table
 * covers results that do not depend on chance. Later tests set rng directly, which makes the
 * shuffled orders repeatable, and the last one runs a long random mix and checks what must hold
 * after each operation.
 */
#include <tembro_core/queue/play_queue.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

namespace tembro_core::queue {
namespace {

// Songs are single letters so that a list reads as a word; "X" in a case is a song from
// outside original.
SongRef song(char name) {
  return SongRef::external(std::string("/music/") + name + ".mp3");
}

std::vector<SongRef> songs(std::string_view names) {
  std::vector<SongRef> out;
  for (char c : names)
    out.push_back(song(c));
  return out;
}

// Takes the character before ".mp3": "/music/A.mp3" has 12 characters, so index 12 - 5 = 7 is "A".
// The reference must hold an external path, as those from song() do.
char name_of(const SongRef& ref) {
  std::string path = ref.external_path()->string();
  return path[path.size() - 5];
}

std::string names(const std::vector<SongRef>& list) {
  std::string out;
  for (const SongRef& ref : list)
    out += name_of(ref);
  return out;
}

// The word "nothing" is the fallback, so a step of a kind not tested above it would read as
// "nothing" too. A new kind needs its own line here.
std::string describe(const QueueStep& step) {
  if (const SongRef* track = step.track()) return std::string("play ") + name_of(*track);
  if (step.is<QueueStep::Resume>()) return "resume";
  if (step.is<QueueStep::Replay>()) return "replay";
  if (step.is<QueueStep::Rewind>()) return "rewind";
  if (step.is<QueueStep::EndOfQueue>()) return "end";
  return "nothing";
}

// Fields left out of a row are empty or off, so a row shows just what matters. Designated
// initializers must follow the order of declaration. History ends with the song left last, and
// upcoming starts with the one that next() will play.
struct State {
  std::string_view original = {};
  std::string_view history = {};
  std::string_view upcoming = {};
  char current = 0; // 0: none
  bool shuffle = false;
  bool repeat = false;
};

// Writes the fields directly instead of calling set_shuffle, so building a state neither reorders
// upcoming nor clears repeat. rng keeps its default, and tests that depend on a random order set
// it themselves.
PlayQueue make(const State& s) {
  PlayQueue q;
  q.original = songs(s.original);
  q.history = songs(s.history);
  q.upcoming = songs(s.upcoming);
  if (s.current) q.current = song(s.current);
  q.shuffle = s.shuffle;
  q.repeat = s.repeat;
  return q;
}

// rng is not compared, so a test that cares about the number of draws has to check it separately.
void expect_state(const PlayQueue& q, const State& s) {
  EXPECT_EQ(names(q.original), s.original);
  EXPECT_EQ(names(q.history), s.history);
  EXPECT_EQ(names(q.upcoming), s.upcoming);
  // No current song becomes 0, the same value that State uses for none.
  EXPECT_EQ(q.current ? name_of(*q.current) : 0, s.current);
  EXPECT_EQ(q.shuffle, s.shuffle);
  EXPECT_EQ(q.repeat, s.repeat);
}

struct Case {
  const char* name;
  State before;
  // A callable rather than a method pointer, because some rows make two calls or call set_shuffle
  // and supply a step of their own.
  std::function<QueueStep(PlayQueue&)> op;
  std::string step;
  State after;
};

// Where a row turns shuffle on, upcoming holds at most one song, so no row depends on a random
// order. Keep it so when adding rows, because make does not fix rng.
const Case kCases[] = {
    {"next on an empty queue", {}, [](PlayQueue& q) { return q.next(); }, "nothing", {}},
    {"previous on an empty queue", {}, [](PlayQueue& q) { return q.previous(); }, "nothing", {}},
    {"play_random on an empty queue turns shuffle on",
     {},
     [](PlayQueue& q) { return q.play_random(); },
     "nothing",
     {.shuffle = true}},
    {"play_random with only a current song resumes it",
     {.original = "A", .current = 'A'},
     [](PlayQueue& q) { return q.play_random(); },
     "resume",
     {.original = "A", .current = 'A', .shuffle = true}},
    {"next moves the current song to history",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'},
     [](PlayQueue& q) { return q.next(); },
     "play C",
     {.original = "ABC", .history = "AB", .current = 'C'}},
    {"last song without repeat ends the queue and stays current",
     {.original = "ABC", .history = "AB", .current = 'C'},
     [](PlayQueue& q) { return q.next(); },
     "end",
     {.original = "ABC", .history = "AB", .current = 'C'}},
    {"repeat wraps around to original",
     {.original = "ABC", .history = "AB", .current = 'C', .repeat = true},
     [](PlayQueue& q) { return q.next(); },
     "play A",
     {.original = "ABC", .upcoming = "BC", .current = 'A', .repeat = true}},
    {"repeat without original replays history then current",
     {.history = "AB", .current = 'C', .repeat = true},
     [](PlayQueue& q) { return q.next(); },
     "play A",
     {.upcoming = "BC", .current = 'A', .repeat = true}},
    {"repeat with nothing at all",
     {.repeat = true},
     [](PlayQueue& q) { return q.next(); },
     "nothing",
     {.repeat = true}},
    {"previous puts the current song back in front",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'},
     [](PlayQueue& q) { return q.previous(); },
     "play A",
     {.original = "ABC", .upcoming = "BC", .current = 'A'}},
    {"next after previous plays the same song again",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'},
     [](PlayQueue& q) {
       (void)q.previous();
       // previous() has left A current, history empty and upcoming "BC". next() moves A back to
       // history and takes B from the front, which restores the starting state exactly.
       return q.next();
     },
     "play B",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'}},
    {"previous without history rewinds",
     {.original = "AB", .upcoming = "B", .current = 'A'},
     [](PlayQueue& q) { return q.previous(); },
     "rewind",
     {.original = "AB", .upcoming = "B", .current = 'A'}},
    {"jump to the current song changes nothing",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'},
     [](PlayQueue& q) { return q.jump_to(song('B')); },
     "resume",
     {.original = "ABC", .history = "A", .upcoming = "C", .current = 'B'}},
    {"jump to a song in history",
     {.original = "ABCD", .history = "AB", .upcoming = "D", .current = 'C'},
     [](PlayQueue& q) { return q.jump_to(song('A')); },
     "play A",
     {.original = "ABCD", .history = "BC", .upcoming = "D", .current = 'A'}},
    {"jump to an upcoming song takes it out of upcoming",
     {.original = "ABCD", .upcoming = "BCD", .current = 'A'},
     [](PlayQueue& q) { return q.jump_to(song('C')); },
     "play C",
     {.original = "ABCD", .history = "A", .upcoming = "BD", .current = 'C'}},
    {"jump to a song from outside",
     {.original = "AB", .upcoming = "B", .current = 'A'},
     [](PlayQueue& q) { return q.jump_to(song('X')); },
     "play X",
     {.original = "AB", .history = "A", .upcoming = "B", .current = 'X'}},
    {"play_list drops repeats and continues after the start",
     {.original = "QR", .history = "Q", .current = 'R'},
     [](PlayQueue& q) { return q.play_list(song('B'), songs("ABAC")); },
     "play B",
     {.original = "ABC", .upcoming = "C", .current = 'B'}},
    {"play_list from a start outside the list plays the whole list after it",
     {},
     [](PlayQueue& q) { return q.play_list(song('X'), songs("ABA")); },
     "play X",
     {.original = "AB", .upcoming = "AB", .current = 'X'}},
    {"play_list whose start is already current resumes",
     {.original = "AB", .history = "A", .current = 'B'},
     [](PlayQueue& q) { return q.play_list(song('B'), songs("BC")); },
     "resume",
     {.original = "BC", .upcoming = "C", .current = 'B'}},
    {"play_list with an empty list is a jump",
     {.original = "AB", .upcoming = "B", .current = 'A'},
     [](PlayQueue& q) { return q.play_list(song('B'), {}); },
     "play B",
     {.original = "AB", .history = "A", .current = 'B'}},
    {"set_current of another song plays it",
     {.original = "AB", .current = 'A'},
     [](PlayQueue& q) { return q.set_current(song('B')); },
     "play B",
     {.original = "AB", .current = 'B'}},
    {"shuffle off continues after the current song and keeps outside songs last",
     {.original = "ABCDE", .history = "A", .upcoming = "EBX", .current = 'C', .shuffle = true},
     [](PlayQueue& q) {
       // The new order follows original from the song after C and wraps around: D, E, A, B. A is
       // skipped because it is in history, D comes in although upcoming lacked it, and X, unknown
       // to original, goes last, giving "DEBX".
       q.set_shuffle(false);
       // A filler for the step column, so "nothing" in this row is not an answer from the queue.
       return QueueStep::nothing();
     },
     "nothing",
     {.original = "ABCDE", .history = "A", .upcoming = "DEBX", .current = 'C'}},
    {"shuffle off with a current song outside original starts at the top",
     {.original = "ABC", .history = "B", .upcoming = "CA", .current = 'X', .shuffle = true},
     [](PlayQueue& q) {
       // X has no place in original, so the walk starts at its first song: A, then B, which is
       // skipped as it is in history, then C.
       q.set_shuffle(false);
       return QueueStep::nothing();
     },
     "nothing",
     {.original = "ABC", .history = "B", .upcoming = "AC", .current = 'X'}},
    {"shuffle on turns repeat off",
     {.original = "AB", .upcoming = "B", .current = 'A', .repeat = true},
     [](PlayQueue& q) {
       // With a single upcoming song the shuffle has one possible result, so the row can state the
       // order without fixing rng.
       q.set_shuffle(true);
       return QueueStep::nothing();
     },
     "nothing",
     {.original = "AB", .upcoming = "B", .current = 'A', .shuffle = true}},
};

TEST(PlayQueue, Operations) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PlayQueue q = make(c.before);
    EXPECT_EQ(describe(c.op(q)), c.step);
    expect_state(q, c.after);
  }
}

TEST(PlayQueue, GeneratorIsSplitMix64) {
  PlayQueue q;
  // rng is the whole state of the generator, so setting it restarts the sequence at a known point.
  q.rng = 0;
  // Reference outputs of SplitMix64 seeded with 0.
  EXPECT_EQ(q.next_random(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(q.next_random(), 0x6e789e6aa1b965f4ULL);
  // The index is the high half of output * n, not output % n.
  q.rng = 0;
  // The first output lies at about 0.8833 of the 64-bit range, so the index is 883. The product
  // needs 128 bits, as it would overflow 64.
  EXPECT_EQ(q.random_index(1000),
            static_cast<std::size_t>(
                (static_cast<unsigned __int128>(0xe220a8397b1dcdafULL) * 1000) >> 64));
}

TEST(PlayQueue, ShuffleOrderIsFixedBySeed) {
  // Orders worked out by hand from the generator and the Fisher-Yates steps.
  PlayQueue q = make({.original = "ABCDEFGH", .upcoming = "BCDEFGH", .current = 'A'});
  q.rng = 0;
  q.set_shuffle(true);
  // The shuffle goes from the last position down, swapping each song with one at or before it. For
  // 7, 6, 5, 4, 3 and 2 candidates the draws give indexes 6, 2, 0, 3, 0 and 0. BCDEFGH first stays
  // as it is, then becomes BCGEFDH, FCGEBDH, stays again, and ends as GCFEBDH and CGFEBDH.
  EXPECT_EQ(names(q.upcoming), "CGFEBDH");
  // The last remaining position needs no draw, so rng has moved by six times the SplitMix64
  // increment, modulo 2^64. An extra or missing draw would change every later pick.
  EXPECT_EQ(q.rng, 0xb54cda58fbbee87eULL); // seven steps used

  // Shuffle is already on, so the order is kept and one more draw picks index 1 of seven, which is
  // G. G leaves upcoming, the rest close up in order, and A goes to history.
  EXPECT_EQ(describe(q.play_random()), "play G");
  expect_state(q, {.original = "ABCDEFGH",
                   .history = "A",
                   .upcoming = "CFEBDH",
                   .current = 'G',
                   .shuffle = true});

  PlayQueue list = make({.shuffle = true});
  list.rng = 42;
  EXPECT_EQ(describe(list.play_list(song('C'), songs("ABCDEF"))), "play C");
  // With shuffle on, the songs before the start are queued too: A and B appear although they
  // precede C in the list.
  EXPECT_EQ(names(list.upcoming), "BDFAE");
  // original keeps the order of the list, which is what turning shuffle off later goes back to.
  EXPECT_EQ(names(list.original), "ABCDEF");
}

TEST(PlayQueue, NoGeneratorStepsWhenNothingToShuffle) {
  PlayQueue already = make({.original = "ABC", .upcoming = "CB", .current = 'A', .shuffle = true});
  already.rng = 5;
  // Turning on what is already on must not reshuffle, or the order the user sees would change
  // under them.
  already.set_shuffle(true);
  EXPECT_EQ(already.rng, 5u);
  EXPECT_EQ(names(already.upcoming), "CB");

  PlayQueue single = make({.original = "AB", .upcoming = "B", .current = 'A'});
  single.rng = 5;
  // One song leaves nothing to swap, so the generator must not move either.
  single.set_shuffle(true);
  EXPECT_EQ(single.rng, 5u);
  EXPECT_EQ(names(single.upcoming), "B");
}

// Drives the queue through a long deterministic mix of operations, as the player
// controller would call them, and checks the properties every operation must keep.
TEST(PlayQueue, OperationsKeepTheQueueProperties) {
  PlayQueue q;
  q.rng = 7;
  // Keeping the choice of operations apart from the queue's own draws means that a change in how
  // often the queue draws does not alter the script.
  PlayQueue script; // a second generator that picks the operations
  script.rng = 99;
  const std::string pool = "ABCDEFGH";
  // With eight songs in the pool, repeats and jumps to songs already queued come up often, which
  // is where duplicates could arise.
  auto pick = [&] { return song(pool[script.random_index(pool.size())]); };

  for (int i = 0; i < 3000; ++i) {
    // Stays empty for the cases that return no step, so the check on the played song is skipped
    // for them.
    std::optional<QueueStep> step;
    switch (script.random_index(8)) {
    case 0:
      step = q.next();
      break;
    case 1:
      step = q.previous();
      break;
    case 2:
      step = q.jump_to(pick());
      break;
    case 3:
      step = q.play_random();
      break;
    case 4: {
      std::vector<SongRef> list;
      // Gives zero to five songs, possibly with repeats, and the start picked below need not be
      // among them, so empty lists and outside starts are covered too.
      for (std::size_t n = script.random_index(6); n > 0; --n)
        list.push_back(pick());
      step = q.play_list(pick(), std::move(list));
      break;
    }
    case 5:
      q.set_shuffle(!q.shuffle);
      break;
    case 6:
      q.repeat = !q.repeat;
      // repeat is a plain field, so switching it on does not touch shuffle. The caller has to turn
      // shuffle off, whereas set_shuffle(true) clears repeat by itself.
      if (q.repeat) q.set_shuffle(false);
      break;
    case 7:
      if (!q.upcoming.empty()) {
        // advance() replaces current, so the old song is copied first and then added to history by
        // the caller. Without that step it would be lost to previous().
        std::optional<SongRef> old = q.current;
        (void)q.advance();
        if (old) q.history.push_back(*old);
      }
      break;
    }
    SCOPED_TRACE(i);
    ASSERT_FALSE(q.shuffle && q.repeat);
    std::unordered_set<SongRef> original(q.original.begin(), q.original.end());
    // The set merges equal songs, so equal sizes mean that original holds no song twice.
    ASSERT_EQ(original.size(), q.original.size());
    std::unordered_set<SongRef> seen(q.history.begin(), q.history.end());
    seen.insert(q.upcoming.begin(), q.upcoming.end());
    if (q.current) seen.insert(*q.current);
    // A song may be in one place only: history, upcoming or current. With history "AB", upcoming
    // "C" and current B, the set would hold 3 songs against a sum of 4.
    ASSERT_EQ(seen.size(), q.history.size() + q.upcoming.size() + (q.current ? 1 : 0));
    if (step && step->track()) {
      // A step that plays a song must name the current one, or the player and the queue would
      // drift apart.
      ASSERT_TRUE(q.current);
      ASSERT_EQ(*step->track(), *q.current);
    }
  }
}

} // namespace
} // namespace tembro_core::queue
