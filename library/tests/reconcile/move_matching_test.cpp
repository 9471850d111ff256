/*
 * Checks how match_moves() pairs new files, the probes, with missing songs, the candidates, and
 * how probe_of() turns a scanned song into a probe. The result maps the index of a probe to the id
 * of the song it is taken to be. A hint decides first; then size, title and duration must agree,
 * or name, title and a coarser duration when the candidate has no stored size. Where several pairs
 * fit and the file name does not settle it, nothing is matched.
 */
#include <tembro_library/reconcile/move_matching.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tembro_library::reconcile {
namespace {

// Braces evaluate their parts from left to right, so the key is built from name before name is
// moved away. The key, such as "/new/b.mp3", is what the hints are looked up by.
Probe probe(std::string name, std::int64_t size, std::string title, double duration) {
  return Probe{"/new/" + name, std::move(name), std::move(title), size, duration};
}

// The same order matters here: "/old/" + name must stay ahead of std::move(name). A size of
// nullopt stands for a song stored without one.
MoveCandidate candidate(std::int64_t id, std::string name, std::optional<std::int64_t> size,
                        std::string title, double duration) {
  return MoveCandidate{id, "/old/" + name, size, std::move(name), std::move(title), duration};
}

using Matches = std::map<std::size_t, std::int64_t>;

struct MatchCase {
  const char* name;
  std::vector<Probe> probes;
  std::vector<MoveCandidate> candidates;
  // Maps a probe's key to the id of the song it was renamed from.
  std::map<std::string, std::int64_t> hints;
  Matches expected;
};

TEST(MatchMoves, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The duration cases close in on two limits. With equal sizes a difference of 0.004 s matches
  // and 0.015 s does not; without a stored size 0.9 s matches and a full second does not. NaN
  // compares false with everything, itself included, so two NaN durations do not agree.
  const MatchCase cases[] = {
      {"moved to another folder, same name",
       {probe("a.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {},
       {{0, 7}}},
      {"renamed, same size, title and duration",
       {probe("b.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.004)},
       {},
       {{0, 7}}},
      {"two identical copies of one missing song",
       {probe("x.mp3", 100, "song", 60.0), probe("y.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {},
       {}},
      {"one file fits two missing songs",
       {probe("x.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0), candidate(8, "b.mp3", 100, "song", 60.0)},
       {},
       {}},
      {"the file name settles what size and title cannot",
       {probe("b.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0), candidate(8, "b.mp3", 100, "song", 60.0)},
       {},
       {{0, 8}}},
      {"durations 0.015 s apart",
       {probe("a.mp3", 100, "song", 60.015)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {},
       {}},
      {"other size",
       {probe("a.mp3", 101, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {},
       {}},
      {"other title",
       {probe("a.mp3", 100, "other", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {},
       {}},
      {"no stored size: name, title and a second agree",
       {probe("a.mp3", 5, "song", 60.9)},
       {candidate(7, "a.mp3", std::nullopt, "song", 60.0)},
       {},
       {{0, 7}}},
      {"no stored size: durations a second apart",
       {probe("a.mp3", 5, "song", 61.0)},
       {candidate(7, "a.mp3", std::nullopt, "song", 60.0)},
       {},
       {}},
      {"no stored size: no title",
       {probe("a.mp3", 5, "", 60.0)},
       {candidate(7, "a.mp3", std::nullopt, "", 60.0)},
       {},
       {}},
      {"no stored size: other name",
       {probe("b.mp3", 5, "song", 60.0)},
       {candidate(7, "a.mp3", std::nullopt, "song", 60.0)},
       {},
       {}},
      {"a duration that is not a number",
       {probe("a.mp3", 100, "song", nan)},
       {candidate(7, "a.mp3", 100, "song", nan)},
       {},
       {}},
      {"a rename hint wins over any likeness",
       {probe("renamed.mp3", 1, "new title", 1.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {{"/new/renamed.mp3", 7}},
       {{0, 7}}},
      {"a hint for a song that is no candidate is ignored",
       {probe("renamed.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {{"/new/renamed.mp3", 99}},
       {{0, 7}}},
      {"a hinted song is not matched twice",
       {probe("renamed.mp3", 100, "song", 60.0), probe("copy.mp3", 100, "song", 60.0)},
       {candidate(7, "a.mp3", 100, "song", 60.0)},
       {{"/new/renamed.mp3", 7}},
       {{0, 7}}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_moves(c.probes, c.candidates, c.hints), c.expected);
  }
}

// The title loses case, marks and surplus spaces, while the name keeps its case and marks. The
// largest unsigned 64-bit size does not fit the signed field; a plain cast would make it -1, so it
// is capped at the signed maximum.
TEST(ProbeOf, CapsTheSizeAndFoldsTheTitle) {
  indexer::ScannedSong song;
  song.path = "/music/Dir/Đàn.MP3";
  song.title = "  Đàn   Ông ";
  song.size = std::numeric_limits<std::uint64_t>::max();
  song.duration = 2.5;
  const Probe probe = probe_of(song);
  EXPECT_EQ(probe.key, "/music/Dir/Đàn.MP3");
  EXPECT_EQ(probe.name_key, "Đàn.MP3");
  EXPECT_EQ(probe.title_key, "dan ong");
  EXPECT_EQ(probe.size, std::numeric_limits<std::int64_t>::max());
}

} // namespace
} // namespace tembro_library::reconcile
