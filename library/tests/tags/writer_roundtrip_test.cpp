// Edits written into real files of every container, read back with our reader and with
// ffmpeg: the edited values come back, the audio is unchanged, and items the edit does
// not own survive.
#include <tembro_library/tags/writer.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <taglib/id3v1tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <tembro_library/tags/reader.hpp>

#include "audio_fixtures.hpp"
#include "taglib_writers.hpp"

namespace {

using namespace tembro_library::tags;
using fixtures::Bytes;
namespace fs = std::filesystem;

// The tag a song carries before the edit. The first three tell the MP3 cases apart, and Own stands
// for the container's usual tag.
enum class Start { Id3v23, Id3v24, Id3v1Only, Own };
// Keep this order in step with kEditNames in case_name, which is indexed by the enumerator's
// value.
enum class Edit { Fields, Lyrics, Timeline, CoverSet, CoverRemoved, Clear };

struct Container {
  const char* name;
  const char* extension;
  Start start;
  bool ffmpeg_reads_lyrics; // whether ffmpeg's metadata shows our lyrics item
};

// MP3 is listed three times because its starting tag differs. The names must stay unique, as they
// form the test names and key the cache in md5_before.
constexpr Container kContainers[] = {
    {"Mp3Id3v23", "mp3", Start::Id3v23, true},
    {"Mp3Id3v24", "mp3", Start::Id3v24, true},
    {"Mp3Id3v1", "mp3", Start::Id3v1Only, true},
    {"Flac", "flac", Start::Own, true},
    {"OggVorbis", "ogg", Start::Own, true},
    {"Opus", "opus", Start::Own, true},
    {"M4a", "m4a", Start::Own, true},
    {"Wav", "wav", Start::Own, true},
};

constexpr Edit kEdits[] = {Edit::Fields,   Edit::Lyrics,       Edit::Timeline,
                           Edit::CoverSet, Edit::CoverRemoved, Edit::Clear};

// The cast parameter matters: std::tolower is undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What ffmpeg makes of a file, in one run of it (each run spends most of its time loading
// ffmpeg's libraries): the metadata, keys lower-cased, from the container and the stream
// (Ogg streams carry their comments on the stream, the other containers globally), and
// the decoded audio's MD5.
struct FfmpegView {
  // A multimap, because the container and the stream can both supply the same key.
  std::multimap<std::string, std::string> metadata;
  std::string audio_md5;
};

std::string read_text(const fs::path& file) {
  // A file that cannot be opened gives an empty string, which is how a failed ffmpeg run shows up
  // in the MD5 helpers.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

FfmpegView ffmpeg_view(const fs::path& file, const fs::path& dir) {
  const fs::path container = dir / "container.txt";
  const fs::path stream = dir / "stream.txt";
  const fs::path md5 = dir / "audio.md5";
  // One input and three outputs: each group of options applies to the output file named after it.
  // The first takes the global metadata, the second that of the first stream, the third the audio
  // hash.
  EXPECT_TRUE(fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(),
                             "-map_metadata", "0", "-f", "ffmetadata", container.string(),
                             "-map_metadata", "0:s:0", "-f", "ffmetadata", stream.string(),
                             "-map", "0:a", "-f", "md5", md5.string()}));
  FfmpegView view;
  for (const fs::path& metadata : {container, stream}) {
    std::istringstream in(read_text(metadata));
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      // Skips comments, section headers and lines without an equals sign. ffmpeg escapes a line
      // break inside a value with a backslash, so "line one\nline two" arrives as two lines: the
      // first is stored as "line one\" and the second is dropped here.
      if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
      view.metadata.emplace(lower(line.substr(0, eq)), line.substr(eq + 1));
    }
  }
  view.audio_md5 = read_text(md5);
  return view;
}

// Keys are stored in lower case, so the key asked for must be lower case too.
bool has_value(const std::multimap<std::string, std::string>& values, const std::string& key,
               const std::string& value) {
  auto [from, to] = values.equal_range(key);
  return std::any_of(from, to, [&](const auto& kv) { return kv.second == value; });
}

// The decoded audio's MD5, as ffmpeg computes it.
std::string audio_md5(const fs::path& file, const fs::path& out) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-map",
                             "0:a", "-f", "md5", out.string()}));
  return read_text(out);
}

// The original audio, encoded once per container for the whole program.
const fs::path& sine(const std::string& extension) {
  // Both statics live until the program ends, so the encoded files serve all the tests that ask
  // for them.
  static fixtures::TempDir dir;
  static std::map<std::string, fs::path> made;
  auto found = made.find(extension);
  if (found == made.end())
    found =
        made.emplace(extension, fixtures::make_sine(dir.path(), "sine." + extension, 2.0)).first;
  // The reference stays valid while other extensions are added, since std::map does not move its
  // elements.
  return found->second;
}

// Runs one edit on one container. GoogleTest builds a new fixture for each combination, so every
// test has its own directory and song, while the encoded audio and the hashes from before the edit
// are shared through statics.
class WriterRoundTrip : public ::testing::TestWithParam<std::tuple<Container, Edit>> {
 protected:
  // The song as a user would have it: tagged by another program, with a cover and one item
  // the editor knows nothing about.
  fs::path prepare(const Container& c) {
    const fs::path song = dir_.path() / (std::string("song.") + c.extension);
    // The test edits a copy, which keeps the shared recording unchanged for later tests.
    fs::copy_file(sine(c.extension), song);
    // An ID3v1 tag has no room for a cover, lyrics or a foreign item, so this song gets names only
    // and returns early. Later checks allow for that through had_cover and container.start.
    if (c.start == Start::Id3v1Only) {
      TagLib::MPEG::File file(song.c_str());
      TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
      tag->setTitle("Old Title");
      tag->setArtist("Old Artist");
      tag->setAlbum("Old Album");
      // StripOthers leaves ID3v1 as the only tag, so the names can come from nowhere else.
      EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
      return song;
    }
    fixtures::TagValues values;
    values.title = "Old Title";
    values.artist = "Old Artist";
    values.album = "Old Album";
    values.track = "3";
    values.genre = "Jazz";
    values.lyrics = "old lyrics";
    values.timeline = "0:00 old";
    values.cover = cover_;
    fixtures::write_tags(song, values);
    // Must follow write_tags, which saves MP3 tags as ID3v2.4. The save in this call is what turns
    // the Id3v23 song into ID3v2.3.
    add_foreign_item(song, c);
    return song;
  }

  // An item no field of the editor owns: an ISRC or a MusicBrainz identifier.
  void add_foreign_item(const fs::path& song, const Container& c) {
    const std::string ext = c.extension;
    if (ext == "mp3") {
      TagLib::MPEG::File file(song.c_str());
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TSRC", TagLib::String::UTF8);
      frame->setText("GBAYE0000001");
      file.ID3v2Tag(true)->addFrame(frame);
      ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                            c.start == Start::Id3v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4));
    } else if (ext == "wav") {
      TagLib::RIFF::WAV::File file(song.c_str());
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TSRC", TagLib::String::UTF8);
      frame->setText("GBAYE0000001");
      file.ID3v2Tag()->addFrame(frame);
      ASSERT_TRUE(
          file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    } else if (ext == "m4a") {
      TagLib::MP4::File file(song.c_str());
      file.tag()->setItem("----:com.apple.iTunes:MUSICBRAINZ_TRACKID",
                          TagLib::StringList("mbid-1"));
      ASSERT_TRUE(file.save());
    } else if (ext == "flac") {
      TagLib::FLAC::File file(song.c_str());
      file.xiphComment(true)->addField("MUSICBRAINZ_TRACKID", "mbid-1");
      ASSERT_TRUE(file.save());
    } else if (ext == "ogg") {
      TagLib::Ogg::Vorbis::File file(song.c_str());
      file.tag()->addField("MUSICBRAINZ_TRACKID", "mbid-1");
      ASSERT_TRUE(file.save());
    } else {
      // The last branch takes whatever is left, which in kContainers is only Opus. A new container
      // needs a branch of its own above.
      TagLib::Ogg::Opus::File file(song.c_str());
      file.tag()->addField("MUSICBRAINZ_TRACKID", "mbid-1");
      ASSERT_TRUE(file.save());
    }
  }

  // The audio's MD5 before the edit, the same for every edit of a container: prepare()
  // writes the same song each time.
  std::string md5_before(const fs::path& song, const Container& c) {
    // Keyed by name rather than extension, so the three MP3 songs have separate entries.
    static std::map<std::string, std::string> known;
    auto found = known.find(c.name);
    if (found != known.end()) return found->second;
    std::string md5 = audio_md5(song, dir_.path() / "before.md5");
    // An empty hash means ffmpeg failed. It is not remembered, so the next test tries again.
    if (!md5.empty()) known.emplace(c.name, md5);
    return md5;
  }

  // MP3, WAV and M4A are reopened with TagLib, while FLAC, Ogg Vorbis and Opus are judged by the
  // metadata ffmpeg has already reported.
  bool foreign_item_present(const fs::path& song, const Container& c,
                            const std::multimap<std::string, std::string>& ffmpeg) {
    const std::string ext = c.extension;
    if (ext == "mp3") {
      TagLib::MPEG::File file(song.c_str());
      // The order of the checks matters: the frame list must be known to be non-empty before
      // front() is called on it.
      return file.hasID3v2Tag() && !file.ID3v2Tag()->frameListMap()["TSRC"].isEmpty() &&
             file.ID3v2Tag()->frameListMap()["TSRC"].front()->toString() == "GBAYE0000001";
    }
    if (ext == "wav") {
      TagLib::RIFF::WAV::File file(song.c_str());
      return file.hasID3v2Tag() && !file.ID3v2Tag()->frameListMap()["TSRC"].isEmpty();
    }
    if (ext == "m4a") {
      TagLib::MP4::File file(song.c_str());
      return file.tag()->contains("----:com.apple.iTunes:MUSICBRAINZ_TRACKID");
    }
    return has_value(ffmpeg, "musicbrainz_trackid", "mbid-1");
  }

  fixtures::TempDir dir_;
  // The two pictures differ in size, so a cover left over from before the edit cannot pass for the
  // new one.
  Bytes cover_ = fixtures::jpeg_picture(16, 16, 1);
  Bytes new_cover_ = fixtures::jpeg_picture(24, 24, 2);
};

TEST_P(WriterRoundTrip, EditComesBackAudioStaysAndOtherItemsSurvive) {
  const auto [container, edit] = GetParam();
  const fs::path song = prepare(container);
  // A fatal assertion inside prepare() or its helpers only leaves that helper. This check stops
  // the test before it edits a half-prepared song.
  ASSERT_FALSE(HasFailure());
  const std::string audio_before = md5_before(song, container);
  const TagRecord before = *read_tags(song);
  const bool had_cover = before.cover.has_value();

  TagChanges changes;
  // Fill is the default, so fields an edit does not mention must keep their old values. The lyrics
  // and timeline edits switch to the in-place mode.
  MergeMode mode = kMergeFill;
  switch (edit) {
  case Edit::Fields:
    changes.title = "New Title";
    changes.artist = "Ärtist";
    changes.album = "New Album";
    changes.album_artist = "Band";
    changes.track_no = "7";
    changes.track_total = "12";
    changes.year = "1999";
    changes.genre = "Rock";
    changes.compilation = true;
    break;
  case Edit::Lyrics:
    mode = kMergeInPlace;
    changes.lyrics = "line one\nline two";
    break;
  case Edit::Timeline:
    mode = kMergeInPlace;
    changes.timeline = "0:00 intro\n1:00 verse";
    break;
  case Edit::CoverSet:
    changes.cover = CoverSet{new_cover_};
    break;
  case Edit::CoverRemoved:
    changes.cover = CoverRemove{};
    break;
  case Edit::Clear:
    // Empty text asks for removal, and for the track number "0" does the same. The checks after
    // the write expect all four fields to be absent.
    changes.title = "";
    changes.genre = "";
    changes.track_no = "0";
    changes.lyrics = "";
    break;
  }

  auto written = write_tags(song, changes, mode);
  ASSERT_TRUE(written.has_value()) << written.error().debug_text();
  // The temporary file must be gone after a successful write, and the reported size must be that
  // of the finished song.
  EXPECT_FALSE(fs::exists(temp_path_for(song)));
  EXPECT_EQ(written->size, fs::file_size(song));

  auto after = read_tags(song);
  ASSERT_TRUE(after.has_value()) << after.error().debug_text();
  const FfmpegView seen = ffmpeg_view(song, dir_.path());
  const auto& ffmpeg = seen.metadata;
  switch (edit) {
  case Edit::Fields:
    EXPECT_EQ(after->title, "New Title");
    EXPECT_EQ(after->artist, "Ärtist");
    EXPECT_EQ(after->album_artist, "Band");
    EXPECT_EQ(after->track_no, "7");
    EXPECT_EQ(after->track_total, "12");
    EXPECT_EQ(after->year, "1999");
    EXPECT_EQ(after->genre, "Rock");
    EXPECT_EQ(after->compilation, true);
    // For the ID3v1 song both sides are absent, which also compares equal.
    EXPECT_EQ(after->lyrics, before.lyrics); // mode 0 keeps what the edit leaves out
    EXPECT_EQ(after->cover, before.cover);
    EXPECT_TRUE(has_value(ffmpeg, "title", "New Title"));
    EXPECT_TRUE(has_value(ffmpeg, "artist", "Ärtist"));
    EXPECT_TRUE(has_value(ffmpeg, "album", "New Album"));
    break;
  case Edit::Lyrics:
    EXPECT_EQ(after->lyrics, "line one\nline two");
    // An in-place save keeps the song's names, also when they came from an ID3v1 tag.
    EXPECT_EQ(after->title, "Old Title");
    EXPECT_EQ(after->artist, "Old Artist");
    EXPECT_EQ(after->album, "Old Album");
    if (container.ffmpeg_reads_lyrics) {
      bool found = false;
      // Searches for "lyrics" within the key because ffmpeg can add a language to it, as in
      // "lyrics-eng". The value is only the first line, ending in the backslash that escapes the
      // line break.
      for (const auto& [key, value] : ffmpeg)
        found = found || (key.find("lyrics") != std::string::npos && value == "line one\\");
      EXPECT_TRUE(found) << "ffmpeg sees no lyrics";
    }
    break;
  case Edit::Timeline:
    EXPECT_EQ(after->timeline, "0:00 intro\n1:00 verse");
    EXPECT_EQ(after->title, "Old Title");
    EXPECT_EQ(after->lyrics, before.lyrics);
    break;
  case Edit::CoverSet:
    ASSERT_TRUE(after->cover.has_value());
    EXPECT_EQ(after->cover->data, new_cover_);
    EXPECT_EQ(after->title, "Old Title");
    break;
  case Edit::CoverRemoved:
    EXPECT_FALSE(after->cover.has_value());
    EXPECT_EQ(after->title, "Old Title");
    break;
  case Edit::Clear:
    // Cleared fields have to read back as absent, not as empty strings.
    EXPECT_FALSE(after->title.has_value());
    EXPECT_FALSE(after->genre.has_value());
    EXPECT_FALSE(after->track_no.has_value());
    EXPECT_FALSE(after->lyrics.has_value());
    EXPECT_EQ(after->artist, "Old Artist");
    // A second look through ffmpeg, which would also notice the old title if it survived somewhere
    // our reader does not look.
    EXPECT_FALSE(has_value(ffmpeg, "title", "Old Title"));
    break;
  }
  // The two cover edits have their own checks in the switch. For the others, a cover that was
  // there before must come back unchanged.
  if (edit != Edit::CoverSet && edit != Edit::CoverRemoved && had_cover) {
    EXPECT_EQ(after->cover, before.cover);
  }
  // Without this check, two failed ffmpeg runs would give two empty hashes, and the comparison
  // below would pass.
  EXPECT_FALSE(seen.audio_md5.empty());
  EXPECT_EQ(seen.audio_md5, audio_before);
  // The ID3v1 song was never given a foreign item, so there is nothing to look for.
  if (container.start != Start::Id3v1Only) {
    EXPECT_TRUE(foreign_item_present(song, container, ffmpeg));
  }
}

// Joins the two names into one, such as "Mp3Id3v23Fields". GoogleTest requires these names to be
// unique and free of blanks and punctuation.
std::string case_name(const ::testing::TestParamInfo<std::tuple<Container, Edit>>& info) {
  static const char* kEditNames[] = {"Fields",   "Lyrics",       "Timeline",
                                     "CoverSet", "CoverRemoved", "Clear"};
  return std::string(std::get<0>(info.param).name) +
         kEditNames[static_cast<int>(std::get<1>(info.param))];
}

// Combine pairs every container with every edit: 8 containers and 6 edits make 48 tests.
INSTANTIATE_TEST_SUITE_P(Formats, WriterRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kContainers),
                                            ::testing::ValuesIn(kEdits)),
                         case_name);

} // namespace
