/*
 * Runs the two ways of writing a clip, encode() and copy_aac(), on short tones made for each test,
 * and reads the result back with the probe, packet and decode helpers. Each source channel carries
 * a tone of its own, so the amplitude found at a given frequency tells which channel reached which
 * side, and at what level. Two plain tests pin the sample rate table and the mapping of FFmpeg
 * error codes to export errors. The two fixtures give each test a fresh folder and progress
 * object; within a test that progress is shared by the calls, so a cancel has to come last.
 */
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/encode.hpp>

#include "export_media.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <cerrno>
#include <cstring>

namespace tembro_audio::export_::encoding {
namespace {

using export_test::Decoded;
using export_test::kToneAmplitude;
using export_test::tone_frequency;
using tembro_core::logging::Level;

// FFmpeg has one demuxer for the whole MP4 family and names it by this full list, so the probed
// format is compared with the list and not with a single entry.
constexpr const char* kMpeg4Demuxer = "mov,mp4,m4a,3gp,3g2,mj2";
// The stereo downmix of a 5.1 source divides every side by 1 + 2 x sqrt(1/2).
constexpr double kSurroundDivisor = 1.7071068 + 0.70710677;

// A rate the container's column accepts is kept, and others move to 44,100 or 48,000 Hz. 32,000 Hz
// stays for MP3 but becomes 44,100 for both AAC containers; 22,050 goes up to 44,100; 44,101 is
// just above that step and so becomes 48,000.
TEST(TargetRate, ByContainer) {
  const struct {
    std::uint32_t source;
    std::uint32_t mp3;
    std::uint32_t aac;
  } cases[] = {{32000, 32000, 44100}, {44100, 44100, 44100}, {48000, 48000, 48000},
               {8000, 44100, 44100},  {22050, 44100, 44100}, {44101, 48000, 48000},
               {96000, 48000, 48000}, {192000, 48000, 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(target_rate(c.source, Container::Mp3), c.mp3);
    EXPECT_EQ(target_rate(c.source, Container::Mpeg4), c.aac);
    EXPECT_EQ(target_rate(c.source, Container::Adts), c.aac);
  }
}

// The error code decides the kind, not the name of the call: EACCES, ENOSPC and ENOENT blame the
// destination, EINVAL the encoder. Zero stands for a call that returned no object, which has no
// FFmpeg error to describe and is logged as such.
TEST(Fail, FileSystemErrorsMeanTheDestination) {
  export_test::LogCapture log;
  EXPECT_EQ(fail("avio_open", AVERROR(EACCES)), ExportError::cannot_write_destination());
  EXPECT_EQ(fail("avio_open", AVERROR(ENOSPC)), ExportError::cannot_write_destination());
  EXPECT_EQ(fail("avio_open", AVERROR(ENOENT)), ExportError::cannot_write_destination());
  EXPECT_EQ(fail("avcodec_open2", AVERROR(EINVAL)), ExportError::encoder_failed());
  EXPECT_EQ(fail("avformat_new_stream", 0), ExportError::encoder_failed());
  // The prefix ends at the parenthesis, so the count covers the three avio_open failures whatever
  // error text follows.
  EXPECT_EQ(log.count_starting("export: avio_open failed ("), 3u);
  EXPECT_TRUE(log.contains(Level::Error, "tembro_audio::export::encode",
                           "export: avformat_new_stream failed (0, no object)"));
}

class Encoding : public ::testing::Test {
 protected:
  export_test::TempDir dir;
  ExportProgress progress;
};

// One conversion: the recipe of the source, the container asked for, and the rate and levels the
// decoded result must show.
struct EncodeCase {
  const char* name;
  export_test::ToneRecipe source;
  const char* extension;
  Container container;
  int rate_out;
  // Expected amplitude of each source channel's tone in the left and right output.
  double left;
  double right;
};

TEST_F(Encoding, DecodesBackAtTheEncodersRateInStereo) {
  // A mono source has only the first tone, and both output sides must carry it at full amplitude,
  // not halved.
  const double mono_both = kToneAmplitude;
  const EncodeCase cases[] = {
      {"22,050 Hz mono FLAC to MP3",
       {22050, 1, 4.0, {"-c:a", "flac"}},
       "flac",
       Container::Mp3,
       44100,
       mono_both,
       mono_both},
      {"96 kHz WAV to MP3",
       {96000, 2, 4.0},
       "wav",
       Container::Mp3,
       48000,
       kToneAmplitude,
       kToneAmplitude},
      {"32 kHz WAV to MP3",
       {32000, 2, 4.0},
       "wav",
       Container::Mp3,
       32000,
       kToneAmplitude,
       kToneAmplitude},
      {"32 kHz WAV to AAC",
       {32000, 2, 4.0},
       "wav",
       Container::Mpeg4,
       44100,
       kToneAmplitude,
       kToneAmplitude},
      {"44.1 kHz WAV to AAC",
       {44100, 2, 4.0},
       "wav",
       Container::Mpeg4,
       44100,
       kToneAmplitude,
       kToneAmplitude},
      {"Vorbis to MP3",
       {44100, 2, 4.0, {"-c:a", "libvorbis", "-q:a", "6"}},
       "ogg",
       Container::Mp3,
       44100,
       kToneAmplitude,
       kToneAmplitude},
      {"5.1 WAV to AAC",
       {48000, 6, 4.0},
       "wav",
       Container::Mpeg4,
       48000,
       kToneAmplitude / kSurroundDivisor,
       kToneAmplitude / kSurroundDivisor},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir / (std::string(c.name) + "." + c.extension);
    export_test::make_tone(source, c.source);
    // The neutral extension gives no hint of the format, so the container argument alone has to
    // decide what is written.
    const auto out = dir / (std::string(c.name) + ".part");
    const double start = 0.5;
    const double end = 3.0;
    ASSERT_TRUE(encode(source, out, start, end, c.container, progress).has_value());
    // Even after success the progress stays at or below 0.98: encode() does not report the whole
    // job as done.
    EXPECT_LE(progress.progress(), 0.98f);
    EXPECT_GE(progress.progress(), 0.9f);

    const export_test::MediaInfo info = export_test::probe(out);
    const bool mp3 = c.container == Container::Mp3;
    EXPECT_EQ(info.format, mp3 ? "mp3" : kMpeg4Demuxer);
    EXPECT_EQ(info.codec, mp3 ? "mp3" : "aac");
    EXPECT_EQ(info.rate, c.rate_out);
    EXPECT_EQ(info.channels, 2);
    const std::vector<std::uint8_t> bytes = export_test::read_bytes(out);
    if (mp3) {
      EXPECT_NE(std::memcmp(bytes.data(), "ID3", 3), 0) << "an ID3v2 tag was written";
    } else {
      // An MPEG-4 file opens with a four-byte box size, so the box type and the major brand start
      // at offset 4.
      EXPECT_EQ(std::memcmp(bytes.data() + 4, "ftypM4A ", 8), 0);
    }

    const Decoded decoded = export_test::decode(out);
    EXPECT_EQ(decoded.rate, c.rate_out);
    ASSERT_EQ(decoded.channels, 2);
    // Length may be off by one codec frame: 1,152 samples for MP3, about 26 ms at 44,100 Hz, or
    // 1,024 for AAC, about 21 ms at 48,000 Hz.
    const double frame = (mp3 ? 1152.0 : 1024.0) / c.rate_out;
    EXPECT_NEAR(decoded.seconds(), end - start, frame);
    const double left = c.source.channels == 1 ? mono_both : c.left;
    EXPECT_NEAR(export_test::tone_amplitude(decoded, 0, tone_frequency(0)), left, 0.1 * left);
    // With a mono source the right side is searched for the first tone, as there is no second one.
    // Otherwise it must carry the second tone, and the left side must hold next to nothing of it,
    // which shows that the channels are neither swapped nor mixed.
    if (c.source.channels == 1) {
      EXPECT_NEAR(export_test::tone_amplitude(decoded, 1, tone_frequency(0)), c.right,
                  0.1 * c.right);
    } else {
      EXPECT_NEAR(export_test::tone_amplitude(decoded, 1, tone_frequency(1)), c.right,
                  0.1 * c.right);
      EXPECT_LT(export_test::tone_amplitude(decoded, 0, tone_frequency(1)), 0.005);
    }
  }
}

// A clip out of the middle of a VBR MP3 starts at full level: the seek under the clip
// decodes from frames before its start, whose reservoir the first frames read.
TEST_F(Encoding, ClipFromAVbrMp3StartsAtFullLevel) {
  const auto source = dir / "vbr.mp3";
  export_test::make_tone(source, {44100, 2, 12.0, {"-c:a", "libmp3lame", "-q:a", "2"}});
  for (const double start : {2.5, 9.5}) {
    SCOPED_TRACE(start);
    const auto out = dir / ("clip-" + std::to_string(start) + ".m4r");
    ASSERT_TRUE(encode(source, out, start, start + 1.5, Container::Mpeg4, progress).has_value());
    const export_test::Decoded d = export_test::decode(out);
    // The loop below reads up to frame 5 x 882 + 881 = 5,291, so a shorter result has to stop the
    // test here.
    ASSERT_GE(d.frames(), 6u * 882);
    // AAC decoders start with the encoder's 1,024 priming samples already dropped; the
    // first windows of 20 ms carry the tone at its level.
    const double w = 2.0 * std::numbers::pi * export_test::tone_frequency(0) / d.rate;
    // A window is 882 frames, 20 ms at 44,100 Hz. Window 0 is left out, so the check covers 20 to
    // 120 ms of the clip.
    for (std::size_t window = 1; window < 6; ++window) {
      // Correlates the window with a cosine and a sine at the tone's frequency. Their hypotenuse
      // does not depend on the phase at which the window starts, and the factor 2 / 882 turns the
      // sum back into an amplitude.
      double re = 0, im = 0;
      for (std::size_t i = 0; i < 882; ++i) {
        const double x = d.samples[(window * 882 + i) * static_cast<std::size_t>(d.channels)];
        re += x * std::cos(w * static_cast<double>(i));
        im -= x * std::sin(w * static_cast<double>(i));
      }
      EXPECT_NEAR(2.0 * std::hypot(re, im) / 882, kToneAmplitude, 0.01) << "window " << window;
    }
  }
}

TEST_F(Encoding, Failures) {
  const auto source = dir / "src.wav";
  export_test::make_tone(source, {44100, 2, 2.0});
  const auto out = dir / "out.part";

  // The source lasts 2 s, so a clip from 2.5 s holds no audio; that is reported as an empty clip
  // and not as a read failure.
  auto past_end = encode(source, out, 2.5, 4.0, Container::Mp3, progress);
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error(), ExportError::clip_empty());

  auto missing = encode(dir / "missing.wav", out, 0.0, 1.0, Container::Mpeg4, progress);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ExportError::cannot_read_source(AudioError::FileNotFound));

  // A missing folder and a missing source are both "not found" to the file system, yet this one
  // must be blamed on the destination.
  auto unwritable =
      encode(source, dir / "no-folder" / "out.part", 0.0, 1.0, Container::Mp3, progress);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error(), ExportError::cannot_write_destination());

  // Last on purpose: a cancel made before the call is enough to end it, and the calls above use
  // the same progress object.
  progress.cancel();
  auto cancelled = encode(source, out, 0.0, 2.0, Container::Mpeg4, progress);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), ExportError::cancelled());
}

// Tells a true packet copy from a re-encoded clip, which would probe and sound much the same.
class AacCopy : public ::testing::Test {
 protected:
  // Packet sizes of `copy` must be a run of those of `source`: nothing was re-encoded.
  // ADTS packets carry their 7-byte header, MPEG-4 packets none, so sizes may differ by
  // one constant.
  static bool copied_packets(const std::filesystem::path& source,
                             const std::filesystem::path& copy) {
    const auto in = export_test::packets(source);
    const auto out = export_test::packets(copy);
    // Refuses an empty or very short result, which could match some run by chance. A 3 s clip at
    // 44,100 Hz has about 129 packets.
    if (out.size() < 10) return false;
    for (std::size_t at = 0; at + out.size() <= in.size(); ++at) {
      // The first pair sets the difference that all later pairs must repeat: a 400-byte ADTS
      // packet becomes 393 bytes in MPEG-4, so delta is -7. Any value but 0, 7 or -7 rules out
      // this starting point.
      const int delta = out[0].size - in[at].size;
      if (delta != 0 && delta != 7 && delta != -7) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < out.size(); ++i) {
        same = out[i].size - in[at + i].size == delta;
      }
      if (same) return true;
    }
    return false;
  }

  export_test::TempDir dir;
  ExportProgress progress;
};

TEST_F(AacCopy, CopiesPacketsIntoTheContainer) {
  const std::vector<std::string> aac = {"-c:a", "aac", "-b:a", "160k"};
  const auto m4a = dir / "song.m4a";
  const auto adts = dir / "song.aac";
  export_test::make_tone(m4a, {44100, 2, 8.0, aac});
  export_test::make_tone(adts, {44100, 2, 8.0, {"-c:a", "aac", "-b:a", "160k", "-f", "adts"}});
  const struct {
    const char* name;
    std::filesystem::path source;
    Container container;
    const char* format;
  } cases[] = {
      {"m4a to MPEG-4", m4a, Container::Mpeg4, kMpeg4Demuxer},
      {"m4a to ADTS", m4a, Container::Adts, "aac"},
      {"ADTS to ADTS", adts, Container::Adts, "aac"},
      {"ADTS to MPEG-4", adts, Container::Mpeg4, kMpeg4Demuxer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / (std::string(c.name) + ".part");
    export_test::LogCapture log;
    ASSERT_TRUE(copy_aac(c.source, out, 2.0, 5.0, c.container, progress).has_value());
    // copy_aac() can also succeed by encoding, so success alone proves no copy; the log and the
    // packet sizes do.
    EXPECT_EQ(log.count_starting("export: aac passthrough refused"), 0u);
    const export_test::MediaInfo info = export_test::probe(out);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.codec, "aac");
    EXPECT_TRUE(copied_packets(c.source, out));
    const std::vector<std::uint8_t> bytes = export_test::read_bytes(out);
    if (c.container == Container::Adts) {
      EXPECT_EQ(bytes[0], 0xFF);
      // The mask keeps the last four sync bits and the two layer bits, which are zero in ADTS, and
      // ignores the MPEG version and checksum bits: 0xF1 and 0xF9 both pass, while an MP3's 0xFB
      // gives 0xF2.
      EXPECT_EQ(bytes[1] & 0xF6, 0xF0); // an ADTS sync word
    }
    const Decoded decoded = export_test::decode(out);
    EXPECT_EQ(decoded.rate, 44100);
    // A copy can only cut between packets, so each end may be off by one packet of 1,024 samples,
    // about 23 ms.
    EXPECT_NEAR(decoded.seconds(), 3.0, 2 * 1024.0 / 44100);
    EXPECT_NEAR(export_test::tone_amplitude(decoded, 1, tone_frequency(1)), kToneAmplitude, 0.01);
  }
}

// ALAC shares the .m4a extension but has no AAC packets to copy, so the clip is encoded. That is
// the expected path for such a source, hence no refusal in the log.
TEST_F(AacCopy, AlacIsReEncodedWithoutANotice) {
  const auto source = dir / "lossless.m4a";
  export_test::make_tone(source, {48000, 2, 4.0, {"-c:a", "alac"}});
  const auto out = dir / "out.part";
  export_test::LogCapture log;
  ASSERT_TRUE(copy_aac(source, out, 1.0, 3.0, Container::Mpeg4, progress).has_value());
  EXPECT_EQ(log.count_starting("export: aac passthrough refused"), 0u);
  const export_test::MediaInfo info = export_test::probe(out);
  EXPECT_EQ(info.codec, "aac");
  EXPECT_EQ(info.rate, 48000);
  const Decoded decoded = export_test::decode(out);
  EXPECT_NEAR(decoded.seconds(), 2.0, 1024.0 / 48000);
  EXPECT_NEAR(export_test::tone_amplitude(decoded, 0, tone_frequency(0)), kToneAmplitude, 0.0125);
}

TEST_F(AacCopy, Failures) {
  const auto source = dir / "song.m4a";
  export_test::make_tone(source, {44100, 2, 3.0, {"-c:a", "aac"}});
  const auto out = dir / "out.part";

  auto past_end = copy_aac(source, out, 4.0, 6.0, Container::Mpeg4, progress);
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error(), ExportError::clip_empty());

  auto missing = copy_aac(dir / "missing.m4a", out, 0.0, 1.0, Container::Mpeg4, progress);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ExportError::cannot_read_source(AudioError::FileNotFound));

  // Four bytes of text under an audio extension: the file exists but cannot be opened as media.
  // Only the kind of error is compared, leaving its detail open.
  export_test::write_bytes(dir / "text.m4a", {'n', 'o', 'p', 'e'});
  auto garbage = copy_aac(dir / "text.m4a", out, 0.0, 1.0, Container::Mpeg4, progress);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().kind(), ExportErrorKind::CannotReadSource);

  progress.cancel();
  auto cancelled = copy_aac(source, out, 0.0, 2.0, Container::Mpeg4, progress);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), ExportError::cancelled());
}

} // namespace
} // namespace tembro_audio::export_::encoding
