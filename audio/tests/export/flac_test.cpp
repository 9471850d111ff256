/*
 * Exports clips with write_flac and checks them from two sides: the raw header bytes, and the
 * packets and samples read back from the file. read_streaminfo takes the header apart by hand and
 * md5_of recomputes the signature from decoded samples, so the stored signature is checked against
 * the audio itself. The tests synthesise their sources in the fixture's temporary folder, export a
 * range given in seconds and compare at the matching sample offset. The later tests cover damage,
 * cancelling and failures, where the returned error is checked together with the log or the
 * absence of an output file.
 */
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export_media.hpp"

extern "C" {
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace tembro_audio::export_::pcm {
namespace {

using export_test::Decoded;

// Values are ready to compare: channels and bits already have the one added that the header leaves
// out.
struct StreamInfo {
  bool only_block;
  std::uint32_t min_block;
  std::uint32_t max_block;
  std::uint32_t rate;
  std::uint32_t channels;
  std::uint32_t bits;
  std::uint64_t total_samples;
  std::array<std::uint8_t, 16> md5;
  bool frames_follow; // a frame sync right after STREAMINFO
};

// The offsets are fixed because STREAMINFO comes first: 4 bytes of marker, 4 of block header and
// 34 of body, so the body is bytes 8 to 41 and whatever follows starts at 42. The size check asks
// for 44 because bytes 42 and 43 are looked at as well.
StreamInfo read_streaminfo(const std::vector<std::uint8_t>& b) {
  StreamInfo s{};
  EXPECT_GE(b.size(), 44u);
  EXPECT_EQ(std::memcmp(b.data(), "fLaC", 4), 0);
  EXPECT_EQ(b[4] & 0x7F, 0); // STREAMINFO
  EXPECT_EQ((b[5] << 16) | (b[6] << 8) | b[7], 34);
  // The top bit of a block header marks the last metadata block; the low seven bits are its type.
  s.only_block = (b[4] & 0x80) != 0;
  s.min_block = (b[8] << 8) | b[9];
  s.max_block = (b[10] << 8) | b[11];
  std::uint64_t packed = 0;
  // Four fields share these eight bytes without byte alignment: 20 bits of rate, 3 of channels
  // less one, 5 of bits less one and 36 of sample count. Read big-endian into one word they come
  // out by shifting; a stored width of 15 means 16 bits.
  for (int i = 18; i < 26; ++i)
    packed = (packed << 8) | b[i];
  s.rate = static_cast<std::uint32_t>(packed >> 44);
  s.channels = static_cast<std::uint32_t>((packed >> 41) & 7) + 1;
  s.bits = static_cast<std::uint32_t>((packed >> 36) & 31) + 1;
  s.total_samples = packed & ((std::uint64_t{1} << 36) - 1);
  std::memcpy(s.md5.data(), b.data() + 26, 16);
  // The mask drops the lowest bit, which tells fixed from variable block size, so both 0xF8 and
  // 0xF9 count as a frame start.
  s.frames_follow = b[42] == 0xFF && (b[43] & 0xFE) == 0xF8;
  return s;
}

// FLAC's signature: MD5 of the samples as little-endian integers of the stream's width.
std::array<std::uint8_t, 16> md5_of(const std::vector<std::int32_t>& samples, int bytes) {
  std::vector<std::uint8_t> raw;
  raw.reserve(samples.size() * bytes);
  for (const std::int32_t v : samples) {
    // Low byte first: with two bytes, -2 becomes FE FF. Bits above the given width are dropped, so
    // a sample must sit in the low end of its integer.
    for (int i = 0; i < bytes; ++i)
      raw.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::array<std::uint8_t, 16> digest{};
  av_md5_sum(digest.data(), raw.data(), static_cast<int>(raw.size()));
  return digest;
}

// GoogleTest builds a new fixture for each test, so a progress cancelled in one test does not stop
// the next.
class FlacExport : public ::testing::Test {
 protected:
  export_test::TempDir dir;
  ExportProgress progress;
};

TEST_F(FlacExport, TenSecondsOfStereoMakeFixedBlocksAndOnlyStreaminfo) {
  const auto source = dir / "src.flac";
  // The source's tags must not reach the export.
  export_test::make_tone(
      source, {44100,
               2,
               12.0,
               {"-c:a", "flac", "-metadata", "title=Hello", "-metadata", "artist=Someone"}});
  const auto out = dir / "out.flac";
  ASSERT_TRUE(write_flac(source, out, 1.0, 11.0, progress).has_value());
  // The writer on its own ends at 0.95; a whole job ends at 1.0, as job_test.cpp checks.
  EXPECT_FLOAT_EQ(progress.progress(), 0.95f);

  const std::vector<std::uint8_t> bytes = export_test::read_bytes(out);
  const StreamInfo info = read_streaminfo(bytes);
  // These two together rule out a tag block: STREAMINFO is marked as the last block, and audio
  // starts right behind it.
  EXPECT_TRUE(info.only_block);
  EXPECT_TRUE(info.frames_follow);
  // The format leaves the short last block out of the minimum, so both limits are 4096 although
  // the stream ends with 2,728 samples.
  EXPECT_EQ(info.min_block, 4096u);
  EXPECT_EQ(info.max_block, 4096u);
  EXPECT_EQ(info.rate, 44100u);
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.bits, 16u);
  EXPECT_EQ(info.total_samples, 441000u);

  const std::vector<export_test::PacketInfo> frames = export_test::packets(out);
  ASSERT_EQ(frames.size(), 108u); // 107 x 4,096 + 2,728
  for (std::size_t i = 0; i + 1 < frames.size(); ++i)
    ASSERT_EQ(frames[i].duration, 4096);
  EXPECT_EQ(frames.back().duration, 2728);

  // The decoded export is exactly the quantised clip, and the signature says so too.
  const Decoded in = export_test::decode(source);
  const Decoded clip = export_test::decode(out);
  ASSERT_EQ(clip.frames(), 441000u);
  // The integers are interleaved, so the clip's start at one second is 44100 x 2 values into the
  // source.
  for (std::size_t i = 0; i < clip.integers.size(); ++i)
    ASSERT_EQ(clip.integers[i], in.integers[44100 * 2 + i]) << "sample " << i;
  EXPECT_EQ(info.md5, md5_of(clip.integers, 2));
  // Equality with the source would also hold for two silent decodes; finding the second channel's
  // tone shows that real audio was compared.
  EXPECT_NEAR(export_test::tone_amplitude(clip, 1, export_test::tone_frequency(1)),
              export_test::kToneAmplitude, 0.01);
}

TEST_F(FlacExport, TwentyFourBitSourceGivesTwentyFourBitStream) {
  const auto source = dir / "src.flac";
  export_test::make_tone(source, {48000, 1, 3.0, {"-c:a", "flac", "-sample_fmt", "s32"}});
  // Guards the setup: if the source were not 24 bits wide, the rest would pass or fail for the
  // wrong reason.
  ASSERT_EQ(export_test::probe(source).bits, 24);
  const auto out = dir / "out.flac";
  ASSERT_TRUE(write_flac(source, out, 0.5, 2.5, progress).has_value());

  const StreamInfo info = read_streaminfo(export_test::read_bytes(out));
  EXPECT_EQ(info.bits, 24u);
  EXPECT_EQ(info.total_samples, 96000u);
  const Decoded in = export_test::decode(source);
  const Decoded clip = export_test::decode(out);
  ASSERT_EQ(clip.frames(), 96000u);
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < clip.integers.size(); ++i) {
    // FFmpeg hands 24-bit FLAC samples over in the top bits of 32.
    values.push_back(clip.integers[i] >> 8);
    // Mono, so half a second at 48000 is 24000 values, with no channel factor.
    ASSERT_EQ(clip.integers[i], in.integers[24000 + i]) << "sample " << i;
  }
  // The shifted values go in, three bytes each; the unshifted ones would put the padding byte into
  // the sum and lose the top one.
  EXPECT_EQ(info.md5, md5_of(values, 3));
}

// libFLAC reads FLAC sources itself; where it stops at damage, the general decoder reads
// the file again and gets past it as it did before.
TEST_F(FlacExport, DamagedFlacSourceIsReadByTheGeneralDecoder) {
  const auto source = dir / "src.flac";
  export_test::make_tone(source, {44100, 2, 4.0, {"-c:a", "flac"}});
  std::vector<std::uint8_t> bytes = export_test::read_bytes(source);
  // The middle of the file is far behind the header, so the source still opens as FLAC and the
  // damage is met while reading audio.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
    bytes[i] = 0x5A;
  export_test::write_bytes(source, bytes);
  export_test::LogCapture log;
  const auto out = dir / "out.flac";
  auto result = write_flac(source, out, 0.0, 4.0, progress);
  ASSERT_TRUE(result.has_value()) << result.error();
  // Shows that the second reading took place; the frame count alone could not tell.
  EXPECT_EQ(log.count_starting("export: flac source read again through the general decoder"), 1u);
  const Decoded clip = export_test::decode(out);
  // Some audio around the damage may be lost, so more than three of the four seconds is enough.
  EXPECT_GT(clip.frames(), 3u * 44100);
}

TEST_F(FlacExport, CancelWritesNoFile) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 2.0});
  const auto out = dir / "out.flac";
  // Set before the call, so the result does not depend on timing.
  progress.cancel();
  auto result = write_flac(source, out, 0.0, 2.0, progress);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExportError::cancelled());
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(FlacExport, ReadFailureIsReportedAsItself) {
  // Without the Xing frame and the ID3 tag the files are bare MP3 frames, and joined they read as
  // one stream that turns from stereo to mono after about a second. The clip of 0 to 2 seconds
  // runs across that point.
  const std::vector<std::string> mp3 = {"-c:a",           "libmp3lame", "-write_xing", "0",
                                        "-id3v2_version", "0",          "-f",          "mp3"};
  export_test::make_tone(dir / "a.mp3", {44100, 2, 1.0, mp3});
  export_test::make_tone(dir / "b.mp3", {44100, 1, 1.0, mp3});
  std::vector<std::uint8_t> both = export_test::read_bytes(dir / "a.mp3");
  const std::vector<std::uint8_t> tail = export_test::read_bytes(dir / "b.mp3");
  both.insert(both.end(), tail.begin(), tail.end());
  export_test::write_bytes(dir / "mixed.mp3", both);

  export_test::LogCapture log;
  auto result = write_flac(dir / "mixed.mp3", dir / "out.flac", 0.0, 2.0, progress);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExportError::cannot_read_source(AudioError::UnsupportedFormat));
  // A fault on the reading side must not be logged as an encoder failure.
  EXPECT_EQ(log.count_starting("export: flac encode failed"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.flac"));
}

TEST_F(FlacExport, MoreChannelsThanFlacAllowsFailsInTheEncoder) {
  const auto source = dir / "ten.wav";
  // FLAC stops at eight channels. The WAV source itself is readable, so the failure has to come
  // from the encoder and is logged with its reason.
  export_test::make_tone(source, {8000, 10, 1.0});
  export_test::LogCapture log;
  auto result = write_flac(source, dir / "out.flac", 0.0, 1.0, progress);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExportError::encoder_failed());
  EXPECT_EQ(log.count_starting("export: flac encode failed: "), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.flac"));
}

} // namespace
} // namespace tembro_audio::export_::pcm
