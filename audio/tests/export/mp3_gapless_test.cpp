// MP3 frame copies read back as a player would: the information frame through a parser
// of its own (written here from the header's layout, independent of the copy's code),
// the duration through ffprobe, the samples through FFmpeg's gapless decode.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/mp3_copy.hpp>

#include "export_media.hpp"

#include <base/testing/process.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace tembro_audio::export_::mp3_copy {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- A reader of the Layer III headers, the Xing/Info header and the LAME tag ---

struct FrameHeader {
  bool mpeg1 = true;
  bool mono = false;
  bool crc = false;
  int rate = 0;
  int samples = 0;
  std::size_t length = 0;
};

std::optional<FrameHeader> frame_header(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return std::nullopt;
  static constexpr int kRates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kRates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int kFrequencies[] = {44100, 48000, 32000};
  const int version = (b[at + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (b[at + 1] >> 1) & 3;   // 1: Layer III
  const int bitrate = b[at + 2] >> 4;
  const int frequency = (b[at + 2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || frequency == 3) return std::nullopt;
  FrameHeader h;
  h.mpeg1 = version == 3;
  h.mono = (b[at + 3] >> 6) == 3;
  h.crc = (b[at + 1] & 1) == 0;
  h.rate = kFrequencies[frequency] / (version == 3 ? 1 : version == 2 ? 2 : 4);
  h.samples = h.mpeg1 ? 1152 : 576;
  const int kbits = h.mpeg1 ? kRates1[bitrate] : kRates2[bitrate];
  h.length = static_cast<std::size_t>(h.samples / 8 * kbits * 1000 / h.rate + ((b[at + 2] >> 1) & 1));
  return h;
}

std::size_t id3v2_size(const Bytes& b) {
  std::size_t at = 0;
  while (at + 10 <= b.size() && std::memcmp(b.data() + at, "ID3", 3) == 0) {
    at += 10 + ((b[at + 6] & 0x7Fu) << 21 | (b[at + 7] & 0x7Fu) << 14 | (b[at + 8] & 0x7Fu) << 7 |
                (b[at + 9] & 0x7Fu)) + ((b[at + 5] & 0x10) ? 10 : 0);
  }
  return at;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

std::uint16_t crc16_arc(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

struct InfoHeader {
  bool found = false;
  bool vbr = false; // "Xing" rather than "Info"
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
  std::vector<int> table;
  bool lame = false;
  int delay = 0;
  int padding = 0;
  bool tag_crc_ok = false;
  int rate = 0;
  int samples_per_frame = 0;
  // Counted by walking the frames after the information frame.
  std::uint32_t counted_frames = 0;
  std::size_t stream_bytes = 0; // from the information frame to the last audio frame
  bool same_bitrate = true;
};

InfoHeader read_info(const Bytes& b) {
  InfoHeader info;
  const std::size_t first = id3v2_size(b);
  const auto h = frame_header(b, first);
  if (!h) return info;
  const std::size_t at = first + 4 + (h->crc ? 2 : 0) + (h->mpeg1 ? (h->mono ? 17 : 32) : (h->mono ? 9 : 17));
  if (at + 8 > b.size()) return info;
  const bool xing = std::memcmp(b.data() + at, "Xing", 4) == 0;
  if (!xing && std::memcmp(b.data() + at, "Info", 4) != 0) return info;
  info.found = true;
  info.vbr = xing;
  info.rate = h->rate;
  info.samples_per_frame = h->samples;
  const std::uint32_t flags = be32(b, at + 4);
  std::size_t p = at + 8;
  if (flags & 1) info.frames = be32(b, p), p += 4;
  if (flags & 2) info.bytes = be32(b, p), p += 4;
  if (flags & 4) {
    info.table.assign(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + 100));
    p += 100;
  }
  if (flags & 8) p += 4;
  if (p + 36 <= b.size() && (std::memcmp(b.data() + p, "LAME", 4) == 0 || std::memcmp(b.data() + p, "Lavc", 4) == 0 ||
                             std::memcmp(b.data() + p, "Lavf", 4) == 0)) {
    info.lame = true;
    info.delay = b[p + 21] << 4 | b[p + 22] >> 4;
    info.padding = (b[p + 22] & 0x0F) << 8 | b[p + 23];
    info.tag_crc_ok = crc16_arc(b.data() + first, p + 34 - first) == (b[p + 34] << 8 | b[p + 35]);
  }
  std::size_t next = first + h->length;
  int first_rate = -1;
  while (auto f = frame_header(b, next)) {
    if (next + f->length > b.size()) break;
    const int rate_bits = b[next + 2] >> 4;
    if (first_rate < 0) first_rate = rate_bits;
    info.same_bitrate = info.same_bitrate && rate_bits == first_rate;
    ++info.counted_frames;
    next += f->length;
  }
  info.stream_bytes = next - first;
  return info;
}

// --- ffprobe without counting frames: the duration it reads from the headers ---

double ffprobe_duration(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const std::filesystem::path text = scratch / "duration.txt";
  if (!base::testing::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                   "csv=p=0", "-o", text.string(), file.string()})) {
    ADD_FAILURE() << "ffprobe failed on " << file;
    return 0;
  }
  std::ifstream in(text);
  double seconds = 0;
  in >> seconds;
  return seconds;
}

double window_amplitude(const export_test::Decoded& d, std::size_t first_frame, std::size_t frames, double frequency) {
  const double w = 2.0 * std::numbers::pi * frequency / d.rate;
  double re = 0, im = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = d.samples[(first_frame + i) * static_cast<std::size_t>(d.channels)];
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

class Mp3Gapless : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new export_test::TempDir;
    export_test::make_tone(*dir_ / "cbr.mp3", {44100, 2, 12.0, {"-c:a", "libmp3lame", "-b:a", "128k"}});
    export_test::make_tone(*dir_ / "vbr.mp3", {44100, 2, 12.0, {"-c:a", "libmp3lame", "-q:a", "2"}});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Copies [start, end) of `source` and checks what every reader sees; returns the
  // decoded copy.
  export_test::Decoded check_copy(const std::string& source, double start, double end,
                                  std::int64_t expected_frames) {
    const auto out = *dir_ / ("copy-" + std::to_string(counter_++) + ".mp3");
    last_copy_ = out;
    ExportProgress progress;
    auto copied = copy_frames(*dir_ / source, out, start, end, progress);
    EXPECT_TRUE(copied.has_value()) << copied.error();
    const Bytes bytes = export_test::read_bytes(out);
    const InfoHeader info = read_info(bytes);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.frames, info.counted_frames);
    EXPECT_EQ(info.bytes, info.stream_bytes);
    EXPECT_EQ(info.vbr, !info.same_bitrate);
    EXPECT_EQ(info.table.size(), 100u);
    for (std::size_t i = 1; i < info.table.size(); ++i)
      EXPECT_LE(info.table[i - 1], info.table[i]);
    EXPECT_TRUE(info.lame);
    EXPECT_TRUE(info.tag_crc_ok);
    // Frames less delay and padding: exactly the span asked for.
    const std::int64_t kept =
        static_cast<std::int64_t>(info.frames) * info.samples_per_frame - info.delay - info.padding;
    EXPECT_EQ(kept, expected_frames);

    const export_test::Decoded decoded = export_test::decode(out);
    EXPECT_NEAR(static_cast<double>(decoded.frames()), static_cast<double>(expected_frames), 1.0);
    // FFmpeg gives the length of the frames the header counts (as it does for the
    // sources), and starts the stream after the delay.
    const double frame_seconds = static_cast<double>(info.samples_per_frame) / info.rate;
    EXPECT_NEAR(ffprobe_duration(out, dir_->path()),
                decoded.seconds() + static_cast<double>(info.delay + info.padding) / info.rate,
                frame_seconds);
    return decoded;
  }

  static export_test::TempDir* dir_;
  int counter_ = 0;
  std::filesystem::path last_copy_;
};
export_test::TempDir* Mp3Gapless::dir_ = nullptr;

TEST_F(Mp3Gapless, WholeSongsKeepTheirLengthAndSamples) {
  for (const char* name : {"cbr.mp3", "vbr.mp3"}) {
    SCOPED_TRACE(name);
    const export_test::Decoded source = export_test::decode(*dir_ / name);
    const export_test::Decoded copy =
        check_copy(name, 0.0, 1000.0, static_cast<std::int64_t>(source.frames()));
    // The source's own delay and padding, and its frames.
    const InfoHeader source_info = read_info(export_test::read_bytes(*dir_ / name));
    const InfoHeader copy_info = read_info(export_test::read_bytes(last_copy_));
    ASSERT_TRUE(source_info.lame);
    EXPECT_EQ(copy_info.delay, source_info.delay);
    EXPECT_EQ(copy_info.padding, std::max(source_info.padding, 529));
    EXPECT_EQ(copy_info.frames, source_info.counted_frames);
    ASSERT_EQ(copy.samples.size(), source.samples.size());
    float worst = 0;
    for (std::size_t i = 0; i < copy.samples.size(); ++i)
      worst = std::max(worst, std::abs(copy.samples[i] - source.samples[i]));
    EXPECT_EQ(worst, 0.0f);
  }
}

TEST_F(Mp3Gapless, ClipsDecodeToTheirSpanWithTheToneFromTheFirstWindow) {
  // Cut points across the song, among them one right after the VBR frame that borrows
  // the most from the reservoir (found by reading the source's side information).
  const Bytes vbr = export_test::read_bytes(*dir_ / "vbr.mp3");
  std::size_t at = id3v2_size(vbr);
  at += frame_header(vbr, at)->length; // the source's own information frame
  double time = 0, after_largest = 0;
  int largest = -1;
  while (auto h = frame_header(vbr, at)) {
    const int reservoir = vbr[at + 4 + (h->crc ? 2 : 0)] << 1 | vbr[at + 5 + (h->crc ? 2 : 0)] >> 7;
    time += static_cast<double>(h->samples) / h->rate;
    if (time > 1.0 && time < 9.0 && reservoir > largest) {
      largest = reservoir;
      after_largest = time + 0.001;
    }
    at += h->length;
  }
  ASSERT_GT(largest, 0);

  const export_test::Decoded vbr_source = export_test::decode(*dir_ / "vbr.mp3");
  const export_test::Decoded cbr_source = export_test::decode(*dir_ / "cbr.mp3");
  struct Case {
    const char* source;
    double start;
    double end;
  };
  const Case cases[] = {
      {"vbr.mp3", 0.0, 3.0},   {"vbr.mp3", 0.01, 2.5}, {"vbr.mp3", 2.345, 5.0},
      {"vbr.mp3", 9.5, 11.5},  {"vbr.mp3", after_largest, after_largest + 1.5},
      {"cbr.mp3", 1.0, 3.0},   {"cbr.mp3", 7.777, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " from " + std::to_string(c.start));
    const export_test::Decoded& source = std::strcmp(c.source, "vbr.mp3") == 0 ? vbr_source : cbr_source;
    const auto first = static_cast<std::int64_t>(std::llround(c.start * 44100));
    const auto last = std::min<std::int64_t>(std::llround(c.end * 44100), static_cast<std::int64_t>(source.frames()));
    const export_test::Decoded clip = check_copy(c.source, c.start, c.end, last - first);
    ASSERT_GE(clip.frames(), static_cast<std::size_t>(last - first));
    // The tone at full level from the first 20 ms window on, in the source's own samples.
    const std::size_t window = 882;
    for (std::size_t w = 0; w < 5; ++w) {
      EXPECT_NEAR(window_amplitude(clip, w * window, window, export_test::tone_frequency(0)),
                  export_test::kToneAmplitude, 0.01)
          << "window " << w;
    }
    float worst = 0;
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
      worst = std::max(worst, std::abs(clip.samples[i] - source.samples[static_cast<std::size_t>(first) * 2 + i]));
    EXPECT_LT(worst, 1e-4f);
  }
}

// MPEG-2 frames (576 samples, one granule) at 22,050 Hz, mono and stereo. The mono
// stream's frames carry 13 bytes of main data and read some 240 bytes back: more frames
// than the tag's delay can count, so the copy starts with a carrier frame of those bytes.
TEST_F(Mp3Gapless, LowSampleRateClipsToo) {
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::string name = "lsf" + std::to_string(channels) + ".mp3";
    export_test::make_tone(*dir_ / name, {22050, channels, 6.0, {"-c:a", "libmp3lame", "-q:a", "4"}});
    const export_test::Decoded source = export_test::decode(*dir_ / name);
    ASSERT_EQ(source.rate, 22050);
    const std::int64_t first = std::llround(1.3 * 22050);
    const std::int64_t last = std::llround(4.0 * 22050);
    const export_test::Decoded clip = check_copy(name, 1.3, 4.0, last - first);
    ASSERT_EQ(read_info(export_test::read_bytes(last_copy_)).samples_per_frame, 576);
    ASSERT_GE(clip.samples.size(), static_cast<std::size_t>(last - first) * channels);
    float worst = 0;
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
      worst = std::max(worst, std::abs(clip.samples[i] -
                                       source.samples[static_cast<std::size_t>(first * channels) + i]));
    }
    EXPECT_LT(worst, 1e-4f);
  }
}

} // namespace
} // namespace tembro_audio::export_::mp3_copy
