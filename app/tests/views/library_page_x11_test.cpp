// The library page in the built program under Xvfb, with fresh folders: the empty
// library invites an import; the import banner asks for a folder (a stub zenity on PATH
// answers with a folder of generated songs) and the library takes its songs in; a later
// start shows the albums, the folders, the playlists and an album's songs, in both themes.
// Each step writes a shot; the tests check what the library holds and that each shot was
// written, the pictures are for a person to look at.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Window points of the 800 x 600 main window.
constexpr const char* kImportBanner = "372,137";
constexpr const char* kFoldersTab = "376,201";
constexpr const char* kPlaylistsNav = "60,177";
constexpr const char* kMyMusicNav = "60,93";
constexpr const char* kFirstCard = "333,312";
constexpr const char* kCloseButton = "782,18";

constexpr int kAlbums = 4;
constexpr int kSongsPerAlbum = 3;

std::string click(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}

class LibraryPageProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    music_ = home_.root() / "music";
    // Albums of short tones, each song tagged with its album, artist, title and number.
    for (int a = 1; a <= kAlbums; ++a) {
      const fs::path album = music_ / ("Album " + std::to_string(a));
      fs::create_directories(album);
      for (int s = 1; s <= kSongsPerAlbum; ++s) {
        const fs::path file = album / (std::to_string(s) + ".mp3");
        const std::string command =
            "ffmpeg -loglevel error -nostdin -y -f lavfi -i sine=frequency=" +
            std::to_string(220 * a + 40 * s) + ":duration=1 -metadata 'album=Album " +
            std::to_string(a) + "' -metadata 'artist=Artist " + std::to_string(a) +
            "' -metadata 'title=Song " + std::to_string(a) + "." + std::to_string(s) +
            "' -metadata track=" + std::to_string(s) + " '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
      }
    }
    // The path picker's zenity answers with the music folder.
    const fs::path bin = home_.root() / "bin";
    fs::create_directories(bin);
    std::ofstream zenity(bin / "zenity");
    zenity << "#!/bin/sh\nprintf '%s\\n' '" << music_.string() << "'\n";
    zenity.close();
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_ = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
              // No portal on a bus: the prompt goes to zenity.
              {"DBUS_SESSION_BUS_ADDRESS", ""}};
  }

  fs::path db() const { return home_.data() / "library.db"; }

  // Runs the script, which ends by closing the window, and waits for the program to end.
  void run_script(const std::string& script) {
    auto run = ProgramRun::start(home_, {"--keys", script + click(kCloseButton)}, extra_);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  }
  void expect_shots(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      EXPECT_TRUE(fs::exists(home_.shots() / (name + ".png"))) << name;
  }

  ProgramHome home_;
  fs::path music_;
  std::vector<std::pair<std::string, std::string>> extra_;
};

// The folder's four albums on the page, and the import over.
constexpr const char* kImportTakenIn = "until@cards=4 until@importing=false ";

TEST_F(LibraryPageProgramTest, AnEmptyLibraryTakesAFolderInFromTheImportBanner) {
  run_script("until@library=empty shot@library_empty " + click(kImportBanner) + kImportTakenIn +
             "wait@1000 shot@library_imported ");
  expect_shots({"library_empty", "library_imported"});
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kAlbums * kSongsPerAlbum);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM albums"), kAlbums);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM watched_roots"), 1);
}

TEST_F(LibraryPageProgramTest, AFilledLibraryShowsItsGridsAndAnAlbumInBothThemes) {
  run_script("until@library=empty " + click(kImportBanner) + kImportTakenIn);
  ASSERT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kAlbums * kSongsPerAlbum);
  std::vector<std::string> shots;
  for (const std::string theme : {"dark", "light"}) {
    home_.write_settings(R"({"theme": ")" + theme + R"("})");
    run_script("until@library=loaded until@cards=4 wait@1000 shot@albums_" + theme + " " +
               click(kFoldersTab) + "wait@500 shot@folders_" + theme + " " + click(kPlaylistsNav) +
               "until@page=playlists wait@500 shot@playlists_" + theme + " " + click(kMyMusicNav) +
               "until@page=my_music until@cards=4 " + click(kFirstCard) +
               "until@page=category until@rows=3 wait@500 shot@album_" + theme + " ");
    for (const char* shot : {"albums_", "folders_", "playlists_", "album_"})
      shots.push_back(shot + theme);
  }
  expect_shots(shots);
}

} // namespace
} // namespace tembro::test
