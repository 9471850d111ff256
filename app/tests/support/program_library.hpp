// A library for the program tests, made before the program starts: songs generated with
// ffmpeg under one root, indexed by the library itself, so the program opens on them.
// And what the tests read back: a shot's pixels, a file's tags and streams by ffprobe,
// one number from the program's library.
//
//   std::vector<ToneSong> songs = {{"Song 1", "1.flac"}, {"Song 2", "2.mp3"}};
//   ASSERT_TRUE(make_program_library(home, "Album", songs));
//   Shot shot = Shot::load(home.shots() / "page.png");
//   EXPECT_GT(shot.difference(other, {480, 508}), 20);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.hpp"

namespace tembro::test {

struct ToneSong {
  std::string title;
  std::string file_name; // its extension picks the format
  double seconds = 40.0;
  std::string artist = "Artist One";
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;
};

// Runs a tool (ffmpeg) that writes the file named last, through the tests' tool cache
// (base/testing/tool_cache.hpp): the program tests make the same few songs again and
// again, and a start of ffmpeg costs more than most of its encodes. True when the file
// was made.
bool make_test_file(const std::vector<std::string>& args);

// Writes each song into home.root()/music/<album> with its tags (album, track number in
// order) and lets the library take the folder in. False when a file or the library
// failed.
bool make_program_library(const ProgramHome& home, const std::string& album,
                          const std::vector<ToneSong>& songs);
std::filesystem::path music_folder(const ProgramHome& home, const std::string& album);

// A zenity on PATH that answers a save prompt with `save_answer` and any other prompt
// with `open_answer`; the variables for ProgramRun::start that put it first on PATH and
// keep the portal out.
std::vector<std::pair<std::string, std::string>>
stub_zenity(const ProgramHome& home, const std::filesystem::path& save_answer,
            const std::filesystem::path& open_answer);

// One query's single number from the library file `db` (or the program's own), or -1.
long long library_number(const std::filesystem::path& db, const std::string& sql);
long long library_number(const ProgramHome& home, const std::string& sql);

// ffprobe's view of a file: its format's and first stream's fields, and its tags by
// lower-case key ("format.duration", "stream.codec_name", "tag.title"...). Empty when
// ffprobe cannot read it.
std::map<std::string, std::string> probe_file(const std::filesystem::path& file);
// The MD5 of the decoded audio (ffmpeg's md5 muxer), or empty.
std::string audio_md5(const std::filesystem::path& file);
// The bytes of the file's attached picture as stored, or empty.
std::vector<std::uint8_t> cover_bytes(const std::filesystem::path& file);
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file);

// A PNG shot as RGB pixels.
class Shot {
 public:
  static std::optional<Shot> load(const std::filesystem::path& file);
  int width() const { return width_; }
  int height() const { return height_; }
  // The mean of the three channels at (x, y).
  int luminance(int x, int y) const;
  // The red, green and blue at (x, y); all -1 outside the shot.
  std::array<int, 3> rgb(int x, int y) const;
  // The largest channel difference at (x, y) between the two shots.
  int difference(const Shot& other, int x, int y) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// What a shot of the program's window is: its theme, seen on its surface (the colour most
// of a grid of points over it show). A shot "looks drawn" in a theme when it is there,
// its surface is dark (mean channel under 96) or light (over 160) as the theme is, and
// enough of the points (one in two hundred) differ from the surface in enough colours
// (four) that something was drawn on it: a blank, black or one-colour picture fails, as
// does one in the other theme. It says what it found.
enum class Theme { Dark, Light };
::testing::AssertionResult looks_drawn(const std::filesystem::path& file, Theme theme);

// Copies the shots beside the test program, prefixed, for a person to look at.
void keep_shots(const ProgramHome& home, const std::string& prefix);

} // namespace tembro::test
