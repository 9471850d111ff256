// The song dialogs in the built program under Xvfb, opened from the now-playing page as a
// person opens them, on an album of generated songs:
// - save as: the queue row's menu opens the dialog, a format and a 20 s clip are picked,
//   the place comes from the save prompt (a stub zenity), and the export's file is read
//   back with ffprobe; it joins the library;
// - the tag editor: the page's metadata button opens it, the title and the artist are
//   typed, a picture copied by another program is pasted over the cover, and the saved
//   file is read back: the new tags and cover, the same audio.
// The shots are kept beside the test for a look.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tembro_library/tags/reader.hpp>
#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

// Points of the 1280 x 760 main window.
constexpr const char* kFirstCard = "333,312";
constexpr const char* kPlayAll = "488,207";
constexpr const char* kNowPlayingNav = "86,134";
constexpr const char* kFirstQueueRow = "1100,126";
constexpr const char* kMenuSaveAs = "999,628";
constexpr const char* kCloseButton = "1262,18";
// The save-as dialog.
constexpr const char* kStartField = "427,265";
constexpr const char* kEndField = "527,265";
constexpr const char* kChoosePlace = "850,470";
constexpr const char* kSaveButton = "864,641";

std::string click(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}
// A keystroke for each character of an ASCII text.
std::string typed(std::string_view text) {
  std::string keys;
  for (char c : text) {
    if (c == ' ')
      keys += "space ";
    else
      keys += std::string(1, c) + " ";
  }
  return keys;
}

// From the start to the now-playing page with the album (of `songs` songs) playing from its
// first song.
std::string to_now_playing(std::size_t songs) {
  return "until@library=loaded until@cards=1 " + click(kFirstCard) +
         fmt::format("until@page=category until@rows={} ", songs) + click(kPlayAll) +
         "until@player=playing " + click(kNowPlayingNav) + "until@page=now_playing wait@1000 ";
}

class SongDialogsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    ASSERT_TRUE(make_program_library(home_, "Album", songs()));
    home_.write_settings(R"({"theme": "dark", "window": {"x": 0, "y": 0, "width": 1280, )"
                         R"("height": 760, "maximized": false}})");
    out_ = home_.root() / "exports";
    fs::create_directories(out_);
  }

  virtual std::vector<ToneSong> songs() const {
    return {{"Song 1", "1.flac"}, {"Song 2", "2.mp3"}, {"Song 3", "3.m4a"}, {"Song 4", "4.ogg"}};
  }

  // `meanwhile` runs while the program does: it looks from outside and lets the script
  // past its hold@ steps.
  void run_script(const std::string& script, std::vector<std::pair<std::string, std::string>> extra,
                  const std::function<void(ProgramRun&)>& meanwhile = {}) {
    fs::create_directories(holds());
    extra.emplace_back("TEMBRO_HOLD_DIR", holds().string());
    auto run = ProgramRun::start(home_, {"--keys", script + "state@done " + click(kCloseButton)},
                                 std::move(extra));
    ASSERT_TRUE(run);
    if (meanwhile) meanwhile(*run);
    ASSERT_TRUE(run->wait_for_line("STATE done", ProgramRun::Seconds(240))) << run->trouble();
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  }

  fs::path holds() const { return home_.root() / "holds"; }
  // Lets the script go on past hold@NAME.
  void release(const std::string& name) const { std::ofstream(holds() / name) << "\n"; }

  ProgramHome home_;
  fs::path out_;
};

// Asks until `done` holds or the limit passes; the limit only turns a hang into a failure.
template <class F> bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    // Between two looks at the disk; nothing is asserted on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// How many pixels of the box [x0, x1) x [y0, y1) differ clearly between two shots.
int changed_pixels(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
  int changed = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (a.difference(b, x, y) > 40) ++changed;
  return changed;
}

// A picture another program copied: a PNG of one colour, served on the clipboard.
std::vector<std::uint8_t> copy_picture(const fs::path& picture, const char* colour) {
  const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=") +
                           colour + ":s=96x96 -frames:v 1 '" + picture.string() + "' </dev/null";
  if (std::system(make.c_str()) != 0) return {};
  // xclip stays behind to serve the selection until another client takes it.
  const std::string serve =
      "xclip -selection clipboard -t image/png -i '" + picture.string() + "' >/dev/null 2>&1";
  if (std::system(serve.c_str()) != 0) return {};
  return file_bytes(picture);
}

struct ExportCase {
  const char* name;
  const char* format_radio; // the format's point in the dialog
  const char* file_name;
  const char* codec;
  const char* container; // as ffprobe names it
};

class SaveAsProgram : public SongDialogsProgram, public testing::WithParamInterface<ExportCase> {};

TEST_P(SaveAsProgram, ExportsATwentySecondClipThatJoinsTheLibrary) {
  const ExportCase c = GetParam();
  const fs::path target = out_ / c.file_name;
  const std::string s = std::string(c.name) + "-";
  run_script(to_now_playing(songs().size()) + click(kFirstQueueRow) +
                 "wait@500 shift-f10 until@layers=1 " + click(kMenuSaveAs) +
                 "until@save_as=ready wait@800 shot@" + s + "opened " + click(c.format_radio) +
                 click(kEndField) + "ctrl-a " + typed("0:20") + "tab " + click(kChoosePlace) +
                 "until@picked=true wait@500 shot@" + s + "ready " + click(kSaveButton) +
                 "until@save_as=closed until@layers=0 wait@1000 shot@" + s + "saved ",
             stub_zenity(home_, target, out_));
  keep_shots(home_, "save_as_");

  ASSERT_TRUE(fs::exists(target)) << target;
  const std::map<std::string, std::string> probe = probe_file(target);
  EXPECT_EQ(probe.count("format.format_name") ? probe.at("format.format_name") : "", c.container);
  EXPECT_EQ(probe.count("stream.codec_name") ? probe.at("stream.codec_name") : "", c.codec);
  ASSERT_TRUE(probe.count("format.duration") && probe.count("format.start_time"));
  // The length that sounds: an MP3's first frames hold the encoder's delay.
  EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()) -
                  std::atof(probe.at("format.start_time").c_str()),
              20.0, 0.03);
  // Nothing half-written stays beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(out_))
    EXPECT_EQ(entry.path(), target);
  // "Add to the library" is ticked from the start.
  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM songs WHERE file_path = '" +
                                      target.string() + "'"),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveAsProgram,
    testing::Values(ExportCase{"m4r", "394,406", "ring.m4r", "aac", "mov,mp4,m4a,3gp,3g2,mj2"},
                    ExportCase{"mp3", "394,378", "clip.mp3", "mp3", "mp3"}),
    [](const testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

struct TagCase {
  const char* file_name;
  const char* queue_row; // the song's row in the queue: a press plays it
};

class TagEditorProgram : public SongDialogsProgram, public testing::WithParamInterface<TagCase> {};

// The metadata dialog's points.
constexpr const char* kMetadataButton = "585,105";
constexpr const char* kTitleField = "518,209";
constexpr const char* kArtistField = "518,276";
constexpr const char* kCoverBox = "314,200";
constexpr const char* kMetadataSave = "1034,693";

TEST_P(TagEditorProgram, WritesTypedTagsAndAPastedCoverAndKeepsTheAudio) {
  const TagCase c = GetParam();
  const fs::path song = music_folder(home_, "Album") / c.file_name;
  const std::string audio_before = audio_md5(song);
  ASSERT_FALSE(audio_before.empty());
  // Another program copies a picture; the dialog pastes it over its cover.
  const std::vector<std::uint8_t> png = copy_picture(home_.root() / "cover.png", "0x3366cc");
  ASSERT_FALSE(png.empty());

  const std::string s = fs::path(c.file_name).extension().string().substr(1) + "-";
  // Each step waits for what it acts on: the editor read, the pasted cover taken; the
  // pauses that stay let the clicked song start and the dialog's transitions settle.
  run_script(to_now_playing(songs().size()) + click(c.queue_row) +
                 "wait@1500 until@player=playing " + click(kMetadataButton) +
                 "until@editor=loaded wait@800 shot@" + s + "opened " + click(kTitleField) +
                 "ctrl-a " + typed("dawn chorus") + click(kArtistField) + "ctrl-a " +
                 typed("the larks") + "move@" + kCoverBox +
                 " until@cover_hovered=true ctrl-v until@cover=set wait@800 shot@" + s + "edited " +
                 click(kMetadataSave) + "until@editor=closed until@layers=0 wait@1000 shot@" + s +
                 "saved ",
             {});
  keep_shots(home_, "tag_editor_");

  const std::map<std::string, std::string> probe = probe_file(song);
  EXPECT_EQ(probe.count("tag.title") ? probe.at("tag.title") : "", "dawn chorus");
  EXPECT_EQ(probe.count("tag.artist") ? probe.at("tag.artist") : "", "the larks");
  EXPECT_EQ(cover_bytes(song), png);
  EXPECT_EQ(audio_md5(song), audio_before);
  // The library took the new tags in.
  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM songs WHERE title = 'dawn chorus' AND "
                                  "artist = 'the larks' AND file_path = '" +
                                      song.string() + "'"),
            1);
}

INSTANTIATE_TEST_SUITE_P(Formats, TagEditorProgram,
                         testing::Values(TagCase{"1.flac", "1100,126"},
                                         TagCase{"2.mp3", "1100,178"},
                                         TagCase{"3.m4a", "1100,230"}),
                         [](const testing::TestParamInfo<TagCase>& info) {
                           return fs::path(info.param.file_name).extension().string().substr(1);
                         });

// The now-playing page's song buttons and the text dialog's points.
// A title longer than the tags can hold, pasted from another program: Save refuses it
// before writing and says so, under the title and in the report, in either theme; the
// file keeps its title.
class TooLongTitleProgram : public SongDialogsProgram, public testing::WithParamInterface<bool> {};

TEST_P(TooLongTitleProgram, IsRefusedUnderTheTitleAndLeavesTheFileAlone) {
  const bool dark = GetParam();
  if (!dark) {
    home_.write_settings(R"({"theme": "light", "window": {"x": 0, "y": 0, "width": 1280, )"
                         R"("height": 760, "maximized": false}})");
  }
  const fs::path song = music_folder(home_, "Album") / "1.flac";
  const std::map<std::string, std::string> before = probe_file(song);
  const fs::path text = home_.root() / "long.txt";
  std::ofstream(text) << std::string(65'537, 'a');
  // xclip stays behind to serve the selection until another client takes it.
  ASSERT_EQ(std::system(("xclip -selection clipboard -t UTF8_STRING -i '" + text.string() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string s = dark ? "dark-" : "light-";
  run_script(to_now_playing(songs().size()) + click("1100,126") +
                 "wait@1500 until@player=playing " + click(kMetadataButton) +
                 "until@editor=loaded wait@800 shot@" + s + "opened " + click(kTitleField) +
                 "ctrl-a ctrl-v wait@500 " +
                 click(kMetadataSave) + "wait@3000 shot@" + s + "refused " +
                 "wheel@518,300,20 wait@800 shot@" + s + "refused-top escape wait@500 ",
             {});
  keep_shots(home_, "too_long_title_");
  // Under the title's box, where the artist's label sat, the refusal's text.
  const std::optional<Shot> opened = Shot::load(home_.shots() / (s + "opened.png"));
  const std::optional<Shot> refused = Shot::load(home_.shots() / (s + "refused-top.png"));
  ASSERT_TRUE(opened && refused);
  EXPECT_GT(changed_pixels(*opened, *refused, 460, 232, 1000, 266), 300);
  EXPECT_EQ(probe_file(song).count("tag.title") ? probe_file(song).at("tag.title") : "",
            before.count("tag.title") ? before.at("tag.title") : "");
}

INSTANTIATE_TEST_SUITE_P(Themes, TooLongTitleProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "dark" : "light");
                         });

constexpr const char* kTimelineButton = "692,105";
constexpr const char* kLyricsButton = "798,105";
constexpr const char* kTextArea = "640,380";
constexpr const char* kLyricsSave = "917,551";
constexpr const char* kTimelineSave = "917,570"; // under the timeline's hint

// Songs long enough that the first still plays when the script is done.
class TextDialogsProgram : public SongDialogsProgram {
 protected:
  std::vector<ToneSong> songs() const override {
    return {{"Song 1", "1.flac", 600.0}, {"Song 2", "2.mp3", 600.0}};
  }
};

TEST_F(TextDialogsProgram, TypedLyricsAndTimelineShowOnTheNowPlayingPage) {
  const fs::path song = music_folder(home_, "Album") / "1.flac";
  const std::string audio_before = audio_md5(song);
  ASSERT_FALSE(audio_before.empty());
  // Each dialog is drawn before the script types into it, and the page shows what it
  // saved before the next one opens.
  run_script(to_now_playing(songs().size()) + "shot@text-before " + click(kLyricsButton) +
                 "until@layers=1 wait@800 " + click(kTextArea) + typed("morning comes") +
                 "enter " + typed("light on the water") + "wait@300 shot@text-lyrics " +
                 click(kLyricsSave) + "until@layers=0 until@lyrics=2 wait@800 " +
                 click(kTimelineButton) + "until@layers=1 wait@800 " + click(kTextArea) +
                 typed("0:00 intro") + "enter " + typed("0:10 verse") + "enter " +
                 typed("0:20 outro") + "wait@300 shot@text-timeline " + click(kTimelineSave) +
                 "until@layers=0 until@sections=3 wait@800 shot@text-after ",
             {});
  keep_shots(home_, "text_dialog_");

  // Written into the file (ffprobe's flat output writes a line break as \n), the sound
  // untouched, and taken in by the library.
  const std::map<std::string, std::string> probe = probe_file(song);
  EXPECT_EQ(probe.count("tag.lyrics") ? probe.at("tag.lyrics") : "",
            "morning comes\\nlight on the water");
  EXPECT_EQ(probe.count("tag.timeline") ? probe.at("tag.timeline") : "",
            "0:00 intro\\n0:10 verse\\n0:20 outro");
  EXPECT_EQ(audio_md5(song), audio_before);
  EXPECT_EQ(library_number(
                home_, "SELECT count(*) FROM songs WHERE lyrics = 'morning comes' || "
                       "char(10) || 'light on the water' AND timeline = '0:00 intro' || "
                       "char(10) || '0:10 verse' || char(10) || '0:20 outro' AND file_path = '" +
                           song.string() + "'"),
            1);

  // The page shows them: lines in the lyrics panel, rows in the timeline box under the
  // song's title, where both were empty before.
  const std::optional<Shot> before = Shot::load(home_.shots() / "text-before.png");
  const std::optional<Shot> after = Shot::load(home_.shots() / "text-after.png");
  ASSERT_TRUE(before && after);
  EXPECT_GT(changed_pixels(*before, *after, 534, 140, 900, 240), 300);
  EXPECT_GT(changed_pixels(*before, *after, 256, 384, 490, 560), 300);
}

// Typed the moment the dialog is up, without a click into the area: the lines are the
// song's lyrics.
TEST_F(TextDialogsProgram, LyricsTypedAsTheDialogOpensAreSaved) {
  const fs::path song = music_folder(home_, "Album") / "1.flac";
  run_script(to_now_playing(songs().size()) + click(kLyricsButton) + "until@layers=1 " +
                 typed("first light") + "enter " + typed("second light") +
                 "shot@text-typed " + click(kLyricsSave) + "until@layers=0 until@lyrics=2 ",
             {});
  keep_shots(home_, "text_dialog_typed_");
  const std::map<std::string, std::string> probe = probe_file(song);
  EXPECT_EQ(probe.count("tag.lyrics") ? probe.at("tag.lyrics") : "",
            "first light\\nsecond light");
}

// The playlists page and the playlist dialog's points.
constexpr const char* kPlaylistsNav = "73,176";
constexpr const char* kCreatePlaylist = "380,137";
constexpr const char* kPlaylistName = "640,275";
constexpr const char* kPlaylistHex = "603,501";
constexpr const char* kPlaylistCreate = "778,557";

TEST_F(SongDialogsProgram, APlaylistMadeWithAColourGetsItsCard) {
  run_script("until@library=loaded " + click(kPlaylistsNav) +
                 "until@page=playlists wait@800 shot@playlist-before " + click(kCreatePlaylist) +
                 "until@layers=1 wait@800 " + click(kPlaylistName) + typed("road trip") +
                 click(kPlaylistHex) + "ctrl-a " + typed("2e8b57") +
                 "wait@300 shot@playlist-dialog " + click(kPlaylistCreate) +
                 "until@layers=0 until@playlists=1 wait@800 shot@playlist-after ",
             {});
  keep_shots(home_, "playlist_");

  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM playlists WHERE name = 'road trip' AND "
                                  "color = '#2E8B57'"),
            1);
  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM playlists"), 1);
  // Its card takes the empty page's place.
  const std::optional<Shot> before = Shot::load(home_.shots() / "playlist-before.png");
  const std::optional<Shot> after = Shot::load(home_.shots() / "playlist-after.png");
  ASSERT_TRUE(before && after);
  EXPECT_GT(changed_pixels(*before, *after, 254, 200, 640, 460), 1000);
}

// Typed the moment the dialog is up, without a click into its field: the name is the
// playlist's.
TEST_F(SongDialogsProgram, ANameTypedAsThePlaylistDialogOpensNamesThePlaylist) {
  run_script("until@library=loaded " + click(kPlaylistsNav) + "until@page=playlists " +
                 click(kCreatePlaylist) + "until@layers=1 " + typed("night drive") +
                 "shot@playlist-typed " + click(kPlaylistCreate) +
                 "until@layers=0 until@playlists=1 ",
             {});
  keep_shots(home_, "playlist_typed_");
  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM playlists WHERE name = 'night drive'"), 1);
}

// The album's card menu and the editor's group points.
constexpr const char* kCardFoot = "333,400";
constexpr const char* kCardMenuMetadata = "399,494";
constexpr const char* kAlbumArtistField = "751,411";
constexpr const char* kEditorScroll = "wheel@750,400,-20 ";
constexpr const char* kApplyToAlbum = "447,621";

// Every format of the library's that the tag writer knows, and one file nobody may write.
class AlbumEditorProgram : public SongDialogsProgram {
 protected:
  std::vector<ToneSong> songs() const override {
    std::vector<ToneSong> songs = {{"Song 1", "1.flac"}, {"Song 2", "2.mp3"}, {"Song 3", "3.m4a"},
                                   {"Song 4", "4.ogg"},  {"Song 5", "5.wav"}, {"Song 6", "6.mp3"}};
    for (ToneSong& song : songs)
      song.seconds = 12.0;
    return songs;
  }
};

TEST_F(AlbumEditorProgram, SavesEveryFormatButAReadOnlyFileAndNamesIt) {
  const fs::path album = music_folder(home_, "Album");
  const fs::path locked = album / "6.mp3";
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<std::uint8_t> locked_before = file_bytes(locked);
  std::map<fs::path, std::string> audio_before;
  std::vector<fs::path> writable;
  for (const char* name : {"1.flac", "2.mp3", "3.m4a", "4.ogg", "5.wav"}) {
    writable.push_back(album / name);
    audio_before[album / name] = audio_md5(album / name);
    ASSERT_FALSE(audio_before[album / name].empty()) << name;
  }
  const std::vector<std::uint8_t> png = copy_picture(home_.root() / "cover.png", "0x30a050");
  ASSERT_FALSE(png.empty());

  auto saved = [&] {
    return library_number(home_, "SELECT count(*) FROM songs WHERE album_artist = 'the trio'") ==
           static_cast<long long>(writable.size());
  };
  run_script(
      "until@library=loaded rdown@" + std::string(kCardFoot) + " rup@" + kCardFoot +
          " until@layers=1 wait@300 " +
          click(kCardMenuMetadata) + "until@editor=loaded wait@300 shot@album-opened " +
          click(kTitleField) + "ctrl-a " + typed("dawn chorus") + click(kArtistField) + "ctrl-a " +
          typed("the larks") + click(kAlbumArtistField) + typed("the trio") + "move@" + kCoverBox +
          " until@cover_hovered=true ctrl-v until@cover=set " + kEditorScroll + "wait@800 " + click(kApplyToAlbum) +
          "wait@300 shot@album-edited " + click(kMetadataSave) + "hold@saved wait@1500 " +
          kEditorScroll + "wait@800 shot@album-report escape wait@1000 ",
      {}, [&](ProgramRun& run) {
        EXPECT_TRUE(eventually(saved)) << run.error_text();
        release("saved");
      });
  keep_shots(home_, "album_editor_");

  // The dialog's own song took its title and artist; every writable file the album
  // artist and the cover, with the same sound.
  const std::map<std::string, std::string> first = probe_file(album / "1.flac");
  EXPECT_EQ(first.count("tag.title") ? first.at("tag.title") : "", "dawn chorus");
  EXPECT_EQ(first.count("tag.artist") ? first.at("tag.artist") : "", "the larks");
  for (const fs::path& file : writable) {
    SCOPED_TRACE(file.filename().string());
    // ffprobe leaves the text frames of a WAV file's ID3 chunk unread; the library's own
    // reader reads them.
    if (file.extension() == ".wav") {
      auto tags = tembro_library::tags::read_tags(file);
      ASSERT_TRUE(tags);
      EXPECT_EQ(tags->album_artist, std::optional<std::string>("the trio"));
    } else {
      const std::map<std::string, std::string> probe = probe_file(file);
      EXPECT_EQ(probe.count("tag.album_artist") ? probe.at("tag.album_artist") : "", "the trio");
    }
    EXPECT_EQ(cover_bytes(file), png);
    EXPECT_EQ(audio_md5(file), audio_before[file]);
  }
  // The read-only file is as it was, in the library too.
  EXPECT_EQ(file_bytes(locked), locked_before);
  EXPECT_EQ(library_number(home_, "SELECT count(*) FROM songs WHERE album_artist IS NULL AND "
                                  "file_path = '" +
                                      locked.string() + "'"),
            1);
  // The report stays on screen until it is dismissed: the shot after the save still shows
  // the dialog over the page, its report box at the foot of the fields.
  const std::optional<Shot> edited = Shot::load(home_.shots() / "album-edited.png");
  const std::optional<Shot> report = Shot::load(home_.shots() / "album-report.png");
  ASSERT_TRUE(edited && report);
  EXPECT_LE(report->difference(*edited, 264, 63), 8); // the dialog's title
}

// The album page's first row and its menu's save-as entry; the save-as dialog's Cancel while
// it exports.
constexpr const char* kFirstSongRow = "600,293";
constexpr const char* kSongMenuSaveAs = "290,646";
constexpr const char* kSaveAsCancel = "786,662"; // under the progress bar
constexpr const char* kMp3Format = "394,378";

// A song long enough that its export is still running when Cancel is pressed.
class LongExportProgram : public SongDialogsProgram {
 protected:
  std::vector<ToneSong> songs() const override { return {{"Song 1", "1.flac", 900.0}}; }
};

TEST_F(LongExportProgram, CancelMidExportLeavesNoFileAndTheDialogSavesAfterwards) {
  const fs::path target = out_ / "whole.mp3";
  std::vector<std::string> after_cancel;
  run_script("until@library=loaded " + click(kFirstCard) + "until@rows=1 " + click(kFirstSongRow) +
                 "wait@300 shift-f10 until@layers=1 " + click(kSongMenuSaveAs) +
                 "until@save_as=ready " +
                 click(kMp3Format) + click(kChoosePlace) + "until@picked=true " +
                 click(kSaveButton) + "until@save_as=exporting wait@500 shot@cancel-exporting " +
                 click(kSaveAsCancel) +
                 "until@save_as=ready state@cancelled hold@looked shot@cancel-cancelled " +
                 click(kEndField) + "ctrl-a " + typed("0:05") + "tab " + click(kSaveButton) +
                 "until@save_as=closed wait@500 shot@cancel-saved ",
             stub_zenity(home_, target, out_), [&](ProgramRun& run) {
               // Once the dialog is back from the cancelled export: what the folder holds.
               EXPECT_TRUE(run.wait_for_line("STATE cancelled", ProgramRun::Seconds(240)))
                   << run.error_text();
               for (const fs::directory_entry& entry : fs::directory_iterator(out_))
                 after_cancel.push_back(entry.path().filename().string());
               release("looked");
             });
  keep_shots(home_, "save_as_cancel_");

  // Nothing stayed of the cancelled export, not even its partial file.
  EXPECT_EQ(after_cancel, std::vector<std::string>{});
  // The dialog went on working: the next save, 5 s, is there whole and alone.
  ASSERT_TRUE(fs::exists(target));
  const std::map<std::string, std::string> probe = probe_file(target);
  ASSERT_TRUE(probe.count("format.duration") && probe.count("format.start_time"));
  EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()) -
                  std::atof(probe.at("format.start_time").c_str()),
              5.0, 0.03);
  for (const fs::directory_entry& entry : fs::directory_iterator(out_))
    EXPECT_EQ(entry.path(), target);
}

// Cancel pressed twice while the export runs: the person always sees what became of it.
// When the second press comes before the worker answered the first, the dialog closes at
// once and a toast says the save was cancelled; when the answer came first, the dialog
// shows it (the export's row is gone) and the second press missed the moved button.
// Either way no file or partial file stays.
// A save prompt that answers "taken" first and "fresh" after, each with an extension the
// format does not use, so that the first answer names an existing file without picking it.
std::vector<std::pair<std::string, std::string>> two_answer_zenity(const ProgramHome& home,
                                                                   const fs::path& folder) {
  const fs::path bin = home.root() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream zenity(bin / "zenity");
    zenity << "#!/bin/sh\ncount='" << (home.root() / "prompts").string()
           << "'\necho x >> \"$count\"\nif [ \"$(wc -l < \"$count\")\" -eq 1 ]; then\n"
           << "  printf '%s\\n' '" << (folder / "taken.wav").string() << "'\nelse\n"
           << "  printf '%s\\n' '" << (folder / "fresh.wav").string() << "'\nfi\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

// The name field's error line, the extension beside the field and the dialog's title, in
// the save-as dialog.
constexpr int kNameErrorX0 = 384, kNameErrorY0 = 550, kNameErrorX1 = 900, kNameErrorY1 = 568;
constexpr int kExtensionX0 = 832, kExtensionY0 = 518, kExtensionX1 = 872, kExtensionY1 = 542;
constexpr int kTitleX0 = 380, kTitleY0 = 104, kTitleX1 = 480, kTitleY1 = 128;
// The start field's error line where it runs on past the field's own width, and the line
// below it.
constexpr int kTimeErrorX0 = 476, kTimeErrorY0 = 286, kTimeErrorX1 = 560, kTimeErrorY1 = 303;
constexpr int kBelowTimeErrorY1 = 320;

class SaveAsErrorProgram : public SongDialogsProgram, public testing::WithParamInterface<bool> {};

// Saving onto a file that exists without picking it marks the name field; the extension
// stays beside the field and the dialog where it was; a new file chosen with Choose…
// clears the mark. A bad start time's error fits its line.
TEST_P(SaveAsErrorProgram, AnExistingNameIsMarkedAndANewChoiceClearsTheMark) {
  const bool dark = GetParam();
  if (!dark) {
    home_.write_settings(R"({"theme": "light", "window": {"x": 0, "y": 0, "width": 1280, )"
                         R"("height": 760, "maximized": false}})");
  }
  std::ofstream(out_ / "taken.flac") << "already here";
  const std::string s = dark ? "dark-" : "light-";
  run_script("until@library=loaded " + click(kFirstCard) + "until@rows=4 " + click(kFirstSongRow) +
                 "wait@300 shift-f10 until@layers=1 " + click(kSongMenuSaveAs) +
                 "until@save_as=ready " + click(kChoosePlace) + "until@picked=true wait@500 shot@" +
                 s + "taken " + click(kSaveButton) + "until@save_as=ready wait@1500 shot@" + s +
                 "exists " + click(kChoosePlace) + "wait@1500 shot@" + s + "fresh " + click(kStartField) +
                 "ctrl-a " + typed("abc") + "tab wait@800 shot@" + s + "time escape " +
                 "until@save_as=closed wait@300 ",
             two_answer_zenity(home_, out_));
  keep_shots(home_, "save_as_error_");
  const std::optional<Shot> taken = Shot::load(home_.shots() / (s + "taken.png"));
  const std::optional<Shot> exists = Shot::load(home_.shots() / (s + "exists.png"));
  const std::optional<Shot> fresh = Shot::load(home_.shots() / (s + "fresh.png"));
  const std::optional<Shot> time = Shot::load(home_.shots() / (s + "time.png"));
  ASSERT_TRUE(taken && exists && fresh && time);
  EXPECT_GT(changed_pixels(*taken, *exists, kNameErrorX0, kNameErrorY0, kNameErrorX1,
                           kNameErrorY1),
            100)
      << "no error under the name";
  EXPECT_EQ(changed_pixels(*taken, *exists, kExtensionX0, kExtensionY0, kExtensionX1,
                           kExtensionY1),
            0)
      << "the extension moved";
  EXPECT_EQ(changed_pixels(*taken, *exists, kTitleX0, kTitleY0, kTitleX1, kTitleY1), 0)
      << "the dialog moved";
  EXPECT_LT(changed_pixels(*taken, *fresh, kNameErrorX0, kNameErrorY0, kNameErrorX1,
                           kNameErrorY1),
            20)
      << "the error stayed after a new choice";
  // A bad start time's error runs on one line past the narrow field, and the dialog stays.
  EXPECT_GT(changed_pixels(*fresh, *time, kTimeErrorX0, kTimeErrorY0, kTimeErrorX1,
                           kTimeErrorY1),
            30)
      << "the time error is not on one line";
  EXPECT_EQ(changed_pixels(*fresh, *time, kTimeErrorX0 - 90, kTimeErrorY1, kTimeErrorX1,
                           kBelowTimeErrorY1),
            0)
      << "the time error takes a second line";
  EXPECT_EQ(changed_pixels(*fresh, *time, kTitleX0, kTitleY0, kTitleX1, kTitleY1), 0)
      << "the dialog moved";
  EXPECT_EQ(fs::file_size(out_ / "taken.flac"), 12u) << "the existing file was replaced";
}

INSTANTIATE_TEST_SUITE_P(Themes, SaveAsErrorProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "dark" : "light");
                         });

TEST_F(LongExportProgram, CancelPressedTwiceNeverLosesTheExportFromSight) {
  const fs::path target = out_ / "whole.mp3";
  std::vector<std::string> after_cancel;
  std::optional<std::string> after;
  run_script("until@library=loaded " + click(kFirstCard) + "until@rows=1 " + click(kFirstSongRow) +
                 "wait@300 shift-f10 until@layers=1 " + click(kSongMenuSaveAs) +
                 "until@save_as=ready " + click(kMp3Format) + click(kChoosePlace) +
                 "until@picked=true " + click(kSaveButton) + "until@save_as=exporting wait@500 " +
                 click(kSaveAsCancel) + click(kSaveAsCancel) +
                 "wait@2500 shot@cancel-twice state@after hold@looked escape "
                 "until@save_as=closed wait@300 ",
             stub_zenity(home_, target, out_), [&](ProgramRun& run) {
               after = run.wait_for_line("STATE after", ProgramRun::Seconds(240));
               for (const fs::directory_entry& entry : fs::directory_iterator(out_))
                 after_cancel.push_back(entry.path().filename().string());
               release("looked");
             });
  keep_shots(home_, "save_as_cancel_twice_");
  ASSERT_TRUE(after) << "no state after the presses";
  const bool closed = after->find(" save_as=closed ") != std::string::npos;
  if (closed) {
    EXPECT_NE(after->find(" toasts=1 "), std::string::npos) << *after;
  } else {
    EXPECT_NE(after->find(" save_as=ready "), std::string::npos) << *after;
    EXPECT_NE(after->find(" toasts=0 "), std::string::npos) << *after;
  }
  EXPECT_EQ(after_cancel, std::vector<std::string>{});
}

} // namespace
} // namespace tembro::test
