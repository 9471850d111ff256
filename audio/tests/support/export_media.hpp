// Test support for the export tests: temporary folders, source files made by the ffmpeg
// program, outputs probed and decoded back with FFmpeg's libraries (independently of
// the player's own decoder), tone measurements and a log capture.
#pragma once

#include <base/testing/temp_dir.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/testing/log_capture.hpp>

namespace export_test {

// A fresh temporary folder, removed with everything in it.
using TempDir = base::testing::TempDir;

// Runs "ffmpeg -nostdin -v error -y <args>"; true when it exits with 0.
bool run_ffmpeg(const std::vector<std::string>& args);
// The same for making a test file, named last: the same arguments give the same file, kept
// between test processes.
bool make_with_ffmpeg(const std::vector<std::string>& args);

// A tone source: one sine per channel (440 Hz, 660 Hz, 880 Hz, ...), amplitude 1/8, made
// by ffmpeg's sine source and encoded with the given codec arguments into `path`.
struct ToneRecipe {
  int rate = 44100;
  int channels = 2;
  double seconds = 5.0;
  std::vector<std::string> codec = {"-c:a", "pcm_s16le"};
};
void make_tone(const std::filesystem::path& path, const ToneRecipe& recipe);

// The frequency of channel c of a tone made by make_tone.
double tone_frequency(int channel);
constexpr double kToneAmplitude = 0.125;

struct MediaInfo {
  std::string format; // the demuxer's name, e.g. "wav", "flac", "mp3", "mov,mp4,m4a,3gp,3g2,mj2"
  std::string codec;  // e.g. "pcm_s16le", "flac", "mp3", "aac"
  int rate = 0;
  int channels = 0;
  int bits = 0;        // bits_per_raw_sample, else bits_per_coded_sample
  double duration = 0; // seconds, from the container
};
MediaInfo probe(const std::filesystem::path& path);

// The first audio stream decoded to interleaved floats.
struct Decoded {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
  std::vector<std::int32_t> integers; // the decoder's integer samples (integer formats only)
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
  double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0.0; }
};
Decoded decode(const std::filesystem::path& path);

// Sizes and durations of the audio packets of a file, as the demuxer cuts them.
struct PacketInfo {
  int size;
  std::int64_t duration; // in the stream's time base
};
std::vector<PacketInfo> packets(const std::filesystem::path& path);

// The amplitude of a sine at `frequency` in one channel, measured over the middle half
// of the signal (Goertzel), so that edges and encoder delay do not count.
double tone_amplitude(const Decoded& d, int channel, double frequency);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Collects log records while it lives (records up to info).
class LogCapture : public tembro_core::testing::LogCapture {
 public:
  LogCapture() : tembro_core::testing::LogCapture(tembro_core::logging::Level::Info) {}
};

} // namespace export_test
