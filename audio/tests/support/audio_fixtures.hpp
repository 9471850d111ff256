// Audio files for tests, made by the ffmpeg command-line tool in a temporary folder, and
// small measurements of decoded or captured samples.
#pragma once

#include <base/testing/temp_dir.hpp>
#include <tembro_audio/output.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tembro_audio::test {

// A fresh temporary folder, removed with everything in it.
using TempDir = base::testing::TempDir;

// Runs ffmpeg with these arguments (after "-hide_banner -loglevel error -y"); the error
// text it printed when it failed, empty on success.
std::string run_ffmpeg(const std::vector<std::string>& arguments);

struct Tone {
  double frequency = 1000.0;
  std::uint32_t sample_rate = 44100;
  int channels = 2;
  double seconds = 1.0;
  double amplitude = 0.5;
  // Encoder options for ffmpeg, such as {"-c:a", "pcm_f32le"}; empty: by the extension.
  std::vector<std::string> codec = {};
};

// Writes a sine tone to `path`, its container chosen by the extension. Fails the
// calling test (and returns false) when ffmpeg cannot make it.
bool make_tone(const std::filesystem::path& path, const Tone& tone);

// A tone made of two halves at different frequencies, for telling positions apart.
// `codec` as in Tone.
bool make_two_tones(const std::filesystem::path& path, double first_hz, double second_hz,
                    double seconds_each, std::uint32_t sample_rate,
                    const std::vector<std::string>& codec = {});

std::vector<unsigned char> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::span<const unsigned char> bytes);
std::vector<float> read_f32(const std::filesystem::path& path);

// Measurements of one channel of interleaved samples.
double rms(std::span<const float> samples, std::size_t channels, std::size_t channel = 0);
// From the rate of sign changes (with a small threshold); good for one clean tone.
double zero_crossing_frequency(std::span<const float> samples, std::size_t channels,
                               std::uint32_t sample_rate, std::size_t channel = 0);
// The frames from the first to the last that are not silent in every channel.
std::span<const float> trim_silence(std::span<const float> samples, std::size_t channels);

// What a device played with its gaps closed: every run of two or more frames of exact
// silence in all channels is cut out (an underrun, a pause between songs, the silence
// before and after). The audio on either side of an underrun is continuous in the ring,
// so the rest reads as if played without the gaps, apart from the 5 ms fade-in after
// each.
struct Gapless {
  std::vector<float> samples;
  std::size_t removed_frames = 0; // inside the audio, not before or after it
  std::size_t gaps = 0;           // runs removed inside the audio
};
Gapless close_gaps(std::span<const float> samples, std::size_t channels);

// The median RMS of one channel over 10 ms windows: the level of a steady tone, which a
// few fade-ins after underruns do not move.
double steady_rms(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                  std::size_t channel = 0);

struct Decoded {
  std::vector<float> samples;
  std::uint64_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};
// Decodes a whole file with our decoder; fails the calling test on an error.
Decoded decode_all(const std::filesystem::path& path);

} // namespace tembro_audio::test

namespace tembro_audio::test {

// Waits until `done` holds, checking it after each fill of the stream whose counters
// these are (a running device fills every few milliseconds); false when it still does
// not hold by `timeout`.
template <class Predicate>
bool wait_for_fills(const output::OutputCounters& counters, Predicate done,
                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::uint32_t seen = counters.fills.load(std::memory_order_acquire);
    if (done()) return true;
    // A resting stream stops filling: look again now and then, so the deadline holds.
    while (counters.fills.load(std::memory_order_acquire) == seen) {
      if (std::chrono::steady_clock::now() >= deadline) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Points SDL at its disk driver writing to `capture`, a few times faster than real time,
// for its lifetime. The driver keeps to the wall clock: on a loaded machine the engine
// can fall behind it, so read captures through close_gaps().
class DiskAudio {
 public:
  explicit DiskAudio(const std::filesystem::path& capture);

 private:
  base::testing::ScopedEnv driver_;
  base::testing::ScopedEnv file_;
  base::testing::ScopedEnv delay_;
};

} // namespace tembro_audio::test
