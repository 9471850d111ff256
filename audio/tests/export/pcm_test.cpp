/*
 * Tests the PCM export in layers: the rounding of floats to integers, the choice of output width,
 * the WAV size arithmetic, then whole files written by write_wav and the ClipReader read on its
 * own. The file tests generate a tone, export a clip of it, and check the result twice, once as
 * raw header bytes and once by decoding it again. Failure tests look at the returned ExportError
 * and at what is left on disk. Frame counts here are per channel, while sample indices are
 * interleaved.
 */
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export_media.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tembro_audio::export_::pcm {
namespace {

using export_test::Decoded;
using export_test::kToneAmplitude;
using export_test::tone_frequency;
using tembro_core::logging::Level;

TEST(Quantise, SixteenAndTwentyFourBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Input beyond full scale clamps and NaN becomes 0. The integer range is not symmetric, so 1.0
  // ends at 32767 while -1.0 reaches -32768.
  const struct {
    float sample;
    SampleWidth width;
    std::int32_t expected;
  } cases[] = {
      {1.0f, SampleWidth::Bits16, 32767},     {-1.0f, SampleWidth::Bits16, -32768},
      {1.7f, SampleWidth::Bits16, 32767},     {-3.0f, SampleWidth::Bits16, -32768},
      {0.5f, SampleWidth::Bits16, 16384},     {-0.5f, SampleWidth::Bits16, -16384},
      {nan, SampleWidth::Bits16, 0},          {1.0f, SampleWidth::Bits24, 8388607},
      {-1.0f, SampleWidth::Bits24, -8388608}, {0.5f, SampleWidth::Bits24, 4194304},
      {nan, SampleWidth::Bits24, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(quantise(c.sample, c.width), c.expected);
    // No case expects -1, so a quantise_all that writes nothing fails the check.
    std::int32_t out = -1;
    quantise_all(std::span<const float>(&c.sample, 1), c.width, &out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Quantise, RunsGiveWhatEachSampleGives) {
  // Every 16-bit and 24-bit value a decoder hands over as a float, the ties between two
  // steps, and values just beside them.
  std::vector<float> samples;
  // A 16-bit integer divided by a power of two is exact in a float, so these samples carry no
  // rounding error of their own.
  for (std::int32_t k = -32768; k <= 32767; ++k)
    samples.push_back(static_cast<float>(k) / 32768.0f);
  // Steps of 97 span the whole 24-bit range with 172,961 samples instead of 16.8 million.
  for (std::int32_t k = -8388608; k <= 8388607; k += 97)
    samples.push_back(static_cast<float>(k) / 8388608.0f);
  // 0.49999997f is the largest float below 0.5. Adding 0.5 to it in float arithmetic gives 1.0, so
  // rounding by adding a half and truncating goes wrong close to this value.
  for (float tie : {0.5f / 32767, 1.5f / 32767, 0.5f / 8388607, 0.49999997f / 32767}) {
    // Each tie is tried with both signs, and with its direct float neighbours, where the rounding
    // has to go clearly down or up.
    for (float x : {tie, -tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f)})
      samples.push_back(x);
  }
  for (SampleWidth width : {SampleWidth::Bits16, SampleWidth::Bits24}) {
    std::vector<std::int32_t> out(samples.size());
    // The run must agree with the single-sample function bit for bit; a faster path for runs may
    // not round differently.
    quantise_all(samples, width, out.data());
    for (std::size_t i = 0; i < samples.size(); ++i)
      ASSERT_EQ(out[i], quantise(samples[i], width)) << samples[i];
    // One channel of three, taken out of the interleaved run.
    std::vector<std::int32_t> plane(samples.size() / 3);
    // The 65,536 + 172,961 + 16 = 238,513 samples make 79,504 whole frames of three. The one
    // sample left over belongs to no full frame and must not produce output.
    quantise_channel(samples, 3, 1, width, plane.data());
    for (std::size_t f = 0; f < plane.size(); ++f)
      ASSERT_EQ(plane[f], quantise(samples[3 * f + 1], width)) << f;
  }
}

// An unknown depth counts as 16 bits. Up to 16 bits gives 16, and anything above gives 24, so a
// 17-bit source loses nothing and a 32-bit one is narrowed.
TEST(OutputWidth, FromSourceBits) {
  EXPECT_EQ(output_width(std::nullopt), SampleWidth::Bits16);
  EXPECT_EQ(output_width(8), SampleWidth::Bits16);
  EXPECT_EQ(output_width(16), SampleWidth::Bits16);
  EXPECT_EQ(output_width(17), SampleWidth::Bits24);
  EXPECT_EQ(output_width(24), SampleWidth::Bits24);
  EXPECT_EQ(output_width(32), SampleWidth::Bits24);
}

TEST(WavSizes, OddDataIsPaddedAndTheRiffSizeMustFit) {
  // The RIFF size leaves out its own first 8 bytes, so a 44-byte header with no data counts 36.
  // The data size never includes the pad byte, the RIFF size does.
  EXPECT_EQ(wav_sizes(0)->riff, 36u);
  EXPECT_EQ(wav_sizes(3)->riff, 40u); // 36 + 3 + the pad byte
  EXPECT_EQ(wav_sizes(3)->data, 3u);
  // 4294967258 + 36 = 4294967294, the largest even value that a 32-bit field holds.
  EXPECT_EQ(wav_sizes(4294967258u)->riff, 0xFFFFFFFEu);
  // The largest odd size no longer fits once its pad byte is counted.
  EXPECT_FALSE(wav_sizes(4294967259u).has_value());
  // Here the sum is 4294967296 even without padding, one more than 32 bits can hold.
  EXPECT_FALSE(wav_sizes(4294967260u).has_value());
}

// The bytes promote to int, and a top byte of 0x80 or more shifted by 24 would not fit in one, so
// that byte is widened to unsigned first. There is no bounds check: at + 4 must lie within the
// vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

// GoogleTest builds a new fixture for each test, so a cancel or a leftover file does not reach the
// next one. Within a test, successive exports share the same progress object.
class WavExport : public ::testing::Test {
 protected:
  export_test::TempDir dir;
  ExportProgress progress;
};

// The codec arguments shape the generated source, while bits_out is the width expected in the
// exported file; the two differ for 8-bit and float sources. The name also becomes the file name.
struct WavCase {
  const char* name;
  int rate;
  int channels;
  std::vector<std::string> codec;
  int bits_out;
  double start;
  double end;
};

TEST_F(WavExport, WritesTheClipAtTheOutputWidth) {
  const WavCase cases[] = {
      {"16-bit stereo", 44100, 2, {"-c:a", "pcm_s16le"}, 16, 1.0, 3.5},
      {"24-bit stereo", 48000, 2, {"-c:a", "pcm_s24le"}, 24, 0.5, 2.0},
      {"8-bit mono", 22050, 1, {"-c:a", "pcm_u8"}, 16, 0.0, 1.0},
      {"float stereo", 44100, 2, {"-c:a", "pcm_f32le"}, 24, 0.25, 1.25},
      // An odd frame count of mono 24-bit samples makes an odd data chunk.
      {"24-bit mono, odd size", 44100, 1, {"-c:a", "pcm_s24le"}, 24, 1.0, 1.0 + 44101.0 / 44100},
      {"six channels", 48000, 6, {"-c:a", "pcm_s16le"}, 16, 0.0, 0.5},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir / (std::string(c.name) + ".wav");
    export_test::make_tone(source, {c.rate, c.channels, 4.0, c.codec});
    const auto out = dir / (std::string(c.name) + ".out.wav");
    ASSERT_TRUE(write_wav(source, out, c.start, c.end, progress).has_value());

    const std::uint64_t frames = clip_frames(static_cast<std::uint32_t>(c.rate), c.end - c.start);
    // The odd case has 44101 frames x 1 channel x 3 bytes = 132303 data bytes, so one pad byte
    // follows and the file is 44 + 132303 + 1 = 132348 bytes long.
    const std::uint64_t data = frames * c.channels * (c.bits_out / 8);
    const std::vector<std::uint8_t> bytes = export_test::read_bytes(out);
    // This has to stop the test on failure, because the header checks below index into the bytes
    // without looking at the length.
    ASSERT_EQ(bytes.size(), 44 + data + (data % 2));
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(bytes, 4), 36 + data + (data % 2));
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1u); // plain PCM, also for 24 bits and many channels
    EXPECT_EQ(le16(bytes, 22), static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(le32(bytes, 24), static_cast<std::uint32_t>(c.rate));
    // Bytes per frame: six channels at 16 bits give 12, stereo at 24 bits gives 6.
    EXPECT_EQ(le16(bytes, 32), static_cast<std::uint32_t>(c.channels * c.bits_out / 8));
    EXPECT_EQ(le16(bytes, 34), static_cast<std::uint32_t>(c.bits_out));
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    // The data chunk states its size without the pad byte, unlike the RIFF size checked above.
    EXPECT_EQ(le32(bytes, 40), data);

    const export_test::MediaInfo info = export_test::probe(out);
    EXPECT_EQ(info.codec, c.bits_out == 24 ? "pcm_s24le" : "pcm_s16le");
    const Decoded decoded = export_test::decode(out);
    EXPECT_EQ(decoded.rate, c.rate);
    ASSERT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.frames(), frames);
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_NEAR(export_test::tone_amplitude(decoded, ch, tone_frequency(ch)), kToneAmplitude,
                  0.01)
          << "channel " << ch;
      // Almost no level 110 Hz higher shows that the check before it found the tone itself and not
      // noise spread over the spectrum.
      EXPECT_LT(export_test::tone_amplitude(decoded, ch, tone_frequency(ch) + 110.0), 0.002);
    }
  }
}

TEST_F(WavExport, ClipStartsAtTheExactFrameAndKeepsTheSamples) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 6.0});
  const auto out = dir / "out.wav";
  ASSERT_TRUE(write_wav(source, out, 1.0, 3.5, progress).has_value());

  const Decoded in = export_test::decode(source);
  const Decoded clip = export_test::decode(out);
  ASSERT_EQ(clip.frames(), 110250u); // round(44100 x 2.5)
  EXPECT_EQ(export_test::read_bytes(out).size(), 44u + 441000u);
  // Second 1.0 is frame 44100, which begins at interleaved index 88200. The comparison is exact,
  // so a start that is one frame off or a changed sample value fails.
  for (std::size_t i = 0; i < clip.integers.size(); ++i)
    ASSERT_EQ(clip.integers[i], in.integers[44100 * 2 + i]) << "sample " << i;
}

TEST_F(WavExport, ClipEndBeyondTheSourceStopsWithTheSource) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 3.0});
  const auto out = dir / "out.wav";
  // Eight seconds are asked for and one is left. That is a success with a shorter file, 44100
  // frames, not an error.
  ASSERT_TRUE(write_wav(source, out, 2.0, 10.0, progress).has_value());
  EXPECT_EQ(export_test::decode(out).frames(), 44100u);
  EXPECT_LT(progress.progress(), 1.0f); // the job, not the writer, reaches 1
}

TEST_F(WavExport, FailuresCreateNoFile) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 2.0});
  const auto out = dir / "out.wav";

  // The source lasts 2.0 s, so a clip that starts there holds no frame at all.
  auto past_end = write_wav(source, out, 2.0, 4.0, progress);
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error(), ExportError::clip_empty());
  EXPECT_FALSE(std::filesystem::exists(out));

  auto missing = write_wav(dir / "missing.wav", out, 0.0, 1.0, progress);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ExportError::cannot_read_source(AudioError::FileNotFound));
  EXPECT_FALSE(std::filesystem::exists(out));

  export_test::write_bytes(dir / "text.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  auto garbage = write_wav(dir / "text.wav", out, 0.0, 1.0, progress);
  ASSERT_FALSE(garbage.has_value());
  // Only the kind is compared, so the test does not fix which decoder error the text bytes lead
  // to.
  EXPECT_EQ(garbage.error().kind(), ExportErrorKind::CannotReadSource);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(WavExport, CancelledBeforeAnySampleIsWritten) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 2.0});
  const auto out = dir / "out.wav";
  // Cancelling before the call makes the outcome independent of timing.
  progress.cancel();
  auto result = write_wav(source, out, 0.0, 2.0, progress);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExportError::cancelled());
  EXPECT_LE(export_test::read_bytes(out).size(), 44u); // at most the placeholder header
}

TEST_F(WavExport, ChannelCountChangeFailsAsUnsupported) {
  // Two MP3 streams back to back: stereo frames, then mono frames.
  const auto stereo = dir / "stereo.mp3";
  const auto mono = dir / "mono.mp3";
  // Without the Xing frame and the ID3 tag each file is a bare run of MP3 frames. The joined file
  // then has no header that describes the first half only.
  const std::vector<std::string> mp3 = {"-c:a", "libmp3lame",     "-b:a", "128k", "-write_xing",
                                        "0",    "-id3v2_version", "0",    "-f",   "mp3"};
  export_test::make_tone(stereo, {44100, 2, 2.0, mp3});
  export_test::make_tone(mono, {44100, 1, 2.0, mp3});
  std::vector<std::uint8_t> both = export_test::read_bytes(stereo);
  const std::vector<std::uint8_t> tail = export_test::read_bytes(mono);
  both.insert(both.end(), tail.begin(), tail.end());
  const auto source = dir / "mixed.mp3";
  export_test::write_bytes(source, both);

  // The capture has to exist before the export runs, or the warning would be missed.
  export_test::LogCapture log;
  // Each half lasts 2 s, so a clip up to 4.0 s has to read across the join.
  auto result = write_wav(source, dir / "out.wav", 0.0, 4.0, progress);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExportError::cannot_read_source(AudioError::UnsupportedFormat));
  EXPECT_TRUE(log.contains(Level::Warn, "tembro_audio::export::pcm",
                           "export: channel count changed mid-stream"));
}

TEST(ClipReader, HandsOutExactlyTheClipsFrames) {
  export_test::TempDir dir;
  const auto source = dir / "src.flac";
  export_test::make_tone(source, {44100, 2, 13.0, {"-c:a", "flac"}});
  // The clip starts far into the file and ends before it does, so both the seek and the stop are
  // exercised: 2.5 s x 44100 = 110250 frames.
  auto reader = ClipReader::open(source, 10.0, 12.5);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->channels(), 2u);
  EXPECT_EQ(reader->sample_rate(), 44100u);
  EXPECT_EQ(reader->bits_per_sample(), 16u);
  EXPECT_EQ(reader->total_frames(), 110250u);
  std::vector<float> block;
  std::uint64_t frames = 0;
  for (;;) {
    auto step = reader->next_block(block);
    ASSERT_TRUE(step.has_value());
    if (*step == ClipReader::Step::End) break;
    // A block that is not the end must carry whole frames. An empty one would add nothing to the
    // count and could keep this loop going for ever.
    ASSERT_FALSE(block.empty());
    ASSERT_EQ(block.size() % 2, 0u);
    frames += block.size() / 2;
  }
  EXPECT_EQ(frames, 110250u);
  EXPECT_EQ(reader->remaining_frames(), 0u);
  EXPECT_EQ(reader->fraction_done(), 1.0f);
}

} // namespace
} // namespace tembro_audio::export_::pcm
