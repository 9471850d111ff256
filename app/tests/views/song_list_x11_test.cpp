// Song lists in the built program under Xvfb, with fresh folders: an album of 300 songs
// opened from its card scrolls (the banner collapses), plays the clicked song, its row
// menu takes a song into a playlist, and it scrolls back up (the banner opens again); a
// library whose earlier version cannot be converted shows the failed page, whose buttons
// try again and start fresh. Each step writes a shot in both themes; the tests check what
// the program wrote (the session, the library) and that each shot is drawn in its theme;
// the pictures are for a person to look at.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Window points of the 800 x 600 main window.
constexpr const char* kImportBanner = "372,137";
constexpr const char* kFirstCard = "333,312";
constexpr const char* kCloseButton = "782,18";
constexpr const char* kRowsArea = "500,450";
// Once the rows scrolled by 18 wheel lines and the banner collapsed (the collapse keeps the
// rows in place): rows 21 and 23, the menu's first entry and its submenu's first playlist.
constexpr const char* kSongRow21 = "400,300";
constexpr const char* kSongRow23 = "400,400";
constexpr const char* kAddToPlaylist = "450,322";
constexpr const char* kRoadEntry = "607,327";
constexpr const char* kTryAgain = "459,386";
constexpr const char* kStartFresh = "567,386";

constexpr int kSongs = 300;

std::string click(const std::string& at) {
  return "down@" + at + " up@" + at + " ";
}
std::string right_click(const std::string& at) {
  return "rdown@" + at + " rup@" + at + " ";
}

std::string text_of(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  std::string value;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      if (const unsigned char* text = sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return value;
}

bool execute(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  bool ok = sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(handle);
  return ok;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SongListProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    const char* path = std::getenv("PATH");
    const fs::path bin = home_.root() / "bin";
    fs::create_directories(bin);
    extra_ = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
              // No portal on a bus: the prompt goes to zenity.
              {"DBUS_SESSION_BUS_ADDRESS", ""}};
  }

  // An album of kSongs copies of one tone, named "Song 001" to "Song 300" by their files,
  // and a zenity that answers the path picker with its folder.
  void make_album() {
    const fs::path album = home_.root() / "music" / "Big";
    fs::create_directories(album);
    const fs::path tone = home_.root() / "tone.mp3";
    ASSERT_TRUE(make_test_file({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                "-i", "sine=frequency=440:duration=30", "-b:a", "16k",
                                "-metadata", "album=Big", "-metadata", "artist=Ada",
                                tone.string()}));
    for (int i = 1; i <= kSongs; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Song %03d.mp3", i);
      fs::copy_file(tone, album / name);
    }
    std::ofstream zenity(home_.root() / "bin" / "zenity");
    zenity << "#!/bin/sh\nprintf '%s\\n' '" << (home_.root() / "music").string() << "'\n";
    zenity.close();
    fs::permissions(home_.root() / "bin" / "zenity", fs::perms::owner_all);
  }

  fs::path db() const { return home_.data() / "library.db"; }

  // Runs the script, which ends by closing the window, and waits for the program to end.
  void run_script(const std::string& script) {
    auto run = ProgramRun::start(home_, {"--keys", script + click(kCloseButton)}, extra_);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(180))) << run->trouble();
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  }
  // Each shot is a drawn picture in the theme its name ends with (the one the test wrote
  // into the settings); a copy stays in the test's folder for a person to look at.
  void expect_shots(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const fs::path shot = home_.shots() / (name + ".png");
      EXPECT_TRUE(looks_drawn(shot, name.ends_with("_light") ? Theme::Light : Theme::Dark));
      std::error_code ignored;
      fs::copy_file(shot, fs::current_path() / ("song_list_x11_" + name + ".png"),
                    fs::copy_options::overwrite_existing, ignored);
    }
  }
  // The file name of the session's current song; empty when there is none.
  std::string current_file() {
    const std::string session = read_file(home_.data() / "session.json");
    std::smatch match;
    if (!std::regex_search(session, match,
                           std::regex(R"re("current"\s*:\s*\{\s*"library"\s*:\s*(\d+))re")))
      return {};
    return text_of(db(), "SELECT filename FROM songs WHERE id = " + match[1].str());
  }

  ProgramHome home_;
  std::vector<std::pair<std::string, std::string>> extra_;
};

TEST_F(SongListProgramTest, ABigAlbumScrollsPlaysTheClickedSongAndAddsARowToAPlaylist) {
  make_album();
  run_script("until@library=empty " + click(kImportBanner) +
             "until@cards=1 until@importing=false ");
  ASSERT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kSongs);
  ASSERT_TRUE(execute(db(), "INSERT INTO playlists (name, color) VALUES ('Road', '#3366CC')"));
  const long long road = library_number(db(), "SELECT id FROM playlists WHERE name = 'Road'");

  std::vector<std::string> shots;
  for (const std::string theme : {"dark", "light"}) {
    home_.write_settings(R"({"theme": ")" + theme + R"("})");
    // Each run starts with nothing playing: a restored song would be paused by the click.
    fs::remove(home_.data() / "session.json");
    std::string wheel;
    std::string wheel_back;
    for (int i = 0; i < 6; ++i) {
      wheel += std::string("wheel@") + kRowsArea + ",-3 wait@100 ";
      wheel_back += std::string("wheel@") + kRowsArea + ",3 wait@100 ";
    }
    // The rows drawn, then the playlist the submenu offers, before each is pressed; the
    // waits that stay let the banner's collapse and the menus' fades settle for the shots.
    const std::string all_rows = fmt::format("until@rows={} ", kSongs);
    // The banner collapses once the rows scroll under it, and opens again back at the top.
    run_script("until@library=loaded until@cards=1 " + click(kFirstCard) + "until@page=category " +
               all_rows + "until@banner=expanded wait@500 shot@big_" + theme + " " + wheel +
               all_rows + "until@banner=collapsed wait@800 shot@big_scrolled_" + theme + " " +
               click(kSongRow23) + "until@player=playing move@100,300 wait@600 shot@big_playing_" +
               theme + " until@playlists=1 " + right_click(kSongRow21) +
               "until@layers=1 wait@600 shot@big_menu_" + theme + " " + click(kAddToPlaylist) +
               "until@layers=2 wait@600 shot@big_submenu_" + theme + " " + click(kRoadEntry) +
               "until@layers=0 wait@1000 shot@big_added_" + theme + " " + wheel_back +
               "until@banner=expanded wait@800 shot@big_top_" + theme + " ");
    for (const char* shot : {"big_", "big_scrolled_", "big_playing_", "big_menu_", "big_submenu_",
                             "big_added_", "big_top_"})
      shots.push_back(shot + theme);
    // The clicked row plays, and the row of the menu went into the playlist (once: the
    // second time it is there already).
    EXPECT_EQ(current_file(), "Song 023.mp3");
    EXPECT_EQ(library_number(db(), "SELECT count(*) FROM playlist_songs WHERE playlist_id = " +
                                       std::to_string(road)),
              1);
    EXPECT_EQ(text_of(db(), "SELECT s.filename FROM playlist_songs p JOIN songs s ON s.id = "
                            "p.song_id WHERE p.playlist_id = " +
                                std::to_string(road)),
              "Song 021.mp3");
  }
  expect_shots(shots);
}

TEST_F(SongListProgramTest, AFailedConversionShowsTheFailedPageAndStartFreshLeadsOutOfIt) {
  // An earlier version's database that cannot be converted.
  const fs::path legacy = home_.root() / "data" / "com.halvik.tembrox" / "tembrox.db";
  fs::create_directories(legacy.parent_path());
  { std::ofstream(legacy) << "not a database at all, but long enough to look like one"; }

  // Trying again converts again and fails again.
  home_.write_settings(R"({"theme": "dark"})");
  run_script("until@library=failed wait@500 shot@failed_dark " + click(kTryAgain) +
             "until@reopening=false until@library=failed wait@500 shot@retried_dark ");
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM songs"), -1); // still no library

  // Starting fresh opens an empty library, and the old file stays as it was.
  home_.write_settings(R"({"theme": "light"})");
  run_script("until@library=failed wait@500 shot@failed_light " + click(kTryAgain) +
             "until@reopening=false until@library=failed wait@500 shot@retried_light " +
             click(kStartFresh) + "until@library=empty wait@500 shot@fresh_light ");
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM songs"), 0);
  EXPECT_TRUE(fs::exists(legacy));
  expect_shots({"failed_dark", "retried_dark", "failed_light", "retried_light", "fresh_light"});
}

} // namespace
} // namespace tembro::test
