// A lossless export of a lossless source keeps every sample, up to both ends of the scale.
#include <tembro_audio/export/job.hpp>
#include <tembro_audio/export/pcm.hpp>

#include "export_media.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tembro_audio::export_::pcm {
namespace {

constexpr int kRate = 44100;

// The values that a scale of 32767 or a float rounding step would change.
std::vector<std::int32_t> sample_values(int bits) {
  if (bits == 16) return {32767, -32768, 30000, -30000, 16385, 1, 0, -1};
  return {8388607, -8388608, 7680000, -7680000, 4194305, 1, 0, -1, 32767 * 256 + 255};
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A stereo PCM WAV of `frames` frames cycling through the values, the right channel a step
// behind the left.
std::vector<std::int32_t> write_source_wav(const std::filesystem::path& path, int bits,
                                           std::size_t frames) {
  const std::vector<std::int32_t> values = sample_values(bits);
  std::vector<std::int32_t> samples;
  for (std::size_t f = 0; f < frames; ++f) {
    samples.push_back(values[f % values.size()]);
    samples.push_back(values[(f + 1) % values.size()]);
  }
  const int bytes = bits / 8;
  const auto data = static_cast<std::uint32_t>(samples.size() * bytes);
  std::vector<std::uint8_t> out;
  for (char c : std::string("RIFF"))
    out.push_back(static_cast<std::uint8_t>(c));
  put_le(out, 36 + data, 4);
  for (char c : std::string("WAVEfmt "))
    out.push_back(static_cast<std::uint8_t>(c));
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 2, 2);
  put_le(out, kRate, 4);
  put_le(out, kRate * 2 * bytes, 4);
  put_le(out, 2 * bytes, 2);
  put_le(out, bits, 2);
  for (char c : std::string("data"))
    out.push_back(static_cast<std::uint8_t>(c));
  put_le(out, data, 4);
  for (std::int32_t v : samples)
    put_le(out, static_cast<std::uint32_t>(v), bytes);
  export_test::write_bytes(path, out);
  return samples;
}

TEST(LosslessExport, EverySampleOfA16Or24BitSourceComesBackUnchanged) {
  const struct {
    const char* name;
    int bits;
    bool flac_source;
    bool flac_output;
  } cases[] = {
      {"16-bit WAV to WAV", 16, false, false}, {"16-bit WAV to FLAC", 16, false, true},
      {"16-bit FLAC to FLAC", 16, true, true}, {"16-bit FLAC to WAV", 16, true, false},
      {"24-bit WAV to WAV", 24, false, false}, {"24-bit WAV to FLAC", 24, false, true},
      {"24-bit FLAC to FLAC", 24, true, true}, {"24-bit FLAC to WAV", 24, true, false},
  };
  export_test::TempDir dir;
  const std::size_t frames = kRate / 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = std::to_string(c.bits) + (c.flac_source ? "-flac" : "-wav");
    const auto wav = dir / (stem + ".src.wav");
    const std::vector<std::int32_t> expected = write_source_wav(wav, c.bits, frames);
    auto source = wav;
    if (c.flac_source) {
      source = dir / (stem + ".src.flac");
      std::vector<std::string> args = {"-i", wav.string(), "-c:a", "flac"};
      if (c.bits == 24) args.insert(args.end(), {"-sample_fmt", "s32"});
      args.push_back(source.string());
      ASSERT_TRUE(export_test::make_with_ffmpeg(args));
    }
    // From the start, and from a frame inside the source's first FLAC block, where the
    // FLAC reader's seek must land on the sample.
    for (const std::size_t first : {std::size_t{0}, std::size_t{1234}}) {
      SCOPED_TRACE(first);
      const auto out = dir / (stem + (c.flac_output ? ".out.flac" : ".out.wav"));
      ExportProgress progress;
      const double start = static_cast<double>(first) / kRate;
      const double end = static_cast<double>(frames) / kRate;
      const auto written = c.flac_output ? write_flac(source, out, start, end, progress)
                                         : write_wav(source, out, start, end, progress);
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(written->damage, std::nullopt);

      const export_test::Decoded decoded = export_test::decode(out);
      ASSERT_EQ(decoded.channels, 2);
      ASSERT_EQ(decoded.integers.size(), expected.size() - 2 * first);
      // FFmpeg hands 24-bit samples over in the top bits of 32.
      const int shift = c.bits == 24 ? 8 : 0;
      for (std::size_t i = 0; i < decoded.integers.size(); ++i)
        ASSERT_EQ(decoded.integers[i] >> shift, expected[2 * first + i]) << "sample " << i;
    }
  }
}

} // namespace
} // namespace tembro_audio::export_::pcm
