/*
 * Checks how a song's display title is chosen: a stored title holding at least one character that
 * is not white space is used unchanged, otherwise the stem of the file name. One table covers the
 * choice and the stem rules with their edge cases; a second test pins that the result is a view
 * into the record, so it is valid just while the record and its strings stay in place.
 */
#include <tembro_core/song.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tembro_core {
namespace {

TEST(DisplayTitle, Cases) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::string filename;
    std::string_view expected;
  };
  const Case cases[] = {
      {"title as stored, spaces kept", " Intro ", "a.mp3", " Intro "},
      {"blank title falls back to the stem", "  ", "Live.2019.flac", "Live.2019"},
      {"no-break and ideographic spaces are blank", "\u00A0\u3000\t", "x.mp3", "x"},
      {"a non-space character anywhere counts", "\u3000\u00E9", "x.mp3", "\u3000\u00E9"},
      {"missing title", std::nullopt, "song.ogg", "song"},
      {"leading dot is no extension", std::nullopt, ".hidden", ".hidden"},
      {"no dot", std::nullopt, "noext", "noext"},
      {"two leading dots leave one", std::nullopt, "..x", "."},
      {"trailing dot cut", std::nullopt, "a.b.", "a.b"},
      {"path takes the final component", std::nullopt, "dir/sub/track.wav", "track"},
      {"dot component skipped", std::nullopt, "dir/track.wav/.", "track"},
      {"parent component gives the whole name", std::nullopt, "dir/..", "dir/.."},
      {"only a root gives the whole name", std::nullopt, "/", "/"},
      {"empty file name", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Song song;
    song.title = c.title;
    song.filename = c.filename;
    // A decoy: no row expects "Other Title", so a title taken from the path would fail.
    song.file_path = "/elsewhere/Other Title.mp3";
    EXPECT_EQ(song.display_title(), c.expected);
  }
}

TEST(DisplayTitle, IsAViewIntoTheRecord) {
  Song song;
  song.filename = "name.mp3";
  std::string_view title = song.display_title();
  // Compares addresses, not text, to catch a copy. The stem starts at byte 0 of the file name, so
  // both pointers must match.
  EXPECT_EQ(title.data(), song.filename.data());
}

} // namespace
} // namespace tembro_core
