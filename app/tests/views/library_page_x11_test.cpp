// The library page in the built program under Xvfb, with fresh folders: the empty
// library invites an import; the import banner asks for a folder (a stub zenity on PATH
// answers with a folder of generated songs, or the desktop portal's file chooser, a stub
// on a private bus, does) and the library takes its songs in; a later
// start shows the albums, the folders, the playlists and an album's songs, in both themes.
// Three hundred songs fill the grid while the importing card shows the import going on;
// a card's menu opens by a right press and by the menu key; a playlist is created and
// deleted after its confirmation; a library file that cannot be opened shows the failed
// page, which a retry brings back once the file is there again.
// Each step writes a shot; the tests check what the library holds and that each shot is
// drawn in its theme; the pictures are for a person to look at.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Window points of the 800 x 600 main window.
constexpr const char* kImportBanner = "372,137";
constexpr const char* kFoldersTab = "376,201";
constexpr const char* kAlbumsTab = "295,201";
constexpr const char* kPlaylistsNav = "73,177";
constexpr const char* kMyMusicNav = "76,93";
constexpr const char* kFirstCard = "333,312";
constexpr const char* kCloseButton = "782,18";
// The foot of the first card (below its texts); the middle of its cover, where the
// hovered card shows its buttons, and its delete button.
constexpr const char* kFirstCardFoot = "333,420";
constexpr const char* kFirstCover = "333,271";
constexpr const char* kFirstCardDelete = "359,271";
// The centres of the play and the delete plates over the first cover.
constexpr int kPlayPlateX = 307, kDeletePlateX = 360, kPlateY = 311;
// The collapsed rail's Settings and Now Playing entries, and two columns near the rail's
// edges.
constexpr const char* kRailSettings = "28,489";
constexpr const char* kRailNowPlaying = "28,134";
constexpr int kRailSettingsY = 489, kRailNowPlayingY = 134;
constexpr int kRailFillLeft = 10, kRailFillRight = 46;
// A place on the page with nothing under it.
constexpr const char* kAway = "600,480";
// The playlists page's banner opens the new-playlist dialog: its name field and Create;
// the delete confirmation's Delete playlist; the failed page's Try again.
constexpr const char* kCreatePlaylistBanner = "372,137";
constexpr const char* kPlaylistName = "400,195";
constexpr const char* kCreatePlaylist = "538,477";
constexpr const char* kConfirmDelete = "512,346";
constexpr const char* kRetry = "515,378";

constexpr int kAlbums = 4;
constexpr int kSongsPerAlbum = 3;

std::string click(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}
std::string right_click(const char* at) {
  return std::string("rdown@") + at + " rup@" + at + " ";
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
        const std::string n = std::to_string(a);
        ASSERT_TRUE(make_test_file(
            {"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(220 * a + 40 * s) + ":duration=1", "-metadata",
             "album=Album " + n, "-metadata", "artist=Artist " + n, "-metadata",
             "title=Song " + n + "." + std::to_string(s), "-metadata",
             "track=" + std::to_string(s), file.string()}))
            << file;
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
  // Each shot is a drawn picture in its theme.
  void expect_shots(const std::vector<std::string>& names, Theme theme) {
    for (const std::string& name : names)
      EXPECT_TRUE(looks_drawn(home_.shots() / (name + ".png"), theme));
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
  expect_shots({"library_empty", "library_imported"}, Theme::Dark);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kAlbums * kSongsPerAlbum);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM albums"), kAlbums);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM watched_roots"), 1);
}

// Where a desktop portal answers on the session bus, the folder prompt is its file
// chooser: the folder it answers comes in, a cancel brings none, and zenity (which here
// would answer with an empty folder) is asked neither time. Nothing else is started on
// the bus.
TEST_F(LibraryPageProgramTest, TheImportBannerAsksTheDesktopPortalForTheFolderWhereThereIsOne) {
  struct Case {
    const char* name;
    bool cancel;
  };
  for (const Case c : {Case{"the folder chosen", false}, Case{"the dialog cancelled", true}}) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    platform::test::PrivateBus bus;
    const fs::path answers = home.root() / "portal-answers";
    const fs::path calls = home.root() / "portal-calls";
    const fs::path holds = home.root() / "holds";
    fs::create_directories(holds);
    std::ofstream(answers) << (c.cancel ? std::string("cancel") : music_.string()) << "\n";
    bus.add_service("org.freedesktop.portal.Desktop", std::string(TEMBRO_FILE_CHOOSER_STUB) + " " +
                                                          answers.string() + " " + calls.string());
    const fs::path bin = home.root() / "bin";
    const fs::path zenity_log = home.root() / "zenity.log";
    const fs::path empty = home.root() / "empty";
    fs::create_directories(bin);
    fs::create_directories(empty);
    std::ofstream(bin / "zenity") << "#!/bin/sh\necho \"$@\" >> '" << zenity_log.string()
                                  << "'\nprintf '%s\\n' '" << empty.string() << "'\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The script waits after its click until the portal has answered; a chosen folder
    // then comes in, a cancelled dialog leaves the library as it was.
    const std::string then = c.cancel ? "until@library=empty " : kImportTakenIn;
    auto run = ProgramRun::start(home,
                                 {"--keys", "until@library=empty " + click(kImportBanner) +
                                                "hold@answered " + then + click(kCloseButton)},
                                 {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                  {"TEMBRO_HOLD_DIR", holds.string()}});
    ASSERT_TRUE(run);
    auto asked = [&] {
      std::ifstream in(calls);
      std::string line;
      std::getline(in, line);
      return line;
    };
    // The limit only turns a hang into a failure.
    const auto deadline = std::chrono::steady_clock::now() + ProgramRun::kPatience;
    while (asked().empty() && std::chrono::steady_clock::now() < deadline &&
           !run->wait_exit(ProgramRun::Seconds(0)))
      // Between two looks at the portal's record; nothing is asserted on this pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(asked(), "OpenFile directory=1 multiple=0 answer=" +
                           (c.cancel ? std::string("cancel") : music_.string()))
        << run->trouble() << bus.log();
    std::ofstream(holds / "answered") << "\n";
    ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();

    const fs::path db = home.data() / "library.db";
    EXPECT_EQ(library_number(db, "SELECT count(*) FROM songs"),
              c.cancel ? 0 : kAlbums * kSongsPerAlbum);
    EXPECT_EQ(library_number(db, "SELECT count(*) FROM watched_roots"), c.cancel ? 0 : 1);
    EXPECT_FALSE(fs::exists(zenity_log)) << "zenity was asked too";
    // The program's own name is the only other one it takes.
    EXPECT_EQ(bus.unasked_services({platform::test::kProgramBusName}), std::vector<std::string>{})
        << bus.log();
  }
}

TEST_F(LibraryPageProgramTest, AFilledLibraryShowsItsGridsAndAnAlbumInBothThemes) {
  run_script("until@library=empty " + click(kImportBanner) + kImportTakenIn);
  ASSERT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kAlbums * kSongsPerAlbum);
  std::map<Theme, std::vector<std::string>> shots;
  for (const std::string theme : {"dark", "light"}) {
    home_.write_settings(R"({"theme": ")" + theme + R"("})");
    run_script("until@library=loaded until@cards=4 wait@1000 shot@albums_" + theme + " " +
               click(kFoldersTab) + "wait@500 shot@folders_" + theme + " " + click(kPlaylistsNav) +
               "until@page=playlists wait@500 shot@playlists_" + theme + " " + click(kMyMusicNav) +
               "until@page=my_music until@cards=4 " + click(kFirstCard) +
               "until@page=category until@rows=3 wait@500 shot@album_" + theme + " ");
    for (const char* shot : {"albums_", "folders_", "playlists_", "album_"})
      shots[theme == "light" ? Theme::Light : Theme::Dark].push_back(shot + theme);
  }
  for (const auto& [theme, names] : shots)
    expect_shots(names, theme);
}

// Tab through the page in both themes: past the side navigation's five stops and the title
// bar's four, the import and rescan banners, the tab strip and the grid each show the
// focus ring in turn; the arrows select a card and Enter opens it, and the arrows move
// the song list's selection with its ring.
TEST_F(LibraryPageProgramTest, TabMovesTheFocusRingThroughThePageInBothThemes) {
  run_script("until@library=empty " + click(kImportBanner) + kImportTakenIn);
  std::string to_page;
  for (int i = 0; i < 10; ++i)
    to_page += "tab ";
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    home_.write_settings(R"({"theme": ")" + theme + R"("})");
    const std::string t = "_" + theme + " ";
    run_script("until@library=loaded until@cards=4 wait@800 shot@focus_none" + t + to_page +
               "wait@300 shot@focus_import" + t + "tab wait@300 shot@focus_rescan" + t +
               "tab wait@300 shot@focus_tabs" + t + "tab wait@300 shot@focus_grid" + t +
               "right right wait@300 shot@focus_card" + t +
               "enter until@page=category until@rows=3 down down wait@500 shot@focus_rows" + t);
    const Theme shade = theme == "light" ? Theme::Light : Theme::Dark;
    std::vector<std::string> names;
    for (const char* shot : {"none", "import", "rescan", "tabs", "grid", "card", "rows"})
      names.push_back(std::string("focus_") + shot + "_" + theme);
    expect_shots(names, shade);
    // The ring stands just outside what holds the focus: left of the import banner, and
    // on both sides of the grid, whole within the window.
    std::optional<Shot> none = Shot::load(home_.shots() / ("focus_none_" + theme + ".png"));
    std::optional<Shot> import = Shot::load(home_.shots() / ("focus_import_" + theme + ".png"));
    std::optional<Shot> grid = Shot::load(home_.shots() / ("focus_grid_" + theme + ".png"));
    ASSERT_TRUE(none && import && grid);
    EXPECT_GT(import->difference(*none, 252, 137), 20) << "no ring beside the import banner";
    EXPECT_LT(grid->difference(*none, 252, 137), 10) << "the banner's ring stays once Tab left";
    EXPECT_GT(grid->difference(*none, 232, 380), 20) << "no ring on the grid's left";
    EXPECT_GT(grid->difference(*none, 797, 450), 20) << "no ring on the grid's right";
  }
  keep_shots(home_, "library_keyboard_");
}

// Under the pointer a card shows its play and delete plates over the cover, and in the
// collapsed rail (here with the grid layout) the Settings entry's hover fill spans the
// rail like the entries above it, in both themes.
TEST_F(LibraryPageProgramTest, AHoveredCardAndTheCollapsedRailsSettingsEntryInBothThemes) {
  run_script("until@library=empty " + click(kImportBanner) + kImportTakenIn);
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    const Theme shade = theme == "light" ? Theme::Light : Theme::Dark;
    home_.write_settings(R"({"theme": ")" + theme + R"("})");
    // The pointer starts where an earlier run left it: away from the card first.
    run_script(std::string("until@library=loaded until@cards=4 move@") + kAway +
               " wait@800 shot@card_rest_" + theme + " move@" + kFirstCover +
               " wait@800 shot@card_hover_" + theme + " ");
    home_.write_settings(R"({"theme": ")" + theme + R"(", "sideNavCollapsed": true, "layoutStyle": "grid"})");
    run_script(std::string("until@library=loaded until@cards=4 move@") + kAway +
               " wait@800 shot@rail_rest_" + theme + " move@" + kRailSettings +
               " wait@800 shot@rail_settings_" + theme + " move@" + kRailNowPlaying +
               " wait@800 shot@rail_now_playing_" + theme + " ");
    expect_shots({"card_rest_" + theme, "card_hover_" + theme, "rail_rest_" + theme,
                  "rail_settings_" + theme, "rail_now_playing_" + theme},
                 shade);
    auto load = [&](const std::string& name) {
      std::optional<Shot> shot = Shot::load(home_.shots() / (name + ".png"));
      EXPECT_TRUE(shot) << name;
      return shot.value_or(Shot());
    };
    const Shot card_rest = load("card_rest_" + theme);
    const Shot card_hover = load("card_hover_" + theme);
    // Each plate shows its icon: pixels of its square that differ clearly from the card at
    // rest.
    for (int x : {kPlayPlateX, kDeletePlateX}) {
      SCOPED_TRACE(x);
      int changed = 0;
      for (int dy = -16; dy <= 16; ++dy)
        for (int dx = -16; dx <= 16; ++dx)
          if (card_hover.difference(card_rest, x + dx, kPlateY + dy) > 40) ++changed;
      EXPECT_GT(changed, 30);
    }
    const Shot rail_rest = load("rail_rest_" + theme);
    const Shot settings = load("rail_settings_" + theme);
    const Shot now_playing = load("rail_now_playing_" + theme);
    // The fill reaches from near the rail's left edge to near its right edge, for Settings
    // as for Now Playing.
    for (int x : {kRailFillLeft, kRailFillRight}) {
      SCOPED_TRACE(x);
      EXPECT_GT(settings.difference(rail_rest, x, kRailSettingsY), 4);
      EXPECT_GT(now_playing.difference(rail_rest, x, kRailNowPlayingY), 4);
    }
  }
  keep_shots(home_, "library_hover_");
}

// Thirty albums of ten songs, each song a copy of one short tone with its own tags.
void make_many_songs(const fs::path& music, int albums, int songs_per_album) {
  fs::create_directories(music);
  const fs::path tone = music.parent_path() / "tone.mp3";
  ASSERT_TRUE(make_test_file({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                              "-i", "sine=frequency=440:duration=1", tone.string()}));
  // One ffmpeg for every song: its start costs more than the copies.
  std::string command = "ffmpeg -loglevel error -nostdin -y -i '" + tone.string() + "'";
  for (int a = 1; a <= albums; ++a) {
    const fs::path album = music / ("Album " + std::to_string(a));
    fs::create_directories(album);
    for (int s = 1; s <= songs_per_album; ++s)
      command += " -map 0:a -c copy -metadata 'album=Album " + std::to_string(a) +
                 "' -metadata 'artist=Artist " + std::to_string(a) + "' -metadata 'title=Song " +
                 std::to_string(a) + "." + std::to_string(s) +
                 "' -metadata track=" + std::to_string(s) + " '" +
                 (album / (std::to_string(s) + ".mp3")).string() + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The fields of a STATE line by name.
std::map<std::string, std::string> fields_of(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

TEST_F(LibraryPageProgramTest, ManySongsFillTheGridAndCardsOpenMenusAndAPlaylistIsDeleted) {
  constexpr int kManyAlbums = 30;
  constexpr int kSongsEach = 10;
  fs::remove_all(music_);
  make_many_songs(music_, kManyAlbums, kSongsEach);
  const std::string script =
      "until@library=empty shot@many_empty " + click(kImportBanner) +
      "until@importing=true shot@many_importing state@importing until@importing=false "
      "until@library=loaded until@cards=30 state@imported shot@many_imported " +
      click(kFoldersTab) + "wait@500 shot@many_folders " + click(kAlbumsTab) + "wait@500 " +
      right_click(kFirstCardFoot) + "until@layers=1 shot@many_menu_right state@menu_right " +
      "escape until@layers=0 right shift-f10 until@layers=1 shot@many_menu_key state@menu_key " +
      "escape until@layers=0 " + click(kPlaylistsNav) + "until@library=empty " +
      click(kCreatePlaylistBanner) + "until@layers=1 " + click(kPlaylistName) +
      "r o a d wait@300 shot@many_new_playlist " + click(kCreatePlaylist) +
      "until@layers=0 until@cards=1 state@created move@" + kFirstCover + " wait@600 " +
      click(kFirstCardDelete) + "until@layers=1 shot@many_delete_asked state@asked " +
      click(kConfirmDelete) + "until@layers=0 until@library=empty state@deleted " +
      "shot@many_deleted ";
  auto run = ProgramRun::start(home_, {"--keys", script + click(kCloseButton)}, extra_);
  ASSERT_TRUE(run);
  auto state = [&](const std::string& label) {
    auto line = run->wait_for_line("STATE " + label + " ", ProgramRun::Seconds(240));
    return line ? fields_of(*line) : std::map<std::string, std::string>();
  };
  // The importing card was drawn: the until step held (the import may be over by the
  // time the state is printed).
  ASSERT_TRUE(run->wait_for_line("STATE importing ", ProgramRun::Seconds(240)))
      << run->error_text();
  const auto imported = state("imported");
  EXPECT_EQ(imported.count("cards") ? imported.at("cards") : "", "30") << run->error_text();
  EXPECT_EQ(state("menu_right")["layers"], "1");
  EXPECT_EQ(state("menu_key")["layers"], "1");
  EXPECT_EQ(state("created")["cards"], "1");
  EXPECT_EQ(state("asked")["layers"], "1");
  const auto deleted = state("deleted");
  EXPECT_EQ(deleted.count("library") ? deleted.at("library") : "", "empty");
  ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->error_text();
  EXPECT_EQ(run->wait_exit(), 0) << run->error_text();
  for (const std::string& line : run->lines())
    EXPECT_NE(line.rfind("UNTIL ", 0), 0u) << line;
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kManyAlbums * kSongsEach);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM albums"), kManyAlbums);
  EXPECT_EQ(library_number(db(), "SELECT count(*) FROM playlists"), 0);
  expect_shots({"many_empty", "many_importing", "many_imported", "many_folders", "many_menu_right",
                "many_menu_key", "many_new_playlist", "many_delete_asked", "many_deleted"},
               Theme::Dark);
}

// A folder where the library file should be: the page shows its failure; once the file is
// back, Try again opens it and the albums show again. In the light theme.
TEST_F(LibraryPageProgramTest, AnUnreadableLibraryShowsTheFailedPageAndRecoversWithRetry) {
  run_script(click(kImportBanner) + "until@importing=false until@library=loaded ");
  ASSERT_EQ(library_number(db(), "SELECT count(*) FROM songs"), kAlbums * kSongsPerAlbum);
  const fs::path aside = home_.root() / "library.db.aside";
  fs::rename(db(), aside);
  fs::create_directories(db() / "in-the-way");
  home_.write_settings(R"({"theme": "light"})");
  const fs::path holds = home_.root() / "holds";
  fs::create_directories(holds);
  std::vector<std::pair<std::string, std::string>> env = extra_;
  env.emplace_back("TEMBRO_HOLD_DIR", holds.string());
  auto run = ProgramRun::start(
      home_,
      {"--keys", "until@library=failed shot@library_failed state@failed hold@restored " +
                     click(kRetry) +
                     "until@library=loaded state@recovered shot@library_recovered " +
                     right_click(kFirstCardFoot) + "until@layers=1 shot@library_menu_light " +
                     "escape until@layers=0 " + click(kCloseButton)},
      env);
  ASSERT_TRUE(run);
  auto failed = run->wait_for_line("STATE failed ", ProgramRun::Seconds(180));
  ASSERT_TRUE(failed) << run->error_text();
  EXPECT_EQ(fields_of(*failed)["library"], "failed");
  fs::remove_all(db());
  fs::rename(aside, db());
  std::ofstream(holds / "restored") << "\n";
  auto recovered = run->wait_for_line("STATE recovered ", ProgramRun::Seconds(120));
  ASSERT_TRUE(recovered) << run->error_text();
  EXPECT_EQ(fields_of(*recovered)["cards"], std::to_string(kAlbums));
  ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(120))) << run->error_text();
  EXPECT_EQ(run->wait_exit(), 0) << run->error_text();
  expect_shots({"library_failed", "library_recovered", "library_menu_light"}, Theme::Light);
}

} // namespace
} // namespace tembro::test
