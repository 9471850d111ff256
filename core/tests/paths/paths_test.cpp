/*
 * Pins down how paths become keys and text, when one path lies below another, which file
 * extensions count as audio and where the program keeps its folders. Tables of input and expected
 * value drive the text rules, with SCOPED_TRACE naming the row that failed. The folder tests work
 * through environment variables, which belong to the whole process, so they must not run beside
 * other threads that read or change them. The last test takes seeds from the queue code and checks
 * that they do not repeat.
 */
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/queue/random_seed.hpp>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace tembro_core::paths {
namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
using base::testing::ScopedEnv;

struct PathKeyCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

// Trailing slashes go unless nothing else would be left: "/music/rock///" loses all three, but
// "//" stays whole, since stripping it would give the empty key, which is a different one.
constexpr PathKeyCase kPathKeyCases[] = {
    {"trailing slash removed", "/music/rock/", "/music/rock"},
    {"several trailing slashes removed", "/music/rock///", "/music/rock"},
    {"inner repeated slashes kept", "/music//rock", "/music//rock"},
    {"case kept", "/Music/Song.MP3", "/Music/Song.MP3"},
    {"non-ASCII case kept", "/Musik/ÄΣ", "/Musik/ÄΣ"},
    {"backslash kept", "/music/a\\b.mp3", "/music/a\\b.mp3"},
    {"trailing backslash is a name character", "/music\\", "/music\\"},
    {"lone slash stays", "/", "/"},
    {"only slashes stay whole", "//", "//"},
    {"empty stays empty", "", ""},
    {"relative text", "music/", "music"},
};

TEST(PathKey, Cases) {
  for (const PathKeyCase& c : kPathKeyCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_key(c.input), c.expected);
  }
}

TEST(PathKey, FilesDifferingOnlyInCaseKeepDistinctKeys) {
  EXPECT_NE(path_key("/music/Song.mp3"), path_key("/music/song.mp3"));
  // is_under counts equal keys as inside, so these two checks would fail if case were folded
  // anywhere in the comparison.
  EXPECT_FALSE(is_under("/music/Song.mp3", "/music/song.mp3"));
  EXPECT_FALSE(is_under("/music/song.mp3", "/music/Song.mp3"));
}

struct IsUnderCase {
  const char* name;
  std::string_view path;
  std::string_view root;
  bool expected;
};

// A match has to end at a separator. "/musical/b.flac" starts with "/music", but the next
// character is "a", so it is a sibling. The roots "/" and "" both hold "/"-rooted paths and refuse
// relative ones.
constexpr IsUnderCase kIsUnderCases[] = {
    {"equal keys", "/music", "/music/", true},
    {"file below root", "/music/A/b.flac", "/music", true},
    {"deep below root with trailing slash", "/music/A/B/c.mp3", "/music/", true},
    {"sibling with the root as prefix", "/musical/b.flac", "/music", false},
    {"root below path", "/music", "/music/A", false},
    {"case differs", "/Music/a.mp3", "/music", false},
    {"backslash is no separator", "/music\\a.mp3", "/music", false},
    {"lone slash root holds absolute paths", "/anything/x.mp3", "/", true},
    {"lone slash root holds itself", "/", "/", true},
    {"lone slash root refuses relative paths", "music/x.mp3", "/", false},
    {"empty root holds absolute paths", "/x.mp3", "", true},
    {"empty root holds the empty path", "", "", true},
    {"empty root refuses relative paths", "x.mp3", "", false},
    {"double slash root", "//net/x", "//", true},
};

TEST(IsUnder, Cases) {
  for (const IsUnderCase& c : kIsUnderCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_under(c.path, c.root), c.expected);
  }
}

TEST(IsUnderText, IllFormedBytesCompareAsReplacementCharacter) {
  std::filesystem::path root("/music/\xff");
  // The text carries the raw byte FF while the root's text form spells it EF BF BD, so a match
  // needs the same replacement on both sides.
  EXPECT_TRUE(is_under_text("/music/\xff/a.mp3", root));
  EXPECT_EQ(path_text(root), "/music/\xEF\xBF\xBD");
  EXPECT_FALSE(is_under_text("/music/other/a.mp3", root));
}

TEST(PathText, ReplacesEachIllFormedSequence) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // C0 can never begin a valid sequence, so C0 and AF are replaced one by one, while the
  // well-formed four bytes F0 9F 8E B5 pass unchanged.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // A truncated three-byte sequence is one replacement; the next byte starts afresh.
      {"a\xE2\x82z", "a\xEF\xBF\xBDz"},
      // An encoded surrogate is three separate bad bytes.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Overlong form of "/".
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_text(std::filesystem::path(std::string(c.input))), c.expected) << c.input;
  }
}

TEST(AudioExtension, AcceptsTheSixInAnyAsciiCase) {
  for (std::string_view yes : {"mp3", "flac", "wav", "m4a", "ogg", "OGG", "M4r", "Flac"}) {
    EXPECT_TRUE(is_audio_extension(yes)) << yes;
  }
  // Near misses: a leading dot, a trailing space, a missing letter and an extra one. The argument
  // must be the bare extension and match as a whole.
  for (std::string_view no : {"mp4", "aac", "", ".mp3", "mp3 ", "mp", "oggg"}) {
    EXPECT_FALSE(is_audio_extension(no)) << no;
  }
}

TEST(Folders, FollowTheXdgFolders) {
  ScopedEnv data("XDG_DATA_HOME", "/tmp/data-home");
  ScopedEnv cache("XDG_CACHE_HOME", "/tmp/cache-home");
  EXPECT_EQ(data_dir().value(), "/tmp/data-home/Tembro X");
  EXPECT_EQ(cache_dir().value(), "/tmp/cache-home/Tembro X");
  EXPECT_EQ(covers_dir().value(), "/tmp/cache-home/Tembro X/covers");
  EXPECT_EQ(library_db_path().value(), "/tmp/data-home/Tembro X/library.db");
  EXPECT_EQ(session_path().value(), "/tmp/data-home/Tembro X/session.json");
  EXPECT_EQ(settings_path().value(), "/tmp/data-home/Tembro X/settings.json");
  // The legacy database sits in a sibling of the "Tembro X" folder, under the same data home.
  EXPECT_EQ(legacy_db_path().value(), "/tmp/data-home/com.halvik.tembrox/tembrox.db");
}

TEST(Folders, NoDataHomeFailsDataPathsButNotCachePaths) {
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, because the XDG rules fall back to a folder below it when
  // XDG_DATA_HOME is unset.
  ScopedEnv home("HOME", nullptr);
  ScopedEnv cache("XDG_CACHE_HOME", "/tmp/cache-home");
  for (auto result :
       {data_dir(), settings_path(), session_path(), library_db_path(), legacy_db_path()}) {
    // An ASSERT, so that error() is read only from a result that failed.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "OS did not report a data dir");
    EXPECT_EQ(result.error().kind(), std::errc::no_such_file_or_directory);
  }
  // The cache paths still work with HOME cleared, since XDG_CACHE_HOME alone is enough for them.
  EXPECT_TRUE(cache_dir());
  EXPECT_TRUE(covers_dir());
}

TEST(Folders, NoCacheHomeFailsCachePaths) {
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", "/tmp/data-home");
  for (auto result : {cache_dir(), covers_dir()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "OS did not report a cache dir");
  }
  EXPECT_TRUE(data_dir());
}

TEST(RandomSeed, ConsecutiveCallsAndThreadsGiveDifferentValues) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 64; ++i)
    seen.insert(queue::random_seed());
  std::uint64_t other = 0;
  // A new thread must not start the same sequence again. join() comes before other is read, so the
  // value is complete by then.
  std::thread([&] { other = queue::random_seed(); }).join();
  seen.insert(other);
  // The set drops repeats, so 64 values from this thread and one from the other give 65 only if
  // all differ. With 2080 pairs among 2^64 possible values, a chance repeat is negligible.
  EXPECT_EQ(seen.size(), 65u);
}

} // namespace
} // namespace tembro_core::paths
