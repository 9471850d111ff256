/*
 * Checks Decoder and its probing helpers on tones encoded at run time, on hand-built tags and on
 * damaged files. Pitch, level and length are measured on the decoded samples, and exact seeks are
 * compared with a full decode of the same file. The two fixture classes keep their encoded files
 * in a directory shared by the whole suite. A next_block result is read in two layers: the outer
 * one is false on an error, the inner one at the end of the stream.
 */
#include <tembro_audio/decoder.hpp>

#include "audio_fixtures.hpp"
#include "decoder/probe.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace tembro_audio::decoder {
namespace {

using test::Decoded;
using test::TempDir;

// The tones are a factor of three apart, so the tolerances of 2 and 3 percent cannot take one for
// the other.
constexpr double kFirstHz = 440.0;
constexpr double kSecondHz = 1320.0;
constexpr double kHalf = 1.0; // seconds of each tone

// Only a dot inside the last path component counts, and not one that begins the name. A trailing
// dot gives an empty hint, which differs from no hint at all, and bytes that are not valid UTF-8
// give none.
TEST(ExtensionHint, Cases) {
  struct Case {
    const char* path;
    std::optional<std::string> hint;
  };
  // The literals with accented letters are split before the C because a hex escape takes in every
  // hex digit that follows it, and C is one.
  const Case cases[] = {
      {"/music/Song.MP3", "mp3"},
      {"archive.tar.GZ", "gz"},
      {"/music/.hidden", std::nullopt},
      {"/music/noext", std::nullopt},
      {"..", std::nullopt},
      {"/music/a.b/track", std::nullopt},
      {"/music/trailing.", ""},
      {"/music/t\xC3\x89st.Fl\xC3\x80"
       "C",
       "fl\xC3\x80"
       "c"}, // only A to Z change
      {"/music/bad.\xFF\xFE", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extension_hint(c.path), c.hint);
  }
}

// Builds an ID3v2 tag with a zeroed body. The size is stored in four bytes of seven bits each, so
// 300 becomes 0, 0, 2, 44 (2 * 128 + 44), and it leaves out the ten-byte header. high_bits sets
// the unused top bits, which a reader has to ignore.
std::vector<unsigned char> id3_tag(std::uint32_t size, unsigned char flags = 0,
                                   unsigned char high_bits = 0) {
  std::vector<unsigned char> tag = {'I',
                                    'D',
                                    '3',
                                    4,
                                    0,
                                    flags,
                                    static_cast<unsigned char>(((size >> 21) & 0x7F) | high_bits),
                                    static_cast<unsigned char>(((size >> 14) & 0x7F) | high_bits),
                                    static_cast<unsigned char>(((size >> 7) & 0x7F) | high_bits),
                                    static_cast<unsigned char>((size & 0x7F) | high_bits)};
  tag.resize(10 + size, 0);
  // Flag 0x10 announces a footer of ten more bytes that the size field does not count.
  if (flags & 0x10) tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, flags, 0, 0, 0, 0});
  return tag;
}

TEST(Id3v2Prefix, Cases) {
  // Each joined file ends in twelve bytes that start like an MPEG audio frame, so the scan has to
  // stop at data that is not a tag.
  const auto join = [](std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    all.insert(all.end(), {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
    return all;
  };
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t expected;
  };
  // Each tag counts its header and body: 10 + 100 = 110, and a second one of 20 adds 30 to make
  // 140. With a footer the first is 120 long. An incomplete header counts as no tag.
  const Case cases[] = {
      {"no tag", join({}), 0},
      {"one tag", join({id3_tag(100)}), 110},
      {"two tags", join({id3_tag(100), id3_tag(20)}), 140},
      {"a footer adds ten bytes", join({id3_tag(100, 0x10), id3_tag(5)}), 120 + 15},
      {"only the low seven bits of each size byte count", join({id3_tag(100, 0, 0x80)}), 110},
      {"a header cut short", {'I', 'D', '3', 4, 0}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "tagged";
    test::write_bytes(path, c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(id3v2_prefix_length(fd), c.expected);
    ::close(fd);
  }
}

struct FormatCase {
  const char* name;
  const char* file;
  std::vector<std::string> codec;
  std::uint32_t rate;
  // Chooses the length check: true demands the exact frame count, false allows a deviation of 5
  // percent of one second's frames, 2205 at 44100 Hz.
  bool lossless;
  // Lets GoogleTest print the case by name instead of dumping its bytes.
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

// The names become part of the test names, so they may hold only letters and digits. The file
// names must differ too, because make() reuses a file that already exists.
std::vector<FormatCase> format_cases() {
  return {
      {"WavS16", "tone.wav", {"-c:a", "pcm_s16le"}, 44100, true},
      {"WavS24", "tone24.wav", {"-c:a", "pcm_s24le"}, 48000, true},
      {"WavF32", "tonef.wav", {"-c:a", "pcm_f32le"}, 44100, true},
      {"WavU8", "tone8.wav", {"-c:a", "pcm_u8"}, 22050, false},
      {"Flac", "tone.flac", {}, 44100, true},
      {"Mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, false},
      {"AacInMp4", "tone.m4a", {"-c:a", "aac", "-b:a", "192k"}, 44100, false},
      {"AlacInMp4", "alac.m4a", {"-c:a", "alac"}, 44100, true},
      {"VorbisInOgg", "tone.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, 44100, false},
      {"OpusInOgg", "opus.ogg", {"-c:a", "libopus", "-b:a", "160k"}, 48000, false},
      {"AdtsAac", "tone.aac", {"-c:a", "aac", "-b:a", "192k"}, 44100, false},
  };
}

// The directory is a static pointer so that it outlives the single tests and is removed when the
// suite ends. This lets all tests of one format share a single encoded file.
class DecoderFormats : public ::testing::TestWithParam<FormatCase> {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  std::filesystem::path make() {
    const FormatCase& c = GetParam();
    const auto path = *dir_ / c.file;
    if (!std::filesystem::exists(path)) {
      // EXPECT is used because the ASSERT macros return without a value, which a function that
      // returns a path cannot do. After a failure here the test goes on and fails at opening.
      EXPECT_TRUE(test::make_two_tones(path, kFirstHz, kSecondHz, kHalf, c.rate, c.codec));
    }
    return path;
  }

  static TempDir* dir_;
};
TempDir* DecoderFormats::dir_ = nullptr;

TEST_P(DecoderFormats, DecodesBothTonesAtTheirLength) {
  const FormatCase& c = GetParam();
  const auto path = make();
  auto decoder = Decoder::open(path);
  ASSERT_TRUE(decoder) << to_string(decoder.error());
  EXPECT_NEAR(decoder->duration(), 2.0, 0.06);
  const Decoded all = test::decode_all(path);
  ASSERT_EQ(all.channels, 2u);
  ASSERT_EQ(all.sample_rate, c.rate);
  // Counted in frames, not samples: two tones of one second each give 88200 at 44100 Hz.
  const std::size_t expected = 2 * c.rate;
  if (c.lossless) {
    EXPECT_EQ(all.frames(), expected);
  } else {
    // Raw ADTS carries no encoder delay, so its priming and padding frames stay in.
    EXPECT_NEAR(static_cast<double>(all.frames()), static_cast<double>(expected), 0.05 * c.rate);
  }
  const std::span<const float> samples(all.samples);
  // The two windows cover 0.25 to 0.75 s and 1.25 to 1.75 s, well away from the file's edges and
  // from the change of tone at 1 s. The leading factor 2 in each offset and length turns frames
  // into stereo samples.
  const std::size_t quarter = c.rate / 4;
  const auto first = samples.subspan(2 * quarter, 2 * 2 * quarter);
  const auto second = samples.subspan(2 * 5 * quarter, 2 * 2 * quarter);
  EXPECT_NEAR(test::zero_crossing_frequency(first, 2, c.rate), kFirstHz, kFirstHz * 0.02);
  EXPECT_NEAR(test::zero_crossing_frequency(second, 2, c.rate), kSecondHz, kSecondHz * 0.02);
  // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so this catches a wrong
  // scale that the pitch checks would miss.
  EXPECT_NEAR(test::rms(first, 2), 0.5 / std::sqrt(2.0), 0.02);
}

TEST_P(DecoderFormats, SeekLandsInTheSecondTone) {
  const FormatCase& c = GetParam();
  auto decoder = Decoder::open(make());
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->seek(1.25));
  std::vector<float> collected;
  std::vector<float> block;
  // Collects at least c.rate samples, which is half a second of stereo. Starting at 1.25 s, that
  // ends near 1.75 s, before the end of the file, so every block asked for here must exist.
  while (collected.size() < 2 * c.rate / 2) {
    auto next = decoder->next_block(block);
    ASSERT_TRUE(next);
    ASSERT_TRUE(*next);
    collected.insert(collected.end(), block.begin(), block.end());
  }
  EXPECT_NEAR(test::zero_crossing_frequency(collected, 2, c.rate), kSecondHz, kSecondHz * 0.03);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderFormats, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds longer single-tone files that are encoded once for the suite. The tests only read them, so
// their order does not matter.
class DecoderSeek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // 997 and 44100 share no factor, so the sampled tone repeats only after a full second, and a
    // seek that lands a few frames off shows up as different samples.
    for (const char* name : {"tone.wav", "tone.flac"}) {
      test::make_tone(*dir_ / name, {.frequency = 997, .sample_rate = 44100, .seconds = 2.0});
    }
    // The -q:a option makes the encoder use a variable bitrate, so a position in time cannot be
    // computed from the file size alone. Twelve seconds leave room after the latest target at 11
    // s.
    test::make_tone(*dir_ / "vbr.mp3", {.frequency = 440,
                                        .sample_rate = 44100,
                                        .seconds = 12.0,
                                        .codec = {"-c:a", "libmp3lame", "-q:a", "2"}});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* DecoderSeek::dir_ = nullptr;

// The first block after a seek starts at the requested frame exactly.
TEST_F(DecoderSeek, LandsOnTheExactFrame) {
  for (const char* name : {"tone.wav", "tone.flac"}) {
    const auto path = *dir_ / name;
    const Decoded reference = test::decode_all(path);
    // The last target lies just before the end, where the block after the seek may be very short.
    for (double t : {0.5, 0.123457, 1.0, 1.9999}) {
      SCOPED_TRACE(testing::Message() << name << " at " << t);
      auto decoder = Decoder::open(path);
      ASSERT_TRUE(decoder);
      ASSERT_TRUE(decoder->seek(t));
      std::vector<float> block;
      auto next = decoder->next_block(block);
      ASSERT_TRUE(next);
      ASSERT_TRUE(*next);
      // The target is rounded to the nearest frame: 0.123457 s is 5444.45 frames and gives 5444,
      // while 1.9999 s is 88195.59 and gives 88196, four frames before the end of the two seconds.
      const auto frame = static_cast<std::size_t>(std::llround(t * 44100));
      ASSERT_LE(2 * frame + block.size(), reference.samples.size() + 0);
      // Compares up to 64 samples, or fewer when the block is shorter. Equality is exact because
      // both decodes read the same lossless data.
      for (std::size_t i = 0; i < std::min<std::size_t>(block.size(), 64); ++i) {
        ASSERT_EQ(block[i], reference.samples[2 * frame + i]) << i;
      }
    }
  }
}

// A seek into a VBR MP3 decodes from a few frames before the target: the first samples
// after it are those of a decode from the start, at full level from the first window.
TEST_F(DecoderSeek, SeekIntoAVbrMp3KeepsItsFirstSamples) {
  const auto path = *dir_ / "vbr.mp3";
  const Decoded reference = test::decode_all(path);
  for (double t : {0.3, 2.5, 4.321, 9.5, 11.0}) {
    SCOPED_TRACE(t);
    auto decoder = Decoder::open(path);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->seek(t));
    std::vector<float> after;
    std::vector<float> block;
    // 4410 stereo frames are 100 ms, just enough for the five windows of 882 frames checked below.
    while (after.size() < 2 * 4410) {
      auto next = decoder->next_block(block);
      ASSERT_TRUE(next);
      ASSERT_TRUE(*next);
      after.insert(after.end(), block.begin(), block.end());
    }
    const auto frame = static_cast<std::size_t>(std::llround(t * 44100));
    // Five 20 ms windows at the tone's level, sample for sample as decoded from the start.
    for (std::size_t w = 0; w < 5; ++w) {
      const std::span<const float> window =
          std::span<const float>(after).subspan(w * 2 * 882, 2 * 882);
      EXPECT_NEAR(test::rms(window, 2), 0.5 / std::sqrt(2.0), 0.01) << "window " << w;
    }
    // The level alone would not reveal a shift in time, as a sine is equally loud at any offset,
    // so the same samples are also compared with the reference. The small tolerance allows for
    // rounding in a lossy decode.
    float worst = 0;
    for (std::size_t i = 0; i < 2 * 4410; ++i)
      worst = std::max(worst, std::abs(after[i] - reference.samples[2 * frame + i]));
    EXPECT_LT(worst, 1e-4f);
  }
}

// Negative and non-finite positions are treated as 0 and the seek still succeeds. A finite
// position past the end behaves differently, as the next test shows.
TEST_F(DecoderSeek, OutOfRangePositionsGoToTheStart) {
  const auto path = *dir_ / "tone.flac";
  const Decoded reference = test::decode_all(path);
  for (double t :
       {-3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(t);
    auto decoder = Decoder::open(path);
    ASSERT_TRUE(decoder);
    std::vector<float> skip;
    // Reads one block first so that the decoder has left the start; otherwise a seek that did
    // nothing would pass as well.
    ASSERT_TRUE(decoder->next_block(skip));
    ASSERT_TRUE(decoder->seek(t));
    std::vector<float> block;
    auto next = decoder->next_block(block);
    ASSERT_TRUE(next && *next);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 32, reference.samples.begin()));
  }
}

TEST_F(DecoderSeek, BeyondTheEndReportsTheEndAndAfterTheEndReopens) {
  auto decoder = Decoder::open(*dir_ / "tone.wav");
  ASSERT_TRUE(decoder);
  // The seek past the end of a two-second file succeeds; the end is reported only by the next
  // read.
  ASSERT_TRUE(decoder->seek(10.0));
  // 7.0 lies outside the range of the decoded tone, so any write to the block would be noticed.
  std::vector<float> block = {7.0f};
  auto next = decoder->next_block(block);
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next);
  EXPECT_EQ(block, std::vector<float>{7.0f}); // untouched at the end

  std::size_t blocks = 0;
  ASSERT_TRUE(decoder->seek(0.0));
  // Reads to the real end of the stream, so that the seek to 1.5 s below shows that a decoder can
  // be used again after it has finished.
  while (true) {
    auto n = decoder->next_block(block);
    ASSERT_TRUE(n);
    if (!*n) break;
    ++blocks;
  }
  EXPECT_GT(blocks, 0u);
  ASSERT_TRUE(decoder->seek(1.5));
  next = decoder->next_block(block);
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
}

// The width, and the integers a lossless export takes as they are: only 16- and 24-bit
// integer streams give them, equal to the floats at full scale.
TEST(DecoderWidth, ReportsTheSourceSampleWidth) {
  TempDir dir;
  // bits is the sample width of the source and is empty for MP3, which has none. integers is empty
  // where next_integer_block is not tried, as for 8-bit, 32-bit and float sources.
  struct Case {
    const char* file;
    std::vector<std::string> codec;
    std::optional<std::uint32_t> bits;
    std::optional<std::uint32_t> integers;
  };
  const Case cases[] = {
      {"a.wav", {"-c:a", "pcm_s16le"}, 16, 16},
      {"b.wav", {"-c:a", "pcm_s24le"}, 24, 24},
      {"c.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 16, 16},
      {"d.flac", {"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}, 24, 24},
      {"e.wav", {"-c:a", "pcm_s32le"}, 32, std::nullopt},
      {"f.wav", {"-c:a", "pcm_f32le"}, 32, std::nullopt},
      {"g.wav", {"-c:a", "pcm_u8"}, 8, std::nullopt},
      {"h.mp3", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(test::make_tone(dir / c.file, {.seconds = 0.2, .codec = c.codec}));
    auto decoder = Decoder::open(dir / c.file);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->bits_per_sample(), c.bits);
    EXPECT_EQ(decoder->integer_width(), c.integers);
    if (!c.integers) continue;
    // A second decoder supplies the floats, so both run through the file from its start and their
    // blocks can be compared one for one.
    auto floats = Decoder::open(dir / c.file);
    ASSERT_TRUE(floats);
    // Full scale is 2^23 for 24-bit and 2^15 for 16-bit sources. A float has 24 significant bits
    // and holds both widths exactly, so the comparison below needs no tolerance: 0.5 must match
    // 16384 at 16 bits.
    const double scale = *c.integers == 24 ? 8388608.0 : 32768.0;
    std::vector<std::int32_t> integers;
    std::vector<float> block;
    std::size_t compared = 0;
    for (;;) {
      auto next = decoder->next_integer_block(integers);
      auto next_float = floats->next_block(block);
      ASSERT_TRUE(next && next_float);
      // Both streams must end at the same block, or one of them has lost or added samples.
      ASSERT_EQ(next->has_value(), next_float->has_value());
      if (!*next) break;
      ASSERT_EQ(integers.size(), block.size());
      for (std::size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(integers[i], static_cast<double>(block[i]) * scale) << "sample " << compared + i;
      compared += block.size();
    }
    EXPECT_GT(compared, 0u);
  }
}

// A file whose first probe fails behind large ID3v2 tags (one with a footer) is found
// behind them.
TEST(DecoderId3, PlaysBehindLargeLeadingTags) {
  TempDir dir;
  // The options leave out the encoder's own ID3v2 tag and its Xing header, so the only tags in
  // front of the audio are those added below.
  ASSERT_TRUE(test::make_tone(
      dir / "raw.mp3", {.seconds = 1.0, .codec = {"-id3v2_version", "0", "-write_xing", "0"}}));
  // With header and footer this tag is 2097172 bytes long, and the second one adds 310 more before
  // the first audio frame.
  std::vector<unsigned char> bytes = id3_tag(2 * 1024 * 1024, 0x10);
  const std::vector<unsigned char> second = id3_tag(300);
  bytes.insert(bytes.end(), second.begin(), second.end());
  const std::vector<unsigned char> audio = test::read_bytes(dir / "raw.mp3");
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  test::write_bytes(dir / "tagged", bytes);

  const Decoded all = test::decode_all(dir / "tagged");
  // Without the Xing header nothing tells how much encoder delay to cut, so the length may be off
  // by up to 2000 frames, about 45 ms.
  EXPECT_NEAR(static_cast<double>(all.frames()), 44100.0, 2000.0);
  // Takes the half second from 0.25 to 0.75 s, clear of the padding at both ends.
  const auto middle = std::span<const float>(all.samples).subspan(2 * 11025, 2 * 22050);
  EXPECT_NEAR(test::zero_crossing_frequency(middle, 2, 44100), 1000.0, 10.0);
}

// Bad input ends in the right error kind or a clean end, never a crash or a hang.
TEST(DecoderBadInput, EndsInAnErrorKindOrACleanEnd) {
  TempDir dir;
  ASSERT_TRUE(test::make_tone(dir / "good.flac", {.seconds = 1.0}));
  ASSERT_TRUE(test::make_tone(dir / "a.mp3", {.sample_rate = 44100, .seconds = 0.5}));
  ASSERT_TRUE(
      test::make_tone(dir / "b.mp3", {.sample_rate = 48000, .channels = 1, .seconds = 0.5}));
  const std::vector<unsigned char> good = test::read_bytes(dir / "good.flac");

  test::write_bytes(dir / "empty.mp3", std::vector<unsigned char>{});
  const std::string text = "These are not the sounds you are looking for.\n";
  test::write_bytes(dir / "notes.mp3", std::vector<unsigned char>(text.begin(), text.end()));
  test::write_bytes(dir / "cut.flac",
                    std::vector<unsigned char>(good.begin(), good.begin() + good.size() * 3 / 5));
  // Keeps the first 8192 bytes of a valid file so that it can be recognised, then adds bytes
  // computed from the index, which are the same in each run.
  std::vector<unsigned char> garbage(good.begin(), good.begin() + 8192);
  for (int i = 0; i < 200000; ++i)
    garbage.push_back(static_cast<unsigned char>((i * 7919) ^ (i >> 3)));
  test::write_bytes(dir / "garbage.flac", garbage);
  // A stereo stream at 44100 Hz runs straight into a mono one at 48000 Hz, with nothing in between
  // to announce the change.
  std::vector<unsigned char> changing = test::read_bytes(dir / "a.mp3");
  const std::vector<unsigned char> b = test::read_bytes(dir / "b.mp3");
  changing.insert(changing.end(), b.begin(), b.end());
  test::write_bytes(dir / "changing.mp3", changing);
  std::filesystem::create_directory(dir / "folder.mp3");

  // Plays means that the file opens and then ends, either cleanly or with CorruptFile. The kind
  // field is read only for Error cases and is left at its default otherwise.
  enum class Outcome { Error, Plays };
  struct Case {
    const char* name;
    const char* file;
    Outcome outcome;
    AudioError kind;
  };
  const Case cases[] = {
      {"missing file", "missing.mp3", Outcome::Error, AudioError::FileNotFound},
      {"folder", "folder.mp3", Outcome::Error, AudioError::CannotReadFile},
      {"empty file", "empty.mp3", Outcome::Error, AudioError::UnsupportedFormat},
      {"text with an audio name", "notes.mp3", Outcome::Error, AudioError::UnsupportedFormat},
      {"truncated file plays what it has", "cut.flac", Outcome::Plays, {}},
      {"garbage after a valid header", "garbage.flac", Outcome::Plays, {}},
      {"format changes mid-stream", "changing.mp3", Outcome::Plays, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = Decoder::open(dir / c.file);
    if (c.outcome == Outcome::Error) {
      ASSERT_FALSE(decoder);
      EXPECT_EQ(decoder.error(), c.kind) << to_string(decoder.error());
      continue;
    }
    ASSERT_TRUE(decoder) << to_string(decoder.error());
    std::vector<float> block;
    int blocks = 0;
    // The limit makes a decoder that keeps returning blocks fail the check after the loop instead
    // of running on.
    for (; blocks < 100000; ++blocks) {
      auto next = decoder->next_block(block);
      if (!next) {
        EXPECT_EQ(next.error(), AudioError::CorruptFile);
        break;
      }
      if (!*next) break;
    }
    EXPECT_LT(blocks, 100000);
  }
}

TEST(DecoderBadInput, TruncatedFileEndsCleanlyWithWhatItHas) {
  TempDir dir;
  ASSERT_TRUE(test::make_tone(dir / "good.wav", {.seconds = 1.0}));
  std::vector<unsigned char> bytes = test::read_bytes(dir / "good.wav");
  const std::string data = "data";
  const auto chunk = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
  ASSERT_NE(chunk, bytes.end());
  // The audio starts eight bytes after the chunk's name begins: four for the name and four for the
  // chunk size. Searching for the name avoids relying on a fixed header length.
  const auto audio_start = static_cast<std::size_t>(chunk - bytes.begin()) + 8;
  bytes.resize(bytes.size() / 2 + 1); // in the middle of a frame
  test::write_bytes(dir / "cut.wav", bytes);
  const Decoded all = test::decode_all(dir / "cut.wav");
  // A frame is four bytes, two 16-bit samples, and the division drops the incomplete last one.
  // With a 44-byte header and 176400 bytes of audio, the cut leaves 88223 bytes, and 88179 / 4
  // gives 22044 frames.
  EXPECT_EQ(all.frames(), (bytes.size() - audio_start) / 4);
}

TEST(DecoderBadInput, FormatChangeShowsInTheBlocks) {
  TempDir dir;
  ASSERT_TRUE(test::make_tone(dir / "a.mp3", {.sample_rate = 44100, .seconds = 0.5}));
  ASSERT_TRUE(
      test::make_tone(dir / "b.mp3", {.sample_rate = 48000, .channels = 1, .seconds = 0.5}));
  std::vector<unsigned char> joined = test::read_bytes(dir / "a.mp3");
  const std::vector<unsigned char> b = test::read_bytes(dir / "b.mp3");
  joined.insert(joined.end(), b.begin(), b.end());
  test::write_bytes(dir / "joined.mp3", joined);

  auto decoder = Decoder::open(dir / "joined.mp3");
  ASSERT_TRUE(decoder);
  std::vector<float> block;
  // Collects each distinct pair of channel count and sample rate, so the result does not depend on
  // how many blocks either part yields.
  std::set<std::pair<std::uint64_t, std::uint32_t>> formats;
  while (true) {
    auto next = decoder->next_block(block);
    // Unlike the table of bad input above, this test accepts no error: the stream has to be read
    // through the change of format to its end.
    ASSERT_TRUE(next);
    if (!*next) break;
    formats.insert({(*next)->channels, (*next)->sample_rate});
  }
  // Both formats must appear as they are stored, so the second part is not converted to the stereo
  // 44100 Hz of the first.
  EXPECT_TRUE(formats.count({2, 44100}));
  EXPECT_TRUE(formats.count({1, 48000}));
}

} // namespace
} // namespace tembro_audio::decoder
