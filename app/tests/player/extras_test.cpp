// Lyrics, timed lines and covers of the current song: from the library for its songs,
// from the file's own tags for a file outside it.
#include <tembro/player/player.hpp>

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace tembro::player::test {
namespace {

using Cx = Player::Cx;
using CoverChanged = PlayerEvent::CoverChanged;

// Starts a player, waits until its restore is done, and then lets each test jump to a song and
// read back the texts, tags and cover that arrive for it. Library songs are rows added with
// add_song over a shared tone, while files outside the library are MP3s built by tagged_mp3. The
// track and its extras arrive by separate routes, so tests wait on loaded(), which joins both,
// before they look at anything. Events and engine commands are counted afterwards to show how
// often the views were told and that nothing was loaded twice.
class Extras : public PlayerFixture {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }

  // A 0.4 s MP3 with four text tags and, when asked, a 600 × 300 red picture.
  std::filesystem::path tagged_mp3(const std::string& name, bool with_picture) {
    const std::filesystem::path path = dir_ / name;
    // The tone is input 0, which the "0:a" mapping below relies on; another input placed before it
    // would shift the numbers.
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=500:sample_rate=44100:duration=0.4"};
    if (with_picture) {
      // With a second input the streams are mapped by hand: sound from input 0, picture from input
      // 1. A single frame marked as attached_pic is stored as a cover picture instead of a video
      // track.
      args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=red:s=600x300:d=1", "-map", "0:a",
                               "-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-metadata:s:v",
                               "comment=Cover (front)", "-disposition:v", "attached_pic"});
    }
    // ffmpeg applies options to the file that follows them, so these come after the inputs and the
    // output path stays last.
    args.insert(args.end(),
                {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata", "title=Tagged title",
                 "-metadata", "artist=Tag Artist", "-metadata", "album=Tag Album", "-metadata",
                 "album_artist=Tag Band", path.string()});
    // This has to be an EXPECT: gtest's ASSERT macros return without a value and do not compile in
    // a function that returns a path.
    EXPECT_EQ(tembro_audio::test::run_ffmpeg(args), "");
    return path;
  }

  bool loaded(const SongRef& song) { return is_active(song) && player().extras_loaded(); }
};

TEST_F(Extras, ALibrarySongsTextsArriveAndItsTimelineEndsWhereTheEngineSaysTheSongEnds) {
  tembro_library::store::ScannedSong row;
  row.lyrics = "la la\nla";
  row.timeline = "0:00 Intro";
  // 240 s against a tone of about 0.4 s, so the end of the timed line shows which duration was
  // used.
  row.duration = 240.0; // the library's duration is wrong; the engine's wins once known
  const LibrarySong song = add_song(shared_tone("a"), row);
  act([&](Player& p, Cx& cx) { p.jump_to(song.ref(), cx); });
  ASSERT_TRUE(wait([&] { return loaded(song.ref()); }));

  EXPECT_EQ(player().lyrics_text(), "la la\nla");
  EXPECT_EQ(player().timeline_text(), "0:00 Intro");
  ASSERT_EQ(player().timed_lines().size(), 1u);
  EXPECT_EQ(player().timed_lines()[0].name, "Intro");
  EXPECT_EQ(player().timed_lines()[0].start, 0.0);
  // The only line has no successor to end it, so it runs to the end of the song as the engine
  // reports it.
  EXPECT_EQ(player().timed_lines()[0].end, player().engine_duration());
  EXPECT_LT(player().engine_duration(), 1.0);
  EXPECT_FALSE(player().cover_image()); // library songs show their cover by hash
}

TEST_F(Extras, ASongWithoutTextsHasNoneOnceTheyArrived) {
  const LibrarySong song = add_song(shared_tone("a"));
  act([&](Player& p, Cx& cx) { p.jump_to(song.ref(), cx); });
  ASSERT_TRUE(wait([&] { return loaded(song.ref()); }));
  // The texts are absent, which differs from being present but empty; loaded() has already ruled
  // out that they are still on their way.
  EXPECT_FALSE(player().lyrics_text());
  EXPECT_FALSE(player().timeline_text());
  EXPECT_TRUE(player().timed_lines().empty());
}

TEST_F(Extras, AFileOutsideTheLibraryShowsItsOwnTagsAndCover) {
  const SongRef song = SongRef::external(tagged_mp3("tagged.mp3", true));
  act([&](Player& p, Cx& cx) { p.jump_to(song, cx); });
  ASSERT_TRUE(wait([&] { return loaded(song); }));

  const tembro_core::Song& record = *player().current_song();
  EXPECT_EQ(record.title, "Tagged title");
  EXPECT_EQ(record.artist, "Tag Artist");
  EXPECT_EQ(record.album, "Tag Album");
  EXPECT_EQ(record.album_artist, "Tag Band");
  // The record had no duration; the tags give one.
  EXPECT_NEAR(record.duration, 0.4, 0.1);

  ASSERT_TRUE(player().cover_image());
  const ui::RenderImage::Frame& frame = player().cover_image()->frame(0);
  // The 600 × 300 picture is scaled to fit 512 pixels with its shape kept: 300 × 512 / 600 = 256.
  EXPECT_EQ(frame.width, 512u);
  EXPECT_EQ(frame.height, 256u);
  // Red arrives as blue, green, red, alpha.
  EXPECT_LT(frame.bgra[0], 40);
  // The colours are checked against limits because the picture went through lossy JPEG; alpha is
  // exact, since JPEG carries none.
  EXPECT_LT(frame.bgra[1], 40);
  EXPECT_GT(frame.bgra[2], 215);
  EXPECT_EQ(frame.bgra[3], 255);
  // Once for the load and once for the tags.
  EXPECT_EQ(events_of<CoverChanged>().size(), 2u);
}

TEST_F(Extras, AFileWithoutAPictureShowsNoCoverAndTheNextSongDropsTheLastOne) {
  const SongRef pictured = SongRef::external(tagged_mp3("pictured.mp3", true));
  const SongRef bare = SongRef::external(tagged_mp3("bare.mp3", false));
  act([&](Player& p, Cx& cx) { p.jump_to(pictured, cx); });
  // The cover has to be seen here first, or its absence after the second jump would prove nothing.
  ASSERT_TRUE(wait([&] { return loaded(pictured) && player().cover_image(); }));
  act([&](Player& p, Cx& cx) { p.jump_to(bare, cx); });
  ASSERT_TRUE(wait([&] { return loaded(bare); }));
  EXPECT_FALSE(player().cover_image());
  // Both files carry the same title, so this shows that tags are read without a picture;
  // loaded(bare) is what tells the two songs apart.
  EXPECT_EQ(player().current_song()->title, "Tagged title");
}

TEST_F(Extras, AChangedLibraryReReadsTheCurrentRecord) {
  tembro_library::store::ScannedSong row;
  row.title = "Old title";
  const LibrarySong song = add_song(shared_tone("a"), row);
  act([&](Player& p, Cx& cx) { p.jump_to(song.ref(), cx); });
  ASSERT_TRUE(wait([&] { return loaded(song.ref()); }));
  // The jump itself has already raised events of this kind, so the change is measured against a
  // count taken now.
  const std::size_t covers_before = events_of<CoverChanged>().size();

  row.title = "New title";
  row.lyrics = "new words";
  // Adding the same path again updates the row and keeps its id, so the reference held by the
  // queue still points at this song.
  EXPECT_EQ(add_song(song.path, row).id, song.id);
  announce_change(0, 1);
  ASSERT_TRUE(wait([&] {
    // extras_loaded() was already true for the old record, so the wait also needs the new title
    // and the new lyrics.
    return player().current_song()->title == "New title" && player().extras_loaded() &&
           player().lyrics_text() == "new words";
  }));
  EXPECT_EQ(events_of<CoverChanged>().size(), covers_before + 1);
  EXPECT_TRUE(is_active(song.ref())); // nothing was reloaded
  EXPECT_EQ(sent<EngineCommand::Load>().size(), 1u);
}

} // namespace
} // namespace tembro::player::test
