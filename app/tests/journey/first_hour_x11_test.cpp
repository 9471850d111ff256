// A person's first hour with the built program under Xvfb, on fresh folders and a music
// folder of generated songs: the empty library, the import, an album played, paused,
// sought and resumed (followed through the program's STATE lines and through playerctl
// on a private bus), the palette, the tag editor, a clip export, the folder watcher, the
// settings, a restart and a second start. The script waits at hold steps for what the
// test checks from outside (the library file, playerctl, the files on disk), so no step
// depends on how fast the machine is. Every step keeps a shot, for a person to look at.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_core/settings/session.hpp>
#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "journey.hpp"
#include "program_library.hpp"

// Last: Xlib's macros (None, Status, Bool) would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tembro::test::journey {
namespace {

using platform::test::PrivateBus;
using platform::test::run_tool;
using platform::test::Spawned;
using Clock = std::chrono::steady_clock;

// The songs of the first import: three albums in five formats.
std::vector<SongSpec> first_songs() {
  std::vector<SongSpec> songs;
  const char* harbor[] = {"Lantern Walk", "Salt Wind", "Tide Clock"};
  for (int i = 0; i < 3; ++i)
    songs.push_back({.file = fmt::format("Harbor Lights/{:02} {}.mp3", i + 1, harbor[i]),
                     .title = harbor[i],
                     .artist = "Mara Quill",
                     .album = "Harbor Lights",
                     .track = i + 1,
                     .frequency = 330 + 40 * i,
                     .cover = true,
                     .cover_colour = "0x2060c0"});
  const char* northern[] = {"Glacier Song", "Polar Night"};
  for (int i = 0; i < 2; ++i)
    songs.push_back({.file = fmt::format("Northern Tide/{:02} {}.flac", i + 1, northern[i]),
                     .title = northern[i],
                     .artist = "Oren Vale",
                     .album = "Northern Tide",
                     .track = i + 1,
                     .frequency = 500 + 50 * i,
                     .cover = true,
                     .cover_colour = "0xc04020",
                     .lyrics = true});
  songs.push_back({.file = "Quiet Rooms/01 Paper Lamps.m4a",
                   .title = "Paper Lamps",
                   .artist = "Ines Lark",
                   .album = "Quiet Rooms",
                   .track = 1,
                   .frequency = 620});
  songs.push_back({.file = "Quiet Rooms/02 Open Window.ogg",
                   .title = "Open Window",
                   .artist = "Ines Lark",
                   .album = "Quiet Rooms",
                   .track = 2,
                   .frequency = 680,
                   .lyrics = true});
  return songs;
}

// Asks until `done` holds or the limit passes; the limit only turns a hang into a failure.
template <class F> bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    // Between two looks at the disk or the bus; nothing is asserted on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::string playerctl(const std::string& what) {
  std::string out = run_tool({"playerctl", "-p", "tembrox", what}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

double playerctl_position() {
  const std::string text = playerctl("position");
  try {
    return text.empty() ? -1.0 : std::stod(text);
  } catch (...) {
    return -1.0;
  }
}

// Whether two "rrggbb" colours are alike within what a picture's encoding moves them.
bool colour_near(const std::optional<std::string>& got, const std::string& want, int slack = 12) {
  if (!got || got->size() != 6 || want.size() != 6) return false;
  for (int i = 0; i < 3; ++i) {
    const int a = std::stoi(got->substr(i * 2, 2), nullptr, 16);
    const int b = std::stoi(want.substr(i * 2, 2), nullptr, 16);
    if (std::abs(a - b) > slack) return false;
  }
  return true;
}

// Moves the program's main window as a window manager would at a person's drag: the
// top-level window of the process (its _NET_WM_PID) that is shown at 800 x 600.
bool move_main_window(pid_t pid, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool moved = false;
  if (pid_atom != None && XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !moved; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data && items == 1 && format == 32) {
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XWindowAttributes attributes{};
        if (owner == pid && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width == 800 &&
            attributes.height == 600) {
          XMoveWindow(display, children[i], x, y);
          moved = true;
        }
      }
      if (data) XFree(data);
    }
  }
  if (children) XFree(children);
  XSync(display, False);
  XCloseDisplay(display);
  return moved;
}

// Window points: the album page's second row, the seek track's middle.
constexpr float kSecondRow = 337;
constexpr const char* kNowPlayingNav = "60,135";
constexpr float kSeekMiddleX = 400, kSeekMiddleY = 587;

class FirstHour : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    for (const SongSpec& song : first_songs())
      ASSERT_TRUE(make_song(j_.music(), song));
  }
  void TearDown() override {
    // Kept beside the test, to be looked at.
    const fs::path keep = fs::current_path() / "journey_shots";
    std::error_code ignored;
    fs::create_directories(keep, ignored);
    for (const auto& entry : fs::directory_iterator(j_.home().shots(), ignored))
      fs::copy_file(entry.path(), keep / entry.path().filename(),
                    fs::copy_options::overwrite_existing, ignored);
  }
  // Each shot is a drawn picture in its theme.
  void expect_shots(const std::vector<std::string>& names, Theme theme = Theme::Dark) {
    for (const std::string& name : names)
      EXPECT_TRUE(looks_drawn(j_.home().shots() / (name + ".png"), theme));
  }
  long long songs() const { return library_number(j_.db(), "SELECT count(*) FROM songs"); }

  JourneyHome j_;
};

// Steps 1 to 4: the empty library invites a folder; the folder comes in while the banner
// shows its progress; an album's second song plays, pauses, moves to the middle and plays
// on, the program and playerctl agreeing on where it is; the palette plays a song found
// by part of its title and queues another, and the queue panel shows both.
TEST_F(FirstHour, ImportsPlaysAnAlbumAndQueuesFromThePalette) {
  PrivateBus bus;
  const std::string script =
      std::string(kEmptyLibraryShown) + "shot@j01-empty state@empty " + click(kImportBanner) +
      "shot@j02-importing-a shot@j02-importing-b shot@j02-importing-c hold@imported " +
      kImportShown + "wait@1000 shot@j02-imported " + click(kFirstCard) + kAlbumShown +
      "wait@300 shot@j03-album " + double_click(400, kSecondRow) +
      "hold@playing state@playing shot@j03-playing space hold@paused state@paused " +
      "shot@j03-paused " + click(kSeekMiddleX, kSeekMiddleY) +
      "hold@sought state@sought shot@j03-sought " + click(kPlayButton) +
      "hold@resumed state@resumed shot@j03-resumed ctrl-k " + type("glacier") +
      "until@palette=ready wait@300 shot@j04-search enter hold@searched state@searched escape " +
      "ctrl-k " + type("/queue polar") +
      "until@palette=ready wait@300 shot@j04-queue-command enter hold@queued escape " +
      click(kNowPlayingNav) + "until@page=now_playing wait@1000 state@queued " +
      "shot@j04-queue-panel " + click(kCloseButton);
  auto run = j_.start(script);
  ASSERT_TRUE(run);

  // 1. The empty library.
  auto empty = wait_state(*run, "empty");
  ASSERT_TRUE(empty) << run->trouble();
  EXPECT_EQ(empty->get("player"), "idle");

  // 2. The import: every song of the folder reaches the library.
  const long long expected = static_cast<long long>(first_songs().size());
  EXPECT_TRUE(eventually([&] { return songs() == expected; })) << songs();
  EXPECT_EQ(library_number(j_.db(), "SELECT count(*) FROM albums"), 3);
  j_.release("imported");

  // 3. The album's second song plays.
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Playing"; })) << run->trouble();
  EXPECT_EQ(run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out, "Salt Wind\n");
  j_.release("playing");
  auto playing = wait_state(*run, "playing");
  ASSERT_TRUE(playing) << run->trouble();
  EXPECT_EQ(playing->get("player"), "playing");
  EXPECT_EQ(playing->get("title"), "Salt Wind");

  // Paused: it stays where it is.
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Paused"; }));
  const double paused_at = playerctl_position();
  j_.release("paused");
  auto paused = wait_state(*run, "paused");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->get("player"), "paused");
  EXPECT_NEAR(paused->position(), paused_at, 0.5);

  // The middle of the forty seconds.
  EXPECT_TRUE(eventually([&] { return std::abs(playerctl_position() - 20.0) < 3.0; }))
      << playerctl_position();
  j_.release("sought");
  auto sought = wait_state(*run, "sought");
  ASSERT_TRUE(sought);
  EXPECT_EQ(sought->get("player"), "paused");
  EXPECT_NEAR(sought->position(), 20.0, 3.0);

  // Resumed: the position moves on from there.
  EXPECT_TRUE(eventually([&] {
    return playerctl("status") == "Playing" && playerctl_position() > sought->position() + 1.0;
  }));
  j_.release("resumed");
  auto resumed = wait_state(*run, "resumed");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->get("player"), "playing");
  // playerctl's position runs on from the last report by the wall clock, as the media
  // interface asks; on a busy machine the sound itself may be behind it. The program's
  // own position has moved on, by however much.
  EXPECT_GT(resumed->position(), sought->position());
  EXPECT_EQ(resumed->get("title"), "Salt Wind");

  // 4. The palette plays a song found by part of its title, then queues another.
  EXPECT_TRUE(eventually([&] {
    return run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out ==
           "Glacier Song\n";
  }));
  j_.release("searched");
  auto searched = wait_state(*run, "searched");
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->get("title"), "Glacier Song");
  // The album's third song still waits after the song the palette played; the queued one
  // comes after it, on the now-playing page's queue.
  const auto polar_night = tembro_core::queue::SongRef::library(
      library_number(j_.db(), "SELECT id FROM songs WHERE title = 'Polar Night'"));
  auto saved_queue = [&] {
    return tembro_core::settings::Session::load(j_.home().data() / "session.json").queue;
  };
  EXPECT_TRUE(eventually([&] {
    const auto queue = saved_queue();
    return !queue.empty() && queue.back() == polar_night;
  }));
  j_.release("queued");
  auto queued = wait_state(*run, "queued");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->get("title"), "Glacier Song");
  EXPECT_EQ(queued->get("upcoming"), "2");
  EXPECT_EQ(queued->get("page"), "now_playing");

  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  // The folder prompt found no portal on the bus and asked zenity: nothing of the
  // machine's own was started for it.
  EXPECT_EQ(bus.unasked_services({platform::test::kProgramBusName}), std::vector<std::string>{})
      << bus.log();
  expect_shots({"j01-empty", "j02-importing-a", "j02-imported", "j03-album", "j03-playing",
                "j03-paused", "j03-sought", "j03-resumed", "j04-search", "j04-queue-command",
                "j04-queue-panel"});
}

// Window points of the library steps: the foot of the first card (below its texts, where
// a right press opens the card's menu), its menu's "Edit metadata" (the menu opens above
// the press), the tag editor's fields, the song menu's "Save as new", the save-as dialog.
constexpr const char* kFirstCardFoot = "333,445";
constexpr const char* kCardMenuMetadata = "397,376";
constexpr const char* kAlbumArtistField = "511,384";
constexpr const char* kChooseCover = "140,345";
constexpr const char* kEditorScroll = "wheel@511,300,-20 ";
constexpr const char* kApplyToGroup = "273,470";
constexpr const char* kEditorSave = "728,559";
constexpr const char* kSongMenuSaveAs = "460,512";
constexpr const char* kClipEndField = "287,187";
constexpr const char* kM4rFormat = "154,328";
constexpr const char* kChoosePlace = "610,392";
constexpr const char* kSaveAsSave = "624,559";
constexpr const char* kMyMusicNav = "76,93";

std::string right_click(const char* at) {
  return fmt::format("rdown@{} rup@{} ", at, at);
}

// Steps 5 to 7: the album's artist and cover changed for all its songs from the card's
// menu, written into every file with the audio untouched; a 15 s ringtone of one of its
// songs exported through the save-as dialog; a new album copied into the music folder from
// outside taken in by the watcher while the program only waits.
TEST_F(FirstHour, EditsAnAlbumExportsARingtoneAndTakesInACopiedAlbum) {
  const fs::path cover = j_.home().root() / "new-cover.png";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x30a050:s=96x96 "
                         "-frames:v 1 " +
                         shell_quoted(cover.string()) + " </dev/null")
                            .c_str()),
            0);
  const fs::path exports = j_.home().root() / "exports";
  fs::create_directories(exports);
  const fs::path ringtone = exports / "ring.m4r";
  std::vector<fs::path> album_files;
  std::map<fs::path, std::string> audio_before;
  for (const SongSpec& song : first_songs()) {
    if (song.album != "Harbor Lights") continue;
    album_files.push_back(j_.music() / song.file);
    auto digest = audio_digest(album_files.back());
    ASSERT_TRUE(digest) << song.file;
    audio_before[album_files.back()] = *digest;
  }

  // After the copy the page is shot until the test sees the new card, so that a slow
  // machine gets more looks rather than a failure.
  constexpr int kLooks = 10;
  std::string watching;
  for (int i = 0; i < kLooks; ++i)
    watching += fmt::format("wait@1000 shot@j07-look-{0} hold@look-{0} ", i);
  const std::string script =
      std::string(kEmptyLibraryShown) + click(kImportBanner) + "hold@imported " + kImportShown +
      "wait@1000 shot@j05-library " + right_click(kFirstCardFoot) + kOneLayerShown +
      "wait@300 shot@j05-card-menu " + click(kCardMenuMetadata) + "until@editor=loaded " +
      kOneLayerShown + "wait@300 shot@j05-editor " + click(kAlbumArtistField) + "ctrl-a " +
      type("the trio") + click(kChooseCover) + "until@cover=set " + kEditorScroll +
      "until@editor=loaded " + click(kApplyToGroup) + "wait@300 shot@j05-edited " +
      click(kEditorSave) + "hold@tagged until@editor=closed " + kNoLayerShown +
      "wait@1000 shot@j05-saved " + click(kFirstCard) + kAlbumShown + right_click("400,337") +
      kOneLayerShown + "wait@300 shot@j06-song-menu " + click(kSongMenuSaveAs) +
      "until@save_as=ready " + kOneLayerShown + click(kClipEndField) + "ctrl-a " + type("0:15") +
      "tab " + click(kM4rFormat) + click(kChoosePlace) +
      "until@picked=true wait@300 shot@j06-clip " + click(kSaveAsSave) +
      "hold@exported until@save_as=closed " + kNoLayerShown + "wait@1000 shot@j06-exported " +
      click(kMyMusicNav) +
      "until@page=my_music until@library=loaded wait@2000 shot@j07-before hold@copied " + watching +
      "shot@j07-watched state@watched " + click(kCloseButton);
  auto run = j_.start(script);
  ASSERT_TRUE(run);

  const long long imported = static_cast<long long>(first_songs().size());
  ASSERT_TRUE(eventually([&] { return songs() == imported; })) << run->trouble();
  // The cover prompt answers with the new picture.
  j_.answer(cover);
  j_.release("imported");

  // 5. Every song of the album carries the new album artist and cover; its sound is the
  // same sound.
  auto tagged = [&] {
    for (const fs::path& file : album_files)
      if (probe_tag(file, "album_artist") != "the trio" ||
          !colour_near(cover_colour(file), "30a050"))
        return false;
    return true;
  };
  EXPECT_TRUE(eventually(tagged)) << run->trouble();
  for (const fs::path& file : album_files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(probe_tag(file, "album_artist"), "the trio");
    EXPECT_EQ(probe_tag(file, "artist"), "Mara Quill"); // a song's own artist is left alone
    EXPECT_TRUE(colour_near(cover_colour(file), "30a050")) << cover_colour(file).value_or("none");
    EXPECT_EQ(audio_digest(file), audio_before[file]);
  }
  EXPECT_TRUE(eventually([&] {
    return library_number(j_.db(), "SELECT count(*) FROM songs WHERE album_artist = 'the trio'") ==
           3;
  }));
  // The save prompt answers with the ringtone's place.
  j_.answer(ringtone);
  j_.release("tagged");

  // 6. The ringtone: 15 s of AAC in an MPEG-4 file, and it joins the library.
  EXPECT_TRUE(eventually([&] {
    auto length = probe_duration(ringtone);
    return length && std::abs(*length - 15.0) < 0.1;
  })) << run->trouble();
  const std::map<std::string, std::string> probe = probe_file(ringtone);
  EXPECT_EQ(probe.count("stream.codec_name") ? probe.at("stream.codec_name") : "", "aac");
  EXPECT_EQ(probe.count("format.format_name") ? probe.at("format.format_name") : "",
            "mov,mp4,m4a,3gp,3g2,mj2");
  for (const fs::directory_entry& entry : fs::directory_iterator(exports))
    EXPECT_EQ(entry.path(), ringtone); // nothing half-written beside it
  EXPECT_TRUE(eventually([&] { return songs() == imported + 1; }));
  j_.release("exported");

  // 7. A new album copied in from outside while the program waits: no rescan is asked for.
  ASSERT_TRUE(run->wait_for_line("SHOT j07-before"));
  const fs::path staging = j_.home().root() / "staging";
  const char* amber[] = {"Coral Steps", "Low Sun"};
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        make_song(staging, {.file = fmt::format("Amber Coast/{:02} {}.mp3", i + 1, amber[i]),
                            .title = amber[i],
                            .artist = "Tove Brand",
                            .album = "Amber Coast",
                            .track = i + 1,
                            .frequency = 700 + 60 * i,
                            .seconds = 20,
                            .cover = true,
                            .cover_colour = "0xd0b020"}));
  fs::copy(staging / "Amber Coast", j_.music() / "Amber Coast", fs::copy_options::recursive);
  const std::string in_amber = "SELECT count(*) FROM songs s JOIN albums a ON s.album_id = a.id "
                               "WHERE a.name = 'Amber Coast'";
  EXPECT_TRUE(eventually([&] { return library_number(j_.db(), in_amber) == 2; })) << run->trouble();
  EXPECT_EQ(library_number(j_.db(), "SELECT count(*) FROM albums"), 4);
  j_.release("copied");

  // The page shows the new album's card first (by name) where Harbor Lights stood, with its
  // yellow cover once that has loaded. The first card may be drawn highlighted, its cover
  // darkened under the play and menu buttons, and Harbor Lights' green darkened is within
  // a small difference of the yellow darkened: so the test looks for yellow itself, green
  // close below red and both well above blue, which the green and the red covers and a
  // placeholder do not have.
  ASSERT_TRUE(Shot::load(j_.home().shots() / "j07-before.png"));
  const auto new_card_shown = [&](const std::string& name) {
    const std::optional<Shot> shot = Shot::load(j_.home().shots() / (name + ".png"));
    if (!shot) return false;
    const auto [red, green, blue] = shot->rgb(333, 312);
    return red >= green && 10 * green >= 7 * red && green > blue + 30;
  };
  int look = 0;
  for (; look < kLooks; ++look) {
    const std::string name = fmt::format("j07-look-{}", look);
    ASSERT_TRUE(run->wait_for_line("SHOT " + name)) << run->trouble();
    if (new_card_shown(name)) break;
    j_.release(fmt::format("look-{}", look));
  }
  for (int rest = look; rest < kLooks; ++rest)
    j_.release(fmt::format("look-{}", rest));
  EXPECT_LT(look, kLooks) << "the new album's card never showed";
  ASSERT_TRUE(wait_state(*run, "watched")) << run->trouble();
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  EXPECT_TRUE(new_card_shown("j07-watched"));
  expect_shots({"j05-library", "j05-card-menu", "j05-editor", "j05-edited", "j05-saved",
                "j06-song-menu", "j06-clip", "j06-exported", "j07-before", "j07-watched"});
}

// Window points of the settings dialog: the side nav's Settings, the Dark background, the
// EQ and shortcut pages, two band knobs and where they are dragged to, the end of the
// "g p" line of the shortcut list (once Ctrl+End has scrolled it to its end), OK.
constexpr const char* kSettingsNav = "58,489";
constexpr const char* kDarkBackground = "320,168";
constexpr const char* kEqPage = "63,154";
constexpr const char* kShortcutsPage = "117,194";
constexpr const char* kNowPlayingKeyLine = "700,278";
constexpr const char* kSettingsOk = "733,552";

std::string drag(float x, float from_y, float to_y) {
  const float middle = (from_y + to_y) / 2;
  return fmt::format("down@{},{} drag@{},{} drag@{},{} up@{},{} ", x, from_y, x, middle, x, to_y, x,
                     to_y);
}

// Steps 8 to 10: the settings (the dark background, a shortcut moved to other keys and
// used, two equalizer bands) confirmed and written; the window moved; a quit and a second
// start that opens on the same paused song at the same place, dark, with the moved
// shortcut, where the window was left; then a start with a file while that one runs,
// which hands the file over and ends.
TEST_F(FirstHour, KeepsSettingsSongAndPlaceAcrossARestartAndTakesASecondStartsFile) {
  PrivateBus bus;
  // Dark is the default: this person's last choice was the light background.
  j_.home().write_settings(R"({"theme": "light"})");
  const std::string first_script =
      std::string(kEmptyLibraryShown) + click(kImportBanner) + "hold@imported " + kImportShown +
      click(kFirstCard) + kAlbumShown + double_click(400, kSecondRow) +
      "hold@playing space hold@paused " + click(kSeekMiddleX, kSeekMiddleY) +
      "hold@sought state@sought shot@j08-light " + click(kSettingsNav) + kOneLayerShown +
      click(kDarkBackground) + "wait@1000 shot@j08-dark " + click(kEqPage) + "wait@1500 " +
      drag(260, 363, 300) + drag(509, 363, 420) + "wait@500 shot@j08-equalizer " +
      click(kShortcutsPage) + "wait@1500 " + click(kNowPlayingKeyLine) + "ctrl-end wait@300 " +
      click(kNowPlayingKeyLine) +
      "left left backspace n wait@500 shot@j08-shortcuts " + click(kSettingsOk) +
      "hold@confirmed g n wait@1500 state@rebound shot@j08-rebound " + "hold@moved state@moved " +
      click(kCloseButton);
  auto first = j_.start(first_script);
  ASSERT_TRUE(first);
  ASSERT_TRUE(eventually([&] { return songs() == static_cast<long long>(first_songs().size()); }))
      << first->trouble();
  j_.release("imported");
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Playing"; })) << first->trouble();
  j_.release("playing");
  EXPECT_TRUE(eventually([&] { return playerctl("status") == "Paused"; }));
  j_.release("paused");
  EXPECT_TRUE(eventually([&] { return std::abs(playerctl_position() - 20.0) < 3.0; }));
  j_.release("sought");
  auto sought = wait_state(*first, "sought");
  ASSERT_TRUE(sought) << first->trouble();
  EXPECT_EQ(sought->get("title"), "Salt Wind");
  EXPECT_EQ(sought->get("player"), "paused");

  // 8. What OK wrote: the background, the shortcut list with "g n" for the now-playing
  // page (and "g p" no longer), the two bands moved in opposite ways.
  auto confirmed = [&] {
    const nlohmann::json settings = j_.settings();
    if (!settings.is_object() || settings.value("theme", "") != "dark") return false;
    const nlohmann::json gains = settings["eq"]["gains"];
    return gains.is_array() && gains.size() == 10 && gains[0].get<double>() > 2.0 &&
           gains[5].get<double>() < -2.0 && settings["customKeybindings"].is_array();
  };
  EXPECT_TRUE(eventually(confirmed)) << j_.settings().dump(2);
  const nlohmann::json settings = j_.settings();
  std::map<std::string, std::string> bindings;
  for (const nlohmann::json& binding : settings.value("customKeybindings", nlohmann::json::array()))
    bindings[binding.value("key", "")] = binding.value("command", "");
  EXPECT_EQ(bindings["g n"], "go_to_now_playing");
  EXPECT_EQ(bindings.count("g p"), 0u);
  EXPECT_EQ(bindings["space"], "toggle_play"); // the others as they were
  EXPECT_EQ(settings["eq"].value("preset", ""), "custom");
  for (int band : {1, 2, 3, 4, 6, 7, 8, 9})
    EXPECT_EQ(settings["eq"]["gains"][band].get<double>(), 0.0) << band;
  j_.release("confirmed");
  auto rebound = wait_state(*first, "rebound");
  ASSERT_TRUE(rebound) << first->trouble();
  EXPECT_EQ(rebound->get("page"), "now_playing");

  // The window is moved from where it opened.
  ASSERT_TRUE(first->wait_for_line("KEY hold@moved"));
  ASSERT_TRUE(move_main_window(first->pid(), 130, 70));
  j_.release("moved");
  auto moved = wait_state(*first, "moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->get("bounds"), "130,70 800x600");

  // 9. Quit, and what stays for the next start.
  EXPECT_EQ(first->wait_exit(), 0) << first->trouble();
  EXPECT_EQ(first->unmet_conditions(), std::vector<std::string>{});
  const nlohmann::json kept = j_.settings();
  EXPECT_EQ(kept["window"].value("x", -1.0), 130.0);
  EXPECT_EQ(kept["window"].value("y", -1.0), 70.0);
  const auto salt_wind = tembro_core::queue::SongRef::library(
      library_number(j_.db(), "SELECT id FROM songs WHERE title = 'Salt Wind'"));
  const tembro_core::settings::Session session =
      tembro_core::settings::Session::load(j_.home().data() / "session.json");
  EXPECT_EQ(session.current, salt_wind);
  EXPECT_NEAR(session.position_sec, sought->position(), 0.5);

  // 10's file: a song from outside the library.
  const fs::path visitor = j_.home().root() / "elsewhere" / "Visitor.flac";
  ASSERT_TRUE(make_song(visitor.parent_path(), {.file = "Visitor.flac",
                                                .title = "Visitor",
                                                .artist = "Nell Ash",
                                                .album = "Passing Through",
                                                .frequency = 880,
                                                .seconds = 30}));

  const std::string second_script =
      "until@player=paused wait@500 state@restored shot@j09-restored g m wait@1500 g n " +
      std::string("until@page=now_playing state@keys hold@handed until@player=playing ") +
      "state@handed wait@500 shot@j10-handed " + click(kCloseButton);
  auto second = j_.start(second_script);
  ASSERT_TRUE(second);
  auto restored = wait_state(*second, "restored");
  ASSERT_TRUE(restored) << second->trouble();
  EXPECT_EQ(restored->get("title"), "Salt Wind");
  EXPECT_EQ(restored->get("player"), "paused");
  EXPECT_NEAR(restored->position(), sought->position(), 0.5);
  EXPECT_EQ(restored->get("bounds"), "130,70 800x600");
  auto keys = wait_state(*second, "keys");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->get("page"), "now_playing");
  // Dark: the side nav's background.
  const std::optional<Shot> restored_shot = Shot::load(j_.home().shots() / "j09-restored.png");
  ASSERT_TRUE(restored_shot);
  EXPECT_LT(restored_shot->luminance(100, 300), 80);

  // 10. A start with a file while this one runs hands it over and ends.
  ASSERT_TRUE(second->wait_for_line("KEY hold@handed"));
  auto handing = j_.home_start({visitor.string()});
  ASSERT_TRUE(handing);
  EXPECT_EQ(handing->wait_exit(), 0) << handing->trouble();
  EXPECT_TRUE(eventually([&] {
    return run_tool({"playerctl", "-p", "tembrox", "metadata", "xesam:title"}).out == "Visitor\n";
  })) << second->trouble();
  j_.release("handed");
  auto handed = wait_state(*second, "handed");
  ASSERT_TRUE(handed) << second->trouble();
  EXPECT_EQ(handed->get("title"), "Visitor");
  EXPECT_EQ(handed->get("player"), "playing");
  EXPECT_EQ(second->wait_exit(), 0) << second->trouble();
  EXPECT_EQ(second->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(bus.unasked_services({platform::test::kProgramBusName}), std::vector<std::string>{})
      << bus.log();
  expect_shots({"j08-light"}, Theme::Light);
  expect_shots(
      {"j08-dark", "j08-equalizer", "j08-shortcuts", "j08-rebound", "j09-restored", "j10-handed"});
}

} // namespace
} // namespace tembro::test::journey
