/*
 * Reads whole audio files, mostly through read_tags, and compares the record or error that comes
 * back. The audio is encoded once per extension and kept for the run; a test takes a copy and tags
 * it through TagLib, or puts hand-built ID3v2 bytes in front of it. The tests go from values
 * written and read back, over single ID3v2 frames and damaged tags, to Vorbis and MP4 items, then
 * to limits and failures. A file must be saved and closed by its writer before it is read, and
 * tests that reuse one path must read each file before building the next.
 */
#include <tembro_library/tags/reader.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <tembro_library/fs/mtime.hpp>

#include "audio_fixtures.hpp"
#include "tags/mapping.hpp"
#include "taglib_writers.hpp"

namespace {

using namespace tembro_library::tags;
using namespace std::string_literals;
using fixtures::Bytes;
using fixtures::RawFrame;
using tembro_core::logging::Level;
namespace fs = std::filesystem;

// One second of audio per container, encoded once for the whole program; tests work on
// copies.
class AudioFiles {
 public:
  // The static object is built on the first call and keeps its folder until the program ends. The
  // returned reference stays valid when other extensions are added later, since a std::map does
  // not move its entries.
  static const fs::path& get(const std::string& extension) {
    static AudioFiles files;
    auto found = files.paths_.find(extension);
    if (found == files.paths_.end())
      found = files.paths_
                  .emplace(extension, fixtures::make_sine(files.dir_.path(), "sine." + extension))
                  .first;
    return found->second;
  }

 private:
  fixtures::TempDir dir_;
  std::map<std::string, fs::path> paths_;
};

// GoogleTest builds a new fixture object for each test, so dir_ is a new folder each time and
// fixed file names cannot clash between tests.
class TagReading : public ::testing::Test {
 protected:
  // Without a name the copy is "song." plus the extension. A name with another extension gives a
  // file whose name contradicts its content. Overwriting lets a loop start each case from the
  // untagged audio.
  fs::path copy_of(const std::string& extension, const std::string& name = {}) {
    const fs::path target = dir_ / (name.empty() ? "song." + extension : name);
    fs::copy_file(AudioFiles::get(extension), target, fs::copy_options::overwrite_existing);
    return target;
  }
  // An MP3 whose file starts with the given bytes (hand-built tags) before the audio.
  fs::path mp3_after(const Bytes& prefix, const Bytes& suffix = {}) {
    // The path is the same on each call, so a second call replaces the first file. The suffix
    // lands after the audio, where an ID3v1 tag has its place.
    const fs::path target = dir_ / "built.mp3";
    fixtures::write_bytes(
        target, fixtures::concat({prefix, fixtures::read_bytes(AudioFiles::get("mp3")), suffix}));
    return target;
  }
  // ASSERT_* cannot be used in a function that returns a value, so a failed read is recorded with
  // EXPECT_TRUE and an empty record is returned. The caller's own checks then run on that empty
  // record.
  TagRecord read_ok(const fs::path& path) {
    auto record = read_tags(path);
    EXPECT_TRUE(record.has_value()) << (record ? "" : record.error().debug_text());
    return record ? *record : TagRecord{};
  }

  fixtures::TempDir dir_;
};

// ---------------------------------------------------------------------------------------
// Every container the library indexes: values written with TagLib come back cleaned.

class RoundTrip : public TagReading, public ::testing::WithParamInterface<const char*> {};

// Runs once per container with the same values, so one set of expectations holds for ID3v2, Vorbis
// comments and MP4 items alike.
TEST_P(RoundTrip, ValuesWrittenThroughTagLibReadBackCleaned) {
  const fs::path song = copy_of(GetParam());
  const Bytes cover = fixtures::jpeg_picture(40, 30);
  fixtures::TagValues values;
  // The outer spaces must be gone after reading, while the one between the words stays.
  values.title = " Song Title ";
  values.artist = "Artist";
  values.album = "Album";
  values.album_artist = "Album Artist";
  values.track = "3";
  values.track_total = "12";
  values.disc = "1";
  values.disc_total = "2";
  // Written as a full date; the record keeps just the year, "2019".
  values.date = "2019-05-01";
  values.genre = "Rock";
  values.comment = "Line one\r\nLine two";
  // Two cleanings in one value: the CR LF pair becomes a single line feed, and the no-break space
  // U+00A0 becomes an ordinary space.
  values.lyrics = "La la\r\nla\u00A0la";
  values.timeline = "[00:01.00] one\r\n[00:02.00] two";
  values.compilation = true;
  values.cover = cover;
  fixtures::write_tags(song, values);

  const TagRecord record = read_ok(song);
  EXPECT_EQ(record.title, "Song Title");
  EXPECT_EQ(record.artist, "Artist");
  EXPECT_EQ(record.album, "Album");
  EXPECT_EQ(record.album_artist, "Album Artist");
  EXPECT_EQ(record.track_no, "3");
  EXPECT_EQ(record.track_total, "12");
  EXPECT_EQ(record.disc_no, "1");
  EXPECT_EQ(record.disc_total, "2");
  EXPECT_EQ(record.year, "2019");
  EXPECT_EQ(record.genre, "Rock");
  EXPECT_EQ(record.comment, "Line one\nLine two");
  EXPECT_EQ(record.lyrics, "La la\nla la");
  EXPECT_EQ(record.timeline, "[00:01.00] one\n[00:02.00] two");
  EXPECT_EQ(record.compilation, true);
  ASSERT_TRUE(record.cover.has_value());
  EXPECT_EQ(record.cover->mime, "image/jpeg");
  EXPECT_EQ(record.cover->data, cover);
  // The duration is in milliseconds, so one second is 1000. The slack of 60 covers lossy encoders,
  // which pad the audio to whole frames.
  EXPECT_NEAR(static_cast<double>(record.duration), 1000.0, 60.0);
  // The file is measured after tagging, because writing the tags changed its size and modification
  // time; the record must describe the file as it was read.
  auto stamp = tembro_library::fs::stat_file(song);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(record.file_size, stamp->size);
  EXPECT_EQ(record.file_mtime, stamp->mtime);
}

// The lambda names each instance after its extension, such as "mp3", in place of a bare index.
// GoogleTest accepts letters, digits and underscores there, so a new entry must keep to them.
INSTANTIATE_TEST_SUITE_P(Containers, RoundTrip,
                         ::testing::Values("mp3", "flac", "m4a", "ogg", "opus", "wav"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(TagReading, OtherContainersGiveTheirTitleAndLength) {
  // Formats TagLib reads beyond the six library extensions, and raw ADTS AAC, which it
  // does not: its ID3v2 tag and length are read by our own code.
  struct OtherCase {
    const char* name;
    // Extra ffmpeg arguments. The title pair has to come last, because the expected title is taken
    // from the final argument.
    std::vector<std::string> extra;
  };
  const OtherCase cases[] = {
      {"song.aac", {"-write_id3v2", "1", "-metadata", "title=Raw AAC"}},
      {"song.spx", {"-metadata", "title=Speex"}},
      {"song.wv", {"-metadata", "title=WavPack"}},
      {"info.wav", {"-metadata", "title=Info List"}},
  };
  for (const OtherCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path song = fixtures::make_sine(dir_.path(), c.name, 2.0, c.extra);
    const TagRecord record = read_ok(song);
    // Cuts the 6 characters of "title=" from the last argument: "title=Raw AAC" leaves "Raw AAC".
    EXPECT_EQ(record.title, c.extra.back().substr(6));
    EXPECT_NEAR(static_cast<double>(record.duration), 2000.0, 80.0);
  }
}

// ---------------------------------------------------------------------------------------
// The ID3v2 frame map, over tags built byte by byte.

struct FrameCase {
  const char* name;
  // Selects the frame header layout as well as the version byte: version 2 has 3-byte sizes and no
  // flags, version 4 has sizes of 7 bits per byte.
  std::uint8_t version;
  std::vector<RawFrame> frames;
  // Runs on the record read from the built file. An ASSERT_* in it leaves just the lambda, and the
  // loop goes on with the next case.
  std::function<void(const TagRecord&)> check;
};

// Lays out encoding byte 3 (UTF-8), the language "eng", the description, a NUL and the text. COMM
// and USLT share this layout, so the lyrics case uses it too. UTF-8 needs ID3v2.4, which is why
// the cases that call this have version 4.
Bytes comment_body(std::string_view description, std::string_view text) {
  Bytes body{3, 'e', 'n', 'g'};
  body.insert(body.end(), description.begin(), description.end());
  body.push_back(0);
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

// Lays out encoding byte 0 (Latin-1), the MIME text with its NUL, the picture type and the
// description's NUL, then the picture. Type 3 is the front cover and 4 the back cover. With empty
// data it gives just the head, 14 bytes for "image/jpeg".
Bytes picture_body(std::string_view mime, std::uint8_t type, const Bytes& data) {
  Bytes body{0};
  body.insert(body.end(), mime.begin(), mime.end());
  body.push_back(0);
  body.push_back(type);
  body.push_back(0); // empty description
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

TEST_F(TagReading, Id3v2FramesFillTheRecord) {
  using fixtures::text_body;
  // Different seeds give the two pictures different bytes, so comparing the data shows which one
  // was chosen.
  const Bytes back = fixtures::jpeg_picture(8, 8, 1);
  const Bytes front = fixtures::jpeg_picture(8, 8, 2);
  const FrameCase cases[] = {
      {"track pair kept as text",
       4,
       {{"TRCK", text_body("03/12")}},
       [](const TagRecord& r) {
         // The pair is split at the slash but stays text, so the leading zero of "03" survives.
         EXPECT_EQ(r.track_no, "03");
         EXPECT_EQ(r.track_total, "12");
       }},
      {"zero track is absent",
       4,
       {{"TRCK", text_body("0")}, {"TPOS", text_body(" 00 /0")}},
       [](const TagRecord& r) {
         // Zero counts as no number, also when written as "00" with spaces around it, and on
         // either side of the slash.
         EXPECT_EQ(r.track_no, std::nullopt);
         EXPECT_EQ(r.track_total, std::nullopt);
         EXPECT_EQ(r.disc_no, std::nullopt);
         EXPECT_EQ(r.disc_total, std::nullopt);
       }},
      {"recording date gives the year",
       4,
       {{"TDRC", text_body("2019-05-01")}},
       [](const TagRecord& r) { EXPECT_EQ(r.year, "2019"); }},
      {"blank year falls back to the date",
       3,
       {{"TYER", text_body("  ", 0)}, {"TDRC", text_body("2018", 0)}},
       [](const TagRecord& r) { EXPECT_EQ(r.year, "2018"); }},
      {"year frame wins whole",
       3,
       {{"TYER", text_body("1999 remaster", 0)}, {"TDRC", text_body("2018", 0)}},
       [](const TagRecord& r) { EXPECT_EQ(r.year, "1999 remaster"); }},
      {"timeline description in any case",
       4,
       {{"TXXX",
         fixtures::concat({text_body("TimeLine"), Bytes{0}, fixtures::ascii("[00:01] a")})}},
       [](const TagRecord& r) { EXPECT_EQ(r.timeline, "[00:01] a"); }},
      {"loudness comment skipped",
       4,
       {{"COMM", comment_body("replaygain_track_gain", "-6.5 dB")},
        {"COMM", comment_body("", "real comment")}},
       [](const TagRecord& r) { EXPECT_EQ(r.comment, "real comment"); }},
      {"a comment under its own description is no comment",
       4,
       {{"COMM", comment_body("Notes", "not the comment")}},
       [](const TagRecord& r) { EXPECT_EQ(r.comment, std::nullopt); }},
      {"the comment without a description wins wherever it is",
       4,
       {{"COMM", comment_body("Notes", "not the comment")},
        {"COMM", comment_body("", "the comment")}},
       [](const TagRecord& r) { EXPECT_EQ(r.comment, "the comment"); }},
      {"line breaks in single and multi-line texts",
       4,
       {{"TIT2", text_body("A\r\nB")}, {"USLT", comment_body("", "A\r\nB")}},
       [](const TagRecord& r) {
         // A title holds one line, so the break in "A\r\nB" vanishes without leaving a space;
         // lyrics keep it as one line feed.
         EXPECT_EQ(r.title, "AB");
         EXPECT_EQ(r.lyrics, "A\nB");
       }},
      {"several values joined",
       4,
       {{"TPE1", text_body("A\0B"s)}},
       [](const TagRecord& r) { EXPECT_EQ(r.artist, "A; B"); }},
      {"genre numbers are not translated",
       3,
       {{"TCON", text_body("(17)", 0)}},
       [](const TagRecord& r) { EXPECT_EQ(r.genre, "(17)"); }},
      {"first frame decides even when later ones differ",
       4,
       {{"TIT2", text_body("  ")}, {"TIT2", text_body("Second")}},
       [](const TagRecord& r) { EXPECT_EQ(r.title, std::nullopt); }},
      {"compilation flag",
       4,
       {{"TCMP", text_body("1")}},
       [](const TagRecord& r) { EXPECT_EQ(r.compilation, true); }},
      {"compilation other text",
       4,
       {{"TCMP", text_body("yes")}},
       [](const TagRecord& r) { EXPECT_EQ(r.compilation, false); }},
      {"front cover preferred over an earlier back cover",
       3,
       {{"APIC", picture_body("image/jpeg", 4, back)},
        {"APIC", picture_body("image/JPG", 3, front)}},
       [&](const TagRecord& r) {
         // The back cover comes first in the tag, so taking the first picture would fail here.
         ASSERT_TRUE(r.cover.has_value());
         EXPECT_EQ(r.cover->data, front);
         EXPECT_EQ(r.cover->mime, "image/JPG"); // as declared
       }},
      {"ID3v2.2 names and picture",
       2,
       {{"TT2", text_body("Old", 0)},
        {"TP1", text_body("Older", 0)},
        {"PIC", fixtures::concat({Bytes{0}, fixtures::ascii("JPG"), Bytes{3, 0}, front})}},
       [&](const TagRecord& r) {
         // ID3v2.2 frames have three-letter names, so TT2 and TP1 must reach the same fields as
         // TIT2 and TPE1.
         EXPECT_EQ(r.title, "Old");
         EXPECT_EQ(r.artist, "Older");
         ASSERT_TRUE(r.cover.has_value());
         // A PIC frame holds a three-letter format instead of a MIME type; "JPG" is turned into
         // "image/jpeg", unlike the MIME text of an APIC frame, which is kept as written.
         EXPECT_EQ(r.cover->mime, "image/jpeg");
         EXPECT_EQ(r.cover->data, front);
       }},
      {"compressed frame inflated",
       4,
       {{"TIT2", fixtures::concat({Bytes{0, 0, 0, 7}, fixtures::zlib_stored(text_body("Packed"))}),
         0, 0x09}},
       [](const TagRecord& r) { EXPECT_EQ(r.title, "Packed"); }},
      {"compressed frame too large to inflate safely is skipped",
       4,
       {{"TALB", fixtures::concat({Bytes{0x7F, 0x7F, 0x7F, 0x7F}, Bytes(70'000, 0x55)}), 0, 0x09},
        {"TIT2", text_body("After")}},
       [](const TagRecord& r) {
         // Format flags 0x09 mean compressed (0x08) with a data length in front (0x01). Four bytes
         // of 0x7F, at 7 bits each, declare 268,435,455 bytes, while the body holds 70,000 filler
         // bytes. Just this frame is lost: the title after it must still be read. In the case
         // before, the length 7 is the encoding byte plus the 6 letters of "Packed".
         EXPECT_EQ(r.album, std::nullopt);
         EXPECT_EQ(r.title, "After");
       }},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 16 zero bytes of padding count towards the tag's size, so the reader also has to end
    // cleanly at padding before it reaches the audio.
    c.check(read_ok(mp3_after(fixtures::id3_tag(c.version, c.frames, 16))));
  }
}

// A picture's fields and bytes come out as TagLib reads them from the same file, for
// heads that end early, lack a terminator, or hide a NUL pair at an odd distance in a
// UTF-16 description; the bytes also when the frame is unsynchronised or compressed.
TEST_F(TagReading, PictureFramesReadAsTagLibReadsThem) {
  using fixtures::ascii;
  using fixtures::concat;
  // Kept small because the compressed case wraps it with zlib_stored, whose single block has a
  // 16-bit length and holds at most 65,535 bytes.
  const Bytes jpeg = fixtures::jpeg_picture(64, 64, 5);
  // A multiple of 7 alone would repeat every 256 bytes. The added i >> 9 shifts the pattern by one
  // every 512 bytes, so a lost or doubled block shows up in the comparison.
  Bytes large(300'000);
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  struct PictureCase {
    const char* name;
    std::uint8_t version;
    Bytes body;
    std::uint8_t format_flags = 0;
  };
  // In the UTF-16 case the description bytes are FF FE 41 00 00 41 00 00. The zeros at offsets 3
  // and 4 belong to two different characters; the terminator is the pair at offsets 6 and 7. A
  // search that ignores 2-byte alignment would stop too early and move the start of the picture.
  // In the unsynchronised case (flag 0x02) each FF 00 stands for a single FF.
  const PictureCase cases[] = {
      {"Latin-1 description", 4, concat({Bytes{0}, ascii("image/jpeg"), Bytes{0, 3}, ascii("Front"),
                                         Bytes{0}, jpeg})},
      {"UTF-16 description with a NUL pair at an odd distance", 3,
       concat({Bytes{1}, ascii("image/png"), Bytes{0, 3, 0xFF, 0xFE, 0x41, 0x00, 0x00, 0x41, 0x00,
                                                    0x00},
               large})},
      {"UTF-16BE description", 4,
       concat({Bytes{2}, ascii("image/jpeg"), Bytes{0, 4, 0x00, 0x42, 0x00, 0x00}, jpeg})},
      {"picture starting with NULs after a UTF-8 description", 4,
       concat({Bytes{3}, ascii("image/jpeg"), Bytes{0, 3}, ascii("d"), Bytes{0, 0, 0, 0}, large})},
      {"description without a terminator", 4,
       concat({Bytes{3}, ascii("image/jpeg"), Bytes{0, 3}, ascii("no end")})},
      {"MIME text without a terminator", 3, concat({Bytes{0}, ascii("image/jpeg")})},
      {"head ending at the picture type", 4, concat({Bytes{0}, ascii("image/x"), Bytes{0, 3}})},
      {"body shorter than a head", 4, Bytes{0, 'a', 0, 3}},
      {"unsynchronised frame", 4,
       concat({Bytes{0}, ascii("image/jpeg"), Bytes{0, 3, 0}, Bytes{0xFF, 0x00, 0xD8, 0xFF, 0x00},
               jpeg}),
       0x02},
      {"compressed frame", 4,
       concat({Bytes{0, 0, 0x10, 0x1A},
               fixtures::zlib_stored(concat(
                   {Bytes{0}, ascii("image/jpeg"), Bytes{0, 3}, ascii("z"), Bytes{0}, jpeg}))}),
       0x09},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = c.body;
    // The size depends on what the JPEG encoder produced, so it is computed here and written over
    // the body's first four bytes. The parts listed must match those of the compressed case: 15
    // bytes of head plus the JPEG.
    if (c.format_flags == 0x09) {
      // The data length in front of the compressed body is the inflated size.
      const auto inflated = static_cast<std::uint32_t>(
          concat({Bytes{0}, ascii("image/jpeg"), Bytes{0, 3}, ascii("z"), Bytes{0}, jpeg}).size());
      // Writes 7 bits per byte, highest first, with shifts of 21, 14, 7 and 0. A size of 1000 is 7
      // * 128 + 104 and becomes 0, 0, 7, 0x68.
      for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((inflated >> (21 - 7 * i)) & 0x7F);
    }
    const fs::path song = mp3_after(fixtures::id3_tag(
        c.version, {{"TIT2", fixtures::text_body("Song")}, {"APIC", body, 0, c.format_flags}}));
    // TagLib's reading supplies the expected values, since the input cannot: in the unsynchronised
    // case any FF 00 pair inside the JPEG loses its zero too. The file object owns the frames, so
    // it has to outlive the pointer taken from them below.
    TagLib::MPEG::File file(song.c_str());
    ASSERT_TRUE(file.ID3v2Tag() != nullptr);
    const TagLib::ID3v2::FrameList listed = file.ID3v2Tag()->frameList("APIC");
    ASSERT_EQ(listed.size(), 1u);
    // The cast gives null if TagLib holds the frame as another type, and the next line stops the
    // test before it is used.
    const auto* expected = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(listed.front());
    ASSERT_TRUE(expected != nullptr);
    const TagLib::ByteVector expected_bytes = expected->picture();

    // Keeping the frames gives access to the description and picture type, which are checked below
    // frame by frame; the record is checked just for its cover.
    auto parsed = parse_song(song, FramesKept::Yes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().debug_text();
    ASSERT_TRUE(parsed->frames.has_value());
    const auto found = std::find_if(parsed->frames->frames.begin(), parsed->frames->frames.end(),
                                    [](const Id3Frame& f) { return f.id == "APIC"; });
    // Even a body that ends within its head must still be listed as an APIC frame, not dropped.
    ASSERT_NE(found, parsed->frames->frames.end());
    EXPECT_EQ(found->kind, Id3FrameKind::Picture);
    // to8Bit(true) converts TagLib's string to UTF-8, so these comparisons expect the reader's
    // texts in UTF-8 whatever encoding the frame used.
    EXPECT_EQ(found->mime, expected->mimeType().to8Bit(true));
    EXPECT_EQ(found->description, expected->description().to8Bit(true));
    EXPECT_EQ(found->picture_type, static_cast<std::uint8_t>(expected->type()));
    EXPECT_EQ(found->data, Bytes(expected_bytes.begin(), expected_bytes.end()));
    // Bodies that end before the picture have no bytes to offer as a cover, so the record is
    // checked just when TagLib found some.
    if (!expected_bytes.isEmpty()) {
      ASSERT_TRUE(parsed->record.cover.has_value());
      EXPECT_EQ(parsed->record.cover->data, found->data);
    }
  }
}

TEST_F(TagReading, StackedTagsAreMergedWithTheFirstWinning) {
  using fixtures::text_body;
  // The two tags overlap in the title alone. This shows both rules: the first tag wins where both
  // have a field, and the second fills what the first lacks, here the album.
  const Bytes first =
      fixtures::id3_tag(4, {{"TIT2", text_body("First")}, {"TPE1", text_body("One")}});
  const Bytes second =
      fixtures::id3_tag(3, {{"TIT2", text_body("Second", 0)}, {"TALB", text_body("Album Two", 0)}});
  const TagRecord record = read_ok(mp3_after(fixtures::concat({first, second})));
  EXPECT_EQ(record.title, "First");
  EXPECT_EQ(record.artist, "One");
  EXPECT_EQ(record.album, "Album Two");
  // The length comes out right only if the audio is found behind both tags.
  EXPECT_NEAR(static_cast<double>(record.duration), 1000.0, 60.0);
}

// An ID3v1 tag with album and year at the end of the file.
Bytes id3v1(std::string_view title, std::string_view album, std::string_view year) {
  // The parts add up to the fixed 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 28 + 3.
  // Readers look for "TAG" exactly that far from the end of the file, so a change in any width
  // would hide the tag.
  Bytes tag = fixtures::ascii("TAG");
  // Pads the text with zeros up to the field's width, or cuts it there if it is longer.
  auto field = [&](std::string_view text, std::size_t size) {
    Bytes f(size, 0);
    std::copy(text.begin(), text.begin() + std::min(size, text.size()), f.begin());
    tag.insert(tag.end(), f.begin(), f.end());
  };
  field(title, 30);
  field("V1 Artist", 30);
  field(album, 30);
  field(year, 4);
  field("", 28);
  // A zero at this place, followed by a non-zero byte, marks ID3v1.1; the next byte is then the
  // track number and not the end of a 30-byte comment.
  tag.push_back(0);
  tag.push_back(7); // track
  tag.push_back(17);
  return tag;
}

TEST_F(TagReading, AnId3v2TagHidesTheId3v1Tag) {
  const Bytes v2 = fixtures::id3_tag(4, {{"TIT2", fixtures::text_body("V2 Title")}});
  const TagRecord both = read_ok(mp3_after(v2, id3v1("V1 Title", "V1 Album", "1990")));
  EXPECT_EQ(both.title, "V2 Title");
  // The ID3v1 tag is hidden as a whole, not field by field: its album and year do not fill the
  // gaps of the ID3v2 tag.
  EXPECT_EQ(both.album, std::nullopt);
  EXPECT_EQ(both.year, std::nullopt);

  // The same ID3v1 tag without an ID3v2 tag before it is read in full, so the absent values above
  // are due to the hiding and not to a badly built tag.
  const TagRecord only_v1 = read_ok(mp3_after({}, id3v1("V1 Title", "V1 Album", "1990")));
  EXPECT_EQ(only_v1.title, "V1 Title");
  EXPECT_EQ(only_v1.artist, "V1 Artist");
  EXPECT_EQ(only_v1.album, "V1 Album");
  EXPECT_EQ(only_v1.year, "1990");
  EXPECT_EQ(only_v1.track_no, "7");
}

TEST_F(TagReading, DamagedId3v2TagsKeepWhatWasReadAndWarn) {
  using fixtures::text_body;
  struct DamageCase {
    const char* name;
    Bytes tag;
    std::optional<std::string> title;
    std::optional<std::string> album; // from the ID3v1 tag when the ID3v2 tag is unusable
  };
  // This frame takes 15 bytes: a 10-byte header, the encoding byte and "Kept". The filler lengths
  // in the cases are computed from it.
  const Bytes good = fixtures::frame_bytes({"TIT2", text_body("Kept")}, 4);
  // Each header declares its true size, so the damage lies inside the tag and the audio still
  // starts where it should. In the first case 15 bytes of good frame, a 10-byte TPE1 header and 15
  // filler bytes make 40, while TPE1 claims 127 * 128 + 127 = 16,383 bytes.
  const DamageCase cases[] = {
      {"frame claims more than the tag holds",
       fixtures::concat({Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 40}, good, fixtures::ascii("TPE1"),
                         Bytes{0, 0, 0x7F, 0x7F, 0, 0}, Bytes(40 - good.size() - 10, 'x')}),
       "Kept", std::nullopt},
      {"garbage where a frame should start",
       fixtures::concat(
           {Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 30}, good, Bytes(30 - good.size(), '?')}),
       "Kept", std::nullopt},
      {"damaged before any frame: the ID3v1 tag is used",
       fixtures::concat({Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20}, Bytes(20, '#')}), "V1 Title",
       "V1 Album"},
      {"unsupported version: the ID3v1 tag is used",
       fixtures::concat(
           {Bytes{'I', 'D', '3', 5, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(good.size())}, good}),
       "V1 Title", "V1 Album"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so the count below covers this one read.
    fixtures::LogCapture log;
    // An ID3v1 tag is present in every case. When the ID3v2 tag gave at least the title, the album
    // stays absent, so a partly read tag hides the ID3v1 tag too.
    const TagRecord record = read_ok(mp3_after(c.tag, id3v1("V1 Title", "V1 Album", "")));
    EXPECT_EQ(record.title, c.title);
    EXPECT_EQ(record.album, c.album);
    // Exactly one warning per file. Just the start of the text is compared; the reason after the
    // colon is left open.
    EXPECT_EQ(log.count_starting(Level::Warn,
                                 "damaged ID3 tag in " + (dir_ / "built.mp3").string() + ": "),
              1u);
  }
}

TEST_F(TagReading, WavReadsItsId3ChunkAndWavWithoutOneItsInfoList) {
  const fs::path with_id3 = copy_of("wav");
  fixtures::TagValues values;
  values.title = "Chunk Title";
  fixtures::write_tags(with_id3, values);
  EXPECT_EQ(read_ok(with_id3).title, "Chunk Title");

  // This title is written by ffmpeg's WAV writer into the INFO list, so no ID3 chunk is there to
  // be preferred.
  const fs::path info =
      fixtures::make_sine(dir_.path(), "info.wav", 1.0, {"-metadata", "title=From Info"});
  EXPECT_EQ(read_ok(info).title, "From Info");
}

// ---------------------------------------------------------------------------------------
// The generic item map, through Vorbis comments and MP4 items.

TEST_F(TagReading, VorbisCommentsThroughTheItemMap) {
  const fs::path song = copy_of("flac");
  {
    // The block ends the TagLib file's life before the reader opens the same path.
    TagLib::FLAC::File file(song.c_str());
    TagLib::Ogg::XiphComment& tag = *file.xiphComment(true);
    // The last argument false adds a value instead of replacing the earlier ones, so ARTIST ends
    // up with two values, which are read as "A; B".
    tag.addField("ARTIST", "A", false);
    tag.addField("ARTIST", "B", false);
    tag.addField("TRACKNUMBER", "3/12");
    // Numbers in this map are normalised: the sign and the leading zeros go, leaving "7". An ID3v2
    // track text such as "03" keeps its zero.
    tag.addField("DISCNUMBER", "+007");
    tag.addField("DATE", "2019-05-01");
    tag.addField("LABEL", "The Label");
    // The leading space matters: the flag is true for exactly "1", and this text is not trimmed
    // first, so the record says false.
    tag.addField("COMPILATION", " 1");
    tag.addField("Timeline", "[00:01] x");
    // Zero beats per minute count as no value, as a zero track number does.
    tag.addField("BPM", "0");
    ASSERT_TRUE(file.save());
  }
  const TagRecord record = read_ok(song);
  EXPECT_EQ(record.artist, "A; B");
  EXPECT_EQ(record.track_no, std::nullopt); // "3/12" is not a plain number here
  EXPECT_EQ(record.disc_no, "7");
  EXPECT_EQ(record.year, "2019");
  EXPECT_EQ(record.publisher, "The Label");
  EXPECT_EQ(record.compilation, false);
  EXPECT_EQ(record.timeline, "[00:01] x");
  EXPECT_EQ(record.bpm, std::nullopt);
}

TEST_F(TagReading, PictureChoiceAndMimeOfTheItemMap) {
  const Bytes front = fixtures::jpeg_picture(8, 8, 3);
  // Just the 8 signature bytes are those of a PNG; the 32 bytes after them are filler, so the type
  // has to be recognised from the start of the data.
  const Bytes png = fixtures::concat({fixtures::ascii("\x89PNG\r\n\x1A\n"), Bytes(32, 1)});
  struct PictureCase {
    const char* name;
    // The pictures in file order, each with its bytes, declared MIME type and picture type. The
    // two fields after this one are what the record must hold.
    std::vector<std::tuple<Bytes, std::string, TagLib::FLAC::Picture::Type>> pictures;
    Bytes data;
    std::string mime;
  };
  const PictureCase cases[] = {
      {"front after back",
       {{png, "image/png", TagLib::FLAC::Picture::BackCover},
        {front, "image/jpeg", TagLib::FLAC::Picture::FrontCover}},
       front,
       "image/jpeg"},
      {"undeclared png is sniffed", {{png, "", TagLib::FLAC::Picture::Other}}, png, "image/png"},
      {"undeclared unknown bytes",
       {{Bytes(16, 9), "", TagLib::FLAC::Picture::Other}},
       Bytes(16, 9),
       "application/octet-stream"},
      {"jpg spelling mapped",
       {{front, "image/jpg", TagLib::FLAC::Picture::Other}},
       front,
       "image/jpeg"},
      {"other declared types kept",
       {{front, "image/x-custom", TagLib::FLAC::Picture::Other}},
       front,
       "image/x-custom"},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying again removes the pictures of the case before, which would otherwise take part in
    // the choice.
    const fs::path song = copy_of("flac");
    {
      TagLib::FLAC::File file(song.c_str());
      file.xiphComment(true)->addField("TITLE", "x");
      for (const auto& [data, mime, type] : c.pictures)
        file.addPicture(fixtures::flac_picture(data, mime, type));
      ASSERT_TRUE(file.save());
    }
    const TagRecord record = read_ok(song);
    ASSERT_TRUE(record.cover.has_value());
    EXPECT_EQ(record.cover->data, c.data);
    // Here "image/jpg" is rewritten to "image/jpeg", whereas an ID3v2 APIC frame keeps its
    // declared spelling.
    EXPECT_EQ(record.cover->mime, c.mime);
  }
}

TEST_F(TagReading, Mp4FreeformItemsAndNumbers) {
  const fs::path song = copy_of("m4a");
  {
    TagLib::MP4::File file(song.c_str());
    TagLib::MP4::Tag& tag = *file.tag();
    // Freeform names are matched with their case: the lower-case "timeline" is not taken, although
    // a Vorbis field called "Timeline" is.
    tag.setItem("----:com.apple.iTunes:timeline", TagLib::StringList("lower case name"));
    tag.setItem("----:com.apple.iTunes:LABEL", TagLib::StringList("Label Records"));
    tag.setItem("tmpo", TagLib::MP4::Item(128));
    // A track item of 0 of 0 is present in the file but must read as no track number.
    tag.setItem("trkn", TagLib::MP4::Item(0, 0));
    // "\251" is the byte 0xA9 that starts this item name. An octal escape ends after three digits;
    // a hexadecimal one would go on and swallow the "d" and "a" of "day".
    tag.setItem("\251day", TagLib::StringList("1987"));
    ASSERT_TRUE(file.save());
  }
  const TagRecord record = read_ok(song);
  EXPECT_EQ(record.timeline, std::nullopt);
  EXPECT_EQ(record.publisher, "Label Records");
  EXPECT_EQ(record.bpm, "128");
  EXPECT_EQ(record.track_no, std::nullopt);
  EXPECT_EQ(record.year, "1987");
}

// ---------------------------------------------------------------------------------------
// Limits, recognition and failures.

// The MP3 of mp3_after behind the ID3v2.4 tag that fixtures::id3_tag makes of a title and a
// front cover of `size` bytes (a JPEG's first bytes, then filler), written to the file
// piece by piece: built in memory, the picture was copied eight times over.
fs::path mp3_with_a_cover_of(const fs::path& dir, std::size_t size) {
  // The sizes must be known before anything is written, as both headers come ahead of the picture.
  // For a 100-byte picture the APIC body is 14 + 100 = 114 bytes, and the tag is 14 bytes of title
  // frame, 10 of frame header and those 114, so 138.
  const Bytes title = fixtures::frame_bytes({"TIT2", fixtures::text_body("Big")}, 4);
  const Bytes before_picture = picture_body("image/jpeg", 3, {});
  const auto body_size = static_cast<std::uint32_t>(before_picture.size() + size);
  Bytes frame_header{'A', 'P', 'I', 'C'};
  fixtures::put_size(frame_header, body_size, 4, true);
  // The two flag bytes, both zero, complete the 10-byte frame header.
  frame_header.insert(frame_header.end(), {0, 0});
  Bytes tag_header{'I', 'D', '3', 4, 0, 0};
  fixtures::put_size(tag_header,
                     static_cast<std::uint32_t>(title.size() + frame_header.size() + body_size), 4,
                     true);

  const fs::path target = dir / "built.mp3";
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  const auto put = [&](const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  put(tag_header);
  put(title);
  put(frame_header);
  put(before_picture);
  // At most 1 MiB is held at a time. The size must be at least 3, because the JPEG's first three
  // bytes are set in the chunk without a check.
  Bytes chunk(std::min<std::size_t>(size, std::size_t{1} << 20), 0x42);
  chunk[0] = 0xFF, chunk[1] = 0xD8, chunk[2] = 0xFF;
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    left -= n;
    // Just the first piece starts like a JPEG. Later pieces are plain filler, so the result equals
    // one picture built in one go.
    chunk[0] = chunk[1] = chunk[2] = 0x42;
  }
  put(fixtures::read_bytes(AudioFiles::get("mp3")));
  // Closing flushes the buffered bytes, so a write that fails that late still shows in the
  // stream's state checked next.
  out.close();
  EXPECT_TRUE(out) << "cannot write " << target;
  return target;
}

TEST_F(TagReading, CoverOfExactly32MiBIsKeptAndOneByteMoreIsDropped) {
  // The file written piece by piece is the one the fixtures build in memory.
  {
    // Compares both ways of building the file at a size of 100 bytes. Both write to built.mp3, so
    // the first result is read into memory before the second call replaces it.
    Bytes data(100, 0x42);
    data[0] = 0xFF, data[1] = 0xD8, data[2] = 0xFF;
    const Bytes tag = fixtures::id3_tag(
        4, {{"TIT2", fixtures::text_body("Big")}, {"APIC", picture_body("image/jpeg", 3, data)}});
    const Bytes in_memory = fixtures::read_bytes(mp3_after(tag));
    ASSERT_EQ(fixtures::read_bytes(mp3_with_a_cover_of(dir_.path(), data.size())), in_memory);
  }
  // The two sizes lie on either side of the limit: the limit itself is still allowed, one byte
  // more is not.
  for (std::size_t size : {kMaxCoverBytes, kMaxCoverBytes + 1}) {
    SCOPED_TRACE(size);
    fixtures::LogCapture log;
    const TagRecord record = read_ok(mp3_with_a_cover_of(dir_.path(), size));
    // Dropping the cover must not cost the other fields.
    EXPECT_EQ(record.title, "Big");
    const bool kept = size == kMaxCoverBytes;
    EXPECT_EQ(record.cover.has_value(), kept);
    if (kept) {
      EXPECT_EQ(record.cover->data.size(), size);
    }
    // The dropped cover leaves one warning that names its size, and the kept one leaves none.
    EXPECT_EQ(log.count_starting(Level::Warn, "skipping " + std::to_string(size) +
                                                  "-byte cover over the limit: "),
              kept ? 0u : 1u);
  }
}

TEST_F(TagReading, FormatIsRecognisedByContentBeforeTheName) {
  // An MP3 named .flac, an MP3 named .bin and a FLAC named .mp3 all read as what they are.
  struct NameCase {
    const char* extension;
    const char* name;
  };
  for (NameCase c : {NameCase{"mp3", "mislabelled.flac"}, NameCase{"mp3", "song.bin"},
                     NameCase{"flac", "really.mp3"}}) {
    SCOPED_TRACE(c.name);
    const fs::path song = copy_of(c.extension, c.name);
    fixtures::TagValues values;
    values.title = "Named";
    // The tag is written through the TagLib class of the real format, picked by the source
    // extension, as the file's name says something else.
    if (std::string(c.extension) == "mp3") {
      TagLib::MPEG::File file(song.c_str());
      fixtures::fill_id3v2(*file.ID3v2Tag(true), values);
      ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    } else {
      TagLib::FLAC::File file(song.c_str());
      fixtures::fill_xiph(*file.xiphComment(true), values);
      ASSERT_TRUE(file.save());
    }
    const TagRecord record = read_ok(song);
    EXPECT_EQ(record.title, "Named");
    // A right length shows that the audio too was parsed as what it is, not just the tag.
    EXPECT_NEAR(static_cast<double>(record.duration), 1000.0, 60.0);
  }
}

TEST_F(TagReading, FailuresGiveTheirErrorKinds) {
  // These bytes match no known format, so the extension decides. With .mp3, .flac or .m4a the
  // parse fails under that format's name; with .bin or no extension the format is unsupported.
  const Bytes garbage =
      fixtures::ascii("this is plainly not audio at all, just words and more words");
  const Bytes flac = fixtures::read_bytes(AudioFiles::get("flac"));
  struct FailureCase {
    const char* name;
    std::optional<Bytes> contents; // none: no file at all
    TagErrorKind kind;
    std::string detail;
  };
  const FailureCase cases[] = {
      {"missing.mp3", std::nullopt, TagErrorKind::NotFound, ""},
      {"empty.mp3", Bytes{}, TagErrorKind::Read, "failed to parse Mpeg file"},
      {"garbage.mp3", garbage, TagErrorKind::Read, "failed to parse Mpeg file"},
      {"garbage.flac", garbage, TagErrorKind::Read, "failed to parse Flac file"},
      {"garbage.m4a", garbage, TagErrorKind::Read, "failed to parse Mp4 file"},
      {"garbage.bin", garbage, TagErrorKind::UnsupportedFormat, ""},
      {"no-extension", garbage, TagErrorKind::UnsupportedFormat, ""},
      {"cut.flac", Bytes(flac.begin(), flac.begin() + 20), TagErrorKind::Read,
       "failed to parse Flac file"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    if (c.contents) fixtures::write_bytes(path, *c.contents);
    auto record = read_tags(path);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().kind(), c.kind) << record.error().debug_text();
    EXPECT_EQ(record.error().detail(), c.detail);
    EXPECT_EQ(record.error().path(), path);
  }
  // A folder exists, so it is not NotFound, and it has no content to parse, so the kind is Io.
  auto folder = read_tags(dir_.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind(), TagErrorKind::Io);
}

TEST_F(TagReading, ReadsOverTheThreadLimitFailWithoutAFormatName) {
  const fs::path song = copy_of("flac");
  {
    TagLib::FLAC::File file(song.c_str());
    file.xiphComment(true)->addField("TITLE", "x");
    file.addPicture(fixtures::flac_picture(fixtures::jpeg_picture(64, 64), "image/jpeg",
                                           TagLib::FLAC::Picture::FrontCover));
    ASSERT_TRUE(file.save());
  }
  // The limit belongs to the thread and is set far below what this file with its picture needs.
  // parse_tags is called directly because it works under the limit in force.
  set_thread_read_limit(512);
  auto limited = parse_tags(song);
  // Restored before any check: a failed ASSERT_* leaves the test at once, and the low limit would
  // stay in force for later tests on this thread.
  set_thread_read_limit(kThreadReadLimit);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind(), TagErrorKind::Read);
  // A file that is merely broken gives "failed to parse Flac file"; over the limit the message
  // names no format.
  EXPECT_EQ(limited.error().detail(), "failed to parse file");
  // read_tags restores the limit for its thread.
  set_thread_read_limit(512);
  EXPECT_TRUE(read_tags(song).has_value());
  EXPECT_EQ(thread_read_limit(), kThreadReadLimit);
}

TEST_F(TagReading, TimesBefore1970GiveZero) {
  const fs::path song = copy_of("mp3");
  // The first entry is the access time, which UTIME_OMIT leaves alone. The second sets the
  // modification time to 86,400 seconds before the epoch, one day before 1 January 1970.
  const struct ::timespec times[2] = {{0, UTIME_OMIT}, {-86'400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, song.c_str(), times, 0), 0);
  // The negative time is raised to zero rather than passed on as a negative number.
  EXPECT_EQ(read_ok(song).file_mtime, 0);
}

} // namespace
