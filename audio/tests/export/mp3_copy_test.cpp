#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/mp3_copy.hpp>

#include "export_media.hpp"

#include <gtest/gtest.h>

#include <base/testing/mutate.hpp>

#include <cstring>
#include <random>

namespace tembro_audio::export_::mp3_copy {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 128 kbit/s, 44.1 kHz MPEG-1 Layer III without padding: 417-byte frames of 1,152 samples.
constexpr std::size_t kFrameLength = 417;
constexpr double kFrameSeconds = 1152.0 / 44100.0;

// A frame whose payload carries its number, so that the output tells which were copied.
Bytes frame(std::uint32_t number, bool mono = false) {
  Bytes f(kFrameLength, 0);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = 0x90;
  f[3] = mono ? 0xC0 : 0x00;
  f[8] = static_cast<std::uint8_t>(number >> 16);
  f[9] = static_cast<std::uint8_t>(number >> 8);
  f[10] = static_cast<std::uint8_t>(number);
  return f;
}

// An MPEG-2 frame at 22,050 Hz, 64 kbit/s: another stream's frame.
Bytes mpeg2_frame() {
  Bytes f(576 / 8 * 64000 / 22050, 0);
  f[0] = 0xFF;
  f[1] = 0xF3;
  f[2] = 0x80;
  return f;
}

Bytes frames(std::uint32_t first, std::uint32_t last) { // inclusive
  Bytes out;
  for (std::uint32_t n = first; n <= last; ++n) {
    const Bytes f = frame(n);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

Bytes id3v2(std::size_t body, bool footer) {
  Bytes tag = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0)};
  for (int shift : {21, 14, 7, 0})
    tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
  tag.insert(tag.end(), body, 0x55);
  if (footer) {
    const Bytes tail = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0};
    tag.insert(tag.end(), tail.begin(), tail.end());
  }
  return tag;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

class Mp3Copy : public ::testing::Test {
 protected:
  // The output without the information frame the copy puts first (after `tags` bytes of
  // leading tags); its contents are checked in mp3_gapless_test.cpp.
  ExportResult<Bytes> copy(const Bytes& source, double start, double end, std::size_t tags = 0) {
    export_test::write_bytes(dir / "in.mp3", source);
    std::filesystem::remove(dir / "out.mp3");
    auto result = copy_frames(dir / "in.mp3", dir / "out.mp3", start, end, progress);
    if (!result) return tl::unexpected(result.error());
    Bytes out = export_test::read_bytes(dir / "out.mp3");
    // The stream's own layout (MPEG-1, 44.1 kHz): the length follows from the bit rate.
    static constexpr std::size_t kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    EXPECT_GE(out.size(), tags + 40);
    if (out.size() < tags + 40) return out;
    const bool mono = (out[tags + 3] >> 6) == 3;
    const std::size_t at = tags + (mono ? 21 : 36);
    EXPECT_TRUE(std::memcmp(out.data() + at, "Info", 4) == 0 ||
                std::memcmp(out.data() + at, "Xing", 4) == 0);
    const std::size_t length = 144 * kRates[out[tags + 2] >> 4] * 1000 / 44100;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(tags),
              out.begin() + static_cast<std::ptrdiff_t>(tags + length));
    return out;
  }

  export_test::TempDir dir;
  ExportProgress progress;
};

TEST_F(Mp3Copy, CopiesTheFramesOverlappingTheClip) {
  // Frame 382 spans 9.978 s to 10.005 s, frame 765 spans 19.983 s to 20.010 s; the two
  // frames before the first are the decoder's pre-roll (these frames borrow no
  // reservoir bytes).
  auto out = copy(frames(0, 999), 10.0, 20.0);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, frames(380, 765));
  EXPECT_EQ(out->size(), 386 * kFrameLength);
}

TEST_F(Mp3Copy, ClipEdgesOnFrameBoundaries) {
  // Times as the scan adds them up, so that "exactly at a boundary" is exact.
  double at10 = 0, at20 = 0, t = 0;
  for (int n = 1; n <= 20; ++n) {
    t += kFrameSeconds;
    if (n == 10) at10 = t;
    if (n == 20) at20 = t;
  }
  // Frame 9 ends where the clip starts and frame 20 starts where it ends: neither is in,
  // but for the pre-roll of two frames before the first.
  auto out = copy(frames(0, 40), at10, at20);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, frames(8, 19));
}

TEST_F(Mp3Copy, LeavesOutVbrInformationFrames) {
  const struct {
    const char* marker;
    std::size_t offset;
    bool mono;
  } cases[] = {{"Xing", 36, false}, {"Info", 36, false}, {"VBRI", 36, false}, {"Xing", 21, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    Bytes info = frame(999, c.mono);
    std::memcpy(info.data() + c.offset, c.marker, 4);
    // The information frame takes no time: frame 0 still starts at 0.
    auto out = copy(info + frames(0, 99), 0.0, 10 * kFrameSeconds - 1e-6);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, frames(0, 9));
  }
}

TEST_F(Mp3Copy, KeepsLeadingTagsAndDropsTrailingOnes) {
  const Bytes tags = id3v2(100, false) + id3v2(37, true);
  const Bytes audio = frames(0, 49);
  const Bytes trailers[] = {
      text("TAG") + Bytes(125, 'x'),
      text("APETAGEX") + Bytes(24, 0) + frame(77),
      text("LYRICSBEGIN") + text("la la") + frame(78),
  };
  for (const Bytes& trailer : trailers) {
    auto out = copy(tags + audio + trailer, 0.0, 100.0, tags.size());
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, tags + audio);
  }
}

TEST_F(Mp3Copy, SkipsFramesOfAnotherStreamAndACutLastFrame) {
  Bytes cut = frame(50);
  cut.resize(200);
  auto out = copy(frames(0, 24) + mpeg2_frame() + frames(25, 49) + cut, 0.0, 100.0);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, frames(0, 49));
}

TEST_F(Mp3Copy, OneFalseSyncInLeadingJunkDoesNotFixTheStream) {
  const Bytes junk = Bytes(100, 0x20) + mpeg2_frame() + Bytes(50, 0x20);
  auto out = copy(junk + frames(0, 49), 0.0, 100.0);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, frames(0, 49));
}

TEST_F(Mp3Copy, JunkAfterTheWantedFramesEndsTheCopy) {
  auto out = copy(frames(0, 49) + Bytes(1048576 + 4096, 0x20), 0.0, 100.0);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, frames(0, 49));
}

TEST_F(Mp3Copy, Failures) {
  const struct {
    const char* name;
    Bytes source;
    double start;
    double end;
    ExportError error;
  } cases[] = {
      {"text with an mp3 name", text("just some words, no audio at all\n"), 0.0, 10.0,
       ExportError::cannot_read_source(AudioError::CorruptFile)},
      {"clip after the last frame", frames(0, 99), 100.0, 110.0, ExportError::clip_empty()},
      {"more than 1 MiB before any frame", Bytes(1048577, 0x20) + frames(0, 9), 0.0, 10.0,
       ExportError::cannot_read_source(AudioError::CorruptFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = copy(c.source, c.start, c.end);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.error);
  }
  auto missing = copy_frames(dir / "missing.mp3", dir / "out.mp3", 0.0, 1.0, progress);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ExportError::cannot_read_source(AudioError::FileNotFound));

  std::filesystem::create_directory(dir / "folder.mp3");
  export_test::LogCapture log;
  auto folder = copy_frames(dir / "folder.mp3", dir / "out.mp3", 0.0, 1.0, progress);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), ExportError::cannot_read_source(AudioError::CannotReadFile));
  EXPECT_EQ(log.count_starting("export: mp3 read failed: "), 1u);
}

TEST_F(Mp3Copy, CancelStopsBeforeTheFirstFrame) {
  progress.cancel();
  auto out = copy(frames(0, 999), 10.0, 20.0);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), ExportError::cancelled());
}

// Damaged files of every kind end in a result, never in a crash or a read out of
// bounds (the sanitizers watch), the reservoir, carrier and tag code included.
TEST_F(Mp3Copy, DamagedFilesGiveAResult) {
  const auto source = dir / "song.mp3";
  export_test::make_tone(source, {22050, 1, 3.0, {"-c:a", "libmp3lame", "-q:a", "6"}});
  const Bytes original = export_test::read_bytes(source);
  std::mt19937 random(27);
  base::testing::MutationShape options;
  options.head = 2048;
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = original;
    base::testing::mutate(damaged, random, options);
    export_test::write_bytes(dir / "in.mp3", damaged);
    std::filesystem::remove(dir / "out.mp3");
    ExportProgress fresh;
    const auto result =
        copy_frames(dir / "in.mp3", dir / "out.mp3", 0.5 + round % 5 * 0.3, 2.5, fresh);
    // A success leaves a file with frames in it; a failure says why (the job removes the
    // temporary file).
    if (result) {
      ASSERT_TRUE(std::filesystem::exists(dir / "out.mp3")) << "round " << round;
      EXPECT_GT(std::filesystem::file_size(dir / "out.mp3"), 0u) << "round " << round;
    } else {
      EXPECT_FALSE(result.error().text().empty()) << "round " << round;
    }
  }
}

TEST_F(Mp3Copy, RealFileStaysPlayable) {
  const auto source = dir / "song.mp3";
  export_test::make_tone(source, {44100, 2, 6.0, {"-c:a", "libmp3lame", "-b:a", "192k"}});
  ASSERT_EQ(export_test::read_bytes(source)[0], 'I'); // ffmpeg wrote an ID3v2 tag
  const auto out = dir / "clip.mp3";
  ASSERT_TRUE(copy_frames(source, out, 1.0, 3.0, progress).has_value());

  const Bytes bytes = export_test::read_bytes(out);
  EXPECT_EQ(std::memcmp(bytes.data(), "ID3", 3), 0);
  const export_test::MediaInfo info = export_test::probe(out);
  EXPECT_EQ(info.codec, "mp3");
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.channels, 2);
  const export_test::Decoded decoded = export_test::decode(out);
  // Edges fall on frames: at most one frame more on each side.
  EXPECT_GE(decoded.seconds(), 2.0 - kFrameSeconds);
  EXPECT_LE(decoded.seconds(), 2.0 + 2 * kFrameSeconds);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_NEAR(export_test::tone_amplitude(decoded, ch, export_test::tone_frequency(ch)),
                export_test::kToneAmplitude, 0.01);
  }
}

} // namespace
} // namespace tembro_audio::export_::mp3_copy
