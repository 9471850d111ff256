// The song dialogs in the built program under Xvfb, opened from the now-playing page as a
// person opens them, on an album of generated songs:
// - save as: the queue row's menu opens the dialog, a format and a 20 s clip are picked,
//   the place comes from the save prompt (a stub zenity), and the export's file is read
//   back with ffprobe; it joins the library;
// - the tag editor: the page's metadata button opens it, the title and the artist are
//   typed, a picture copied by another program is pasted over the cover, and the saved
//   file is read back: the new tags and cover, the same audio.
// The shots are kept beside the test for a look.
#include <cmath>
#include <cstdlib>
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

// Points of the 1280 x 760 main window.
constexpr const char* kFirstCard = "333,312";
constexpr const char* kPlayAll = "488,207";
constexpr const char* kNowPlayingNav = "86,134";
constexpr const char* kFirstQueueRow = "1100,126";
constexpr const char* kMenuSaveAs = "999,628";
constexpr const char* kCloseButton = "1262,18";
// The save-as dialog.
constexpr const char* kEndField = "527,286";
constexpr const char* kChoosePlace = "850,470";
constexpr const char* kSaveButton = "502,620";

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

// From the start to the now-playing page with the album's first song playing.
std::string to_now_playing() {
  return "until@library=loaded until@cards=1 " + click(kFirstCard) +
         "until@page=category until@rows=4 " + click(kPlayAll) + "until@player=playing " +
         click(kNowPlayingNav) + "until@page=now_playing wait@1000 ";
}

class SongDialogsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
    std::vector<ToneSong> songs = {
        {"Song 1", "1.flac"}, {"Song 2", "2.mp3"}, {"Song 3", "3.m4a"}, {"Song 4", "4.ogg"}};
    ASSERT_TRUE(make_program_library(home_, "Album", songs));
    home_.write_settings(R"({"theme": "dark", "window": {"x": 0, "y": 0, "width": 1280, )"
                         R"("height": 760, "maximized": false}})");
    out_ = home_.root() / "exports";
    fs::create_directories(out_);
  }

  void run_script(const std::string& script,
                  std::vector<std::pair<std::string, std::string>> extra) {
    auto run = ProgramRun::start(home_, {"--keys", script + "state@done " + click(kCloseButton)},
                                 std::move(extra));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wait_for_line("STATE done", ProgramRun::Seconds(240))) << run->trouble();
    EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
    EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  }

  ProgramHome home_;
  fs::path out_;
};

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
  run_script(to_now_playing() + click(kFirstQueueRow) + "wait@500 shift-f10 until@layers=1 " +
                 click(kMenuSaveAs) + "until@layers=1 wait@1500 shot@" + s + "opened " +
                 click(c.format_radio) + click(kEndField) + "ctrl-a " + typed("0:20") + "tab " +
                 click(kChoosePlace) + "wait@1500 shot@" + s + "ready " + click(kSaveButton) +
                 "until@layers=0 wait@1000 shot@" + s + "saved ",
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
constexpr const char* kMetadataSave = "332,693";

TEST_P(TagEditorProgram, WritesTypedTagsAndAPastedCoverAndKeepsTheAudio) {
  const TagCase c = GetParam();
  const fs::path song = music_folder(home_, "Album") / c.file_name;
  const std::string audio_before = audio_md5(song);
  ASSERT_FALSE(audio_before.empty());
  // Another program copies a picture; the dialog pastes it over its cover.
  const fs::path picture = home_.root() / "cover.png";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x3366cc:s=96x96 "
                         "-frames:v 1 '" +
                         picture.string() + "' </dev/null")
                            .c_str()),
            0);
  const std::vector<std::uint8_t> png = file_bytes(picture);
  ASSERT_FALSE(png.empty());
  // It stays behind to serve the selection until another client takes it.
  ASSERT_EQ(std::system(("xclip -selection clipboard -t image/png -i '" + picture.string() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);

  const std::string s = fs::path(c.file_name).extension().string().substr(1) + "-";
  run_script(to_now_playing() + click(c.queue_row) + "wait@1500 " + click(kMetadataButton) +
                 "until@layers=1 wait@2500 shot@" + s + "opened " + click(kTitleField) + "ctrl-a " +
                 typed("dawn chorus") + click(kArtistField) + "ctrl-a " + typed("the larks") +
                 "move@" + kCoverBox + " wait@300 ctrl-v wait@2500 shot@" + s + "edited " +
                 click(kMetadataSave) + "until@layers=0 wait@1000 shot@" + s + "saved ",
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

} // namespace
} // namespace tembro::test
