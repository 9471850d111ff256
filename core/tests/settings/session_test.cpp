/*
 * Checks how a play session is kept in its JSON file and how it is turned into a play queue and
 * back. The file tests write text into a temporary folder, load it through Session::load, and
 * compare the result, the captured log and what is left on disk. Loading is lenient: a bad value
 * costs its own key, repairs are silent, and a text that is not a readable JSON object is moved to
 * a .bad file. The tests without a file cover sanitize, from_session and write_session.
 */
#include <tembro_core/settings/session.hpp>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <tembro_core/settings/json_saver.hpp>

#include "ignored_keys.hpp"

namespace tembro_core::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using queue::SongRef;

// Binary mode keeps the bytes unchanged for exact comparison. A missing file reads as an empty
// string, so callers that care about existence check it separately.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, std::string_view text) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next load.
  std::ofstream(path, std::ios::binary) << text;
}

SongRef lib(std::int64_t id) {
  return SongRef::library(id);
}

std::vector<SongRef> libs(std::initializer_list<std::int64_t> ids) {
  std::vector<SongRef> refs;
  for (std::int64_t id : ids)
    refs.push_back(lib(id));
  return refs;
}

// Member order matters: folder_ and path_ are built from dir_, and log_ comes last, so the capture
// is removed before the folder goes away. A fresh folder and log are made for each test.
class SessionFile : public ::testing::Test {
 protected:
  std::vector<std::string> ignored_keys() const { return testing::ignored_keys(log_); }

  base::testing::TempDir dir_{"tembro-session"};
  fs::path folder_ = dir_.path();
  fs::path path_ = folder_ / "session.json";
  testing::LogCapture log_;
};

TEST_F(SessionFile, DefaultRecordHasTheExactLayout) {
  EXPECT_EQ(Session{}.file_text(), "{\n"
                                   "  \"current\": null,\n"
                                   "  \"positionSec\": 0.0,\n"
                                   "  \"original\": [],\n"
                                   "  \"history\": [],\n"
                                   "  \"queue\": [],\n"
                                   "  \"shuffle\": false,\n"
                                   "  \"repeat\": \"off\"\n"
                                   "}");
}

TEST_F(SessionFile, RecordRoundTripsByteForByte) {
  Session s;
  // Backslashes and quotes have to be escaped in the file and come back unchanged.
  s.current = SongRef::external("C:\\Music\\a \"b\".mp3");
  s.position_sec = 83.25;
  s.original = {lib(1), lib(-3), SongRef::external("/music/é.flac")};
  s.history = libs({1});
  s.queue = libs({-3});
  // Works only because shuffle is off here; with shuffle on, loading would turn repeat off and the
  // round trip would fail. For the same reason no song is in more than one of current, queue and
  // history.
  s.repeat = Repeat::One;
  auto text = s.file_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(
      text->find("  \"current\": {\n    \"external\": \"C:\\\\Music\\\\a \\\"b\\\".mp3\"\n  },"),
      std::string::npos)
      << *text;
  EXPECT_NE(text->find("  \"history\": [\n    {\n      \"library\": 1\n    }\n  ],"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("\"positionSec\": 83.25,"), std::string::npos);
  write_file(path_, *text);
  Session loaded = Session::load(path_);
  EXPECT_EQ(loaded, s);
  EXPECT_EQ(loaded.file_text(), *text);
  EXPECT_TRUE(log_.records().empty());
}

struct LoadCase {
  const char* name;
  const char* file;
  std::function<void(Session&)> expect;
  std::vector<std::string> ignored;
};

TEST_F(SessionFile, LenientLoadAndRepair) {
  // Each row gives the file text, the change it makes to a default Session, and the keys that must
  // be warned about. A value of the wrong type is ignored with a warning, while a readable value
  // that breaks a rule is repaired without one. In "bad current" the song is dropped first, so
  // position 4 has no song to belong to and falls back to 0.
  const LoadCase kCases[] = {
      {"position without a song", R"({"positionSec": 12.5})", [](Session&) {}, {}},
      {"negative position",
       R"({"current": {"library": 5}, "positionSec": -3})",
       [](Session& s) { s.current = lib(5); },
       {}},
      {"integer position",
       R"({"current": {"library": 5}, "positionSec": 12})",
       [](Session& s) {
         s.current = lib(5);
         s.position_sec = 12.0;
       },
       {}},
      {"shuffle turns repeat off",
       R"({"shuffle": true, "repeat": "one"})",
       [](Session& s) { s.shuffle = true; },
       {}},
      {"unknown repeat",
       R"({"repeat": "all", "shuffle": true})",
       [](Session& s) { s.shuffle = true; },
       {"repeat"}},
      {"one bad element fails its list only",
       R"({"history": [{"library": 1}, 5], "queue": [{"library": 2}]})",
       [](Session& s) { s.queue = libs({2}); },
       {"history"}},
      {"unknown key", R"({"volume": 3})", [](Session&) {}, {}},
      {"null position", R"({"positionSec": null})", [](Session&) {}, {"positionSec"}},
      {"null list", R"({"history": null})", [](Session&) {}, {"history"}},
      {"bad current",
       R"({"current": {"library": 1.0}, "positionSec": 4})",
       [](Session&) {},
       {"current"}},
      {"repeat as a one-member map is not accepted",
       R"({"repeat": {"one": null}})",
       [](Session&) {},
       {"repeat"}},
      {"duplicates across current, queue and history",
       R"({"current": {"library": 1},
           "queue": [{"library": 2}, {"library": 1}, {"library": 2}],
           "history": [{"library": 3}, {"library": 2}, {"library": 3}]})",
       [](Session& s) {
         // Current wins over queue, and queue over history. Queue 2, 1, 2 loses the 1, which is
         // playing, and the second 2. History 3, 2, 3 loses the 2, which is queued, and the second
         // 3.
         s.current = lib(1);
         s.queue = libs({2});
         s.history = libs({3});
       },
       {}},
      {"original keeps its first occurrences and may share with the others",
       R"({"current": {"library": 1}, "original": [{"library": 1}, {"library": 2},
           {"library": 1}, {"library": 3}]})",
       [](Session& s) {
         s.current = lib(1);
         // 1, 2, 1, 3 loses only the second 1; the first stays although that song is also current.
         s.original = libs({1, 2, 3});
       },
       {}},
      {"external duplicates compare by path key",
       R"({"queue": [{"external": "/m/a.mp3"}, {"external": "/m/a.mp3/"}, {"external": "/m/A.mp3"}]})",
       [](Session& s) {
         // The trailing slash makes no difference to the key, but upper and lower case do.
         s.queue = {SongRef::external("/m/a.mp3"), SongRef::external("/m/A.mp3")};
       },
       {}},
  };
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The counts below are for one row, so records from the row before must go.
    log_.clear();
    write_file(path_, c.file);
    Session expected;
    c.expect(expected);
    EXPECT_EQ(Session::load(path_), expected);
    EXPECT_EQ(ignored_keys(), c.ignored);
    // Also proves that repairs and unknown keys log nothing.
    EXPECT_EQ(log_.messages().size(), c.ignored.size());
  }
}

TEST_F(SessionFile, BrokenFilesAreSetAside) {
  struct Case {
    const char* name;
    std::string file;
    std::string reason;
  };
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The last row is one level too deep: the object is level 1, so 128 brackets inside it reach
  // level 129.
  const Case kCases[] = {
      {"array", "[]", "not a JSON object"},
      {"string", "\"x\"", "not a JSON object"},
      {"byte-order mark", "\xEF\xBB\xBF{}", " at line 1 column 1"},
      {"nesting beyond 128 levels", "{\"x\": " + nested(128) + "}", "recursion limit exceeded"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    write_file(path_, c.file);
    EXPECT_EQ(Session::load(path_), Session{});
    EXPECT_FALSE(fs::exists(path_));
    // The .bad file from the row before is still there, so setting a file aside must replace an
    // older one.
    EXPECT_EQ(read_file(path_.string() + ".bad"), c.file);
    ASSERT_EQ(log_.messages().size(), 1u);
    EXPECT_NE(log_.messages()[0].find(c.reason), std::string::npos) << log_.messages()[0];
  }
  // 128 levels in all are still read.
  log_.clear();
  // The object and 127 brackets make exactly 128 levels. The key is unknown, so the result is a
  // default session and nothing is logged.
  write_file(path_, "{\"x\": " + nested(127) + "}");
  EXPECT_EQ(Session::load(path_), Session{});
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(SessionFile, MissingFileIsSilent) {
  EXPECT_EQ(Session::load(path_), Session{});
  EXPECT_TRUE(log_.records().empty());
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST(SessionSanitize, PositionRules) {
  Session s;
  // A song is needed, as a position without one is reset anyway and would hide the rule under
  // test.
  s.current = lib(1);
  s.position_sec = -0.0;
  s.sanitize();
  EXPECT_TRUE(std::signbit(s.position_sec)) << "-0 is not negative and stays";
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.5}) {
    s.position_sec = bad;
    s.sanitize();
    EXPECT_EQ(s.position_sec, 0.0);
  }
}

TEST_F(SessionFile, SaveWritesThroughTheSaverAndNothingWithout) {
  Session s;
  s.current = lib(9);
  s.position_sec = 1.5;
  s.save(nullptr);
  {
    auto saver = JsonSaver::spawn(path_, 1h);
    ASSERT_TRUE(saver.has_value());
    // The saver ends with this block, before the file is read. The text has to be written by then,
    // since the test does not wait for the hour given to spawn.
    s.save(&*saver);
  }
  EXPECT_EQ(read_file(path_), s.file_text().value());
  EXPECT_TRUE(log_.records().empty());
}

TEST(SessionQueue, FromSessionSanitizesACopy) {
  Session s;
  s.current = lib(1);
  s.position_sec = 30.0;
  s.original = libs({1, 2, 3, 2});
  s.queue = libs({2, 1, 3});
  s.history = libs({3, 4});
  s.shuffle = true;
  s.repeat = Repeat::One;
  const Session before = s;

  // Current is 1, so the queue 2, 1, 3 becomes 2, 3. History 3, 4 then loses the 3, which is
  // queued, and original loses its second 2. Shuffle is on, so repeat comes out false.
  queue::PlayQueue q = queue::from_session(s);
  EXPECT_EQ(s, before);
  EXPECT_EQ(q.current, lib(1));
  EXPECT_EQ(q.original, libs({1, 2, 3}));
  EXPECT_EQ(q.upcoming, libs({2, 3}));
  EXPECT_EQ(q.history, libs({4}));
  EXPECT_TRUE(q.shuffle);
  EXPECT_FALSE(q.repeat);
  // Each queue gets its own random state.
  EXPECT_NE(q.rng, queue::from_session(s).rng);

  s.shuffle = false;
  // Repeat is still One in s, because the earlier calls repaired only their own copy.
  EXPECT_TRUE(queue::from_session(s).repeat);
}

TEST(SessionQueue, WriteSessionCopiesEverythingButThePosition) {
  queue::PlayQueue q;
  q.current = lib(7);
  q.original = libs({6, 7, 8});
  q.history = libs({6});
  q.upcoming = libs({8});
  q.repeat = true;
  Session s;
  s.position_sec = 42.0;
  // Stale content that must be replaced, not added to.
  s.queue = libs({99});
  queue::write_session(q, s);
  Session expected;
  expected.current = lib(7);
  // The queue has no position to give, so the value already in the session has to survive.
  expected.position_sec = 42.0;
  expected.original = libs({6, 7, 8});
  expected.history = libs({6});
  expected.queue = libs({8});
  expected.repeat = Repeat::One;
  EXPECT_EQ(s, expected);
  // And back: the same queue state.
  queue::PlayQueue again = queue::from_session(s);
  EXPECT_EQ(again.upcoming, q.upcoming);
  EXPECT_EQ(again.current, q.current);
  EXPECT_TRUE(again.repeat);
}

} // namespace
} // namespace tembro_core::settings
