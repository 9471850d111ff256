/*
 * Makes audio files for tests and measures what comes out. Tones are described as an ffmpeg filter
 * expression and written by a child ffmpeg process, with a cache in between; files are read back
 * as raw bytes, as floats, or through the decoder. The measuring functions work on interleaved
 * floats and need a channel count above zero. A file that cannot be made or decoded is recorded as
 * a test failure here, and the caller still gets a result to act on. DiskAudio sets up SDL's disk
 * driver through environment variables.
 */
#include "audio_fixtures.hpp"

#include <base/testing/process.hpp>
#include <base/testing/tool_cache.hpp>
#include <tembro_audio/decoder.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

// POSIX leaves this declaration to the program. It is passed on below so that the child gets the
// same environment.
extern char** environ;

namespace tembro_audio::test {

// Returns an empty string on success, otherwise what ffmpeg wrote to stderr or a fixed text if it
// wrote nothing. It blocks until the child has ended.
std::string run_ffmpeg(const std::vector<std::string>& arguments) {
  // Without -nostdin ffmpeg would read from the terminal of the test run, and without -y it would
  // not overwrite an existing file.
  std::vector<std::string> argv_text = {"ffmpeg",    "-hide_banner", "-nostdin",
                                        "-loglevel", "error",        "-y"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of argv_text, which must not change or go away until the
  // child is started.
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // mkstemp writes the final name over the X's, so this has to be a writable array.
  char error_path[] = "/tmp/tembro-ffmpeg-XXXXXX";
  const int error_fd = ::mkstemp(error_path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Errors go to a file and not a pipe: a child that writes a lot cannot block on a full pipe
  // while this process waits for it.
  posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, and pid is only meaningful when that is 0.
  const int spawned = ::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::optional<int> status;
  if (spawned == 0) status = base::testing::wait_for_exit(pid);
  ::close(error_fd);
  // Read only after the child has ended, so the text is complete. Opening the file by name starts
  // at its beginning, whatever the offset of the other descriptor.
  std::ifstream in(error_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(error_path);
  if (spawned != 0) return "cannot start ffmpeg";
  // The empty status is tested first because the macros need a value. A child ended by a signal
  // counts as failed too.
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return text.empty() ? "ffmpeg failed" : text;
  return {};
}

namespace {

// Runs ffmpeg to make a test file, named last; the same arguments give the same file, kept
// between test processes. The error text as run_ffmpeg gives it.
std::string make_with_ffmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"ffmpeg"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::string error;
  // If the callback is not run, the error stays empty, which the callers take as success.
  base::testing::make_with_cache(args, [&](const std::vector<std::string>& changed) {
    // The command to run is the one handed in, not the captured one. Its first word is dropped
    // because run_ffmpeg puts the program name in front itself.
    error = run_ffmpeg({changed.begin() + 1, changed.end()});
    return error.empty();
  });
  return error;
}

// Builds a source for ffmpeg's aevalsrc filter, which takes one expression per channel, separated
// by bars. Stereo at 440 Hz and amplitude 0.5 gives
// exprs='0.500000*sin(2*PI*440.000000*t)|0.500000*sin(2*PI*440.000000*t)', so all channels carry
// the same tone.
std::string tone_source(double frequency, double amplitude, int channels, std::uint32_t rate,
                        double seconds) {
  std::string expression =
      std::to_string(amplitude) + "*sin(2*PI*" + std::to_string(frequency) + "*t)";
  std::string exprs = expression;
  for (int c = 1; c < channels; ++c)
    exprs += "|" + expression;
  return "aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) +
         ":d=" + std::to_string(seconds);
}

} // namespace

bool make_tone(const std::filesystem::path& path, const Tone& tone) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i",
      tone_source(tone.frequency, tone.amplitude, tone.channels, tone.sample_rate, tone.seconds)};
  // ffmpeg applies options to the file named after them, so the codec arguments must stand between
  // the input and the output path.
  args.insert(args.end(), tone.codec.begin(), tone.codec.end());
  args.push_back(path.string());
  const std::string error = make_with_ffmpeg(args);
  EXPECT_EQ(error, "") << "making " << path;
  return error.empty();
}

bool make_two_tones(const std::filesystem::path& path, double first_hz, double second_hz,
                    double seconds_each, std::uint32_t sample_rate,
                    const std::vector<std::string>& codec) {
  // The time t runs on across the switch, so the second tone does not start at phase 0. The wave
  // joins without a jump when both frequencies complete whole periods in seconds_each.
  const std::string expression = "0.5*sin(2*PI*if(lt(t," + std::to_string(seconds_each) + ")," +
                                 std::to_string(first_hz) + "," + std::to_string(second_hz) +
                                 ")*t)";
  // The quotes keep the commas inside the expression from being read as separators between
  // filters.
  const std::string source = "aevalsrc=exprs='" + expression + "|" + expression +
                             "':s=" + std::to_string(sample_rate) +
                             ":d=" + std::to_string(2 * seconds_each);
  std::vector<std::string> args = {"-f", "lavfi", "-i", source};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path.string());
  const std::string error = make_with_ffmpeg(args);
  EXPECT_EQ(error, "") << "making " << path;
  return error.empty();
}

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> read_f32(const std::filesystem::path& path) {
  const std::vector<unsigned char> bytes = read_bytes(path);
  // The division rounds down, so up to three bytes at the end that make no full float are ignored.
  // The floats are taken in the byte order of the machine.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Measures one channel of the interleaved samples; a full-length sine of amplitude 0.5 gives about
// 0.354.
double rms(std::span<const float> samples, std::size_t channels, std::size_t channel) {
  const std::size_t frames = samples.size() / channels;
  if (frames == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    const double v = samples[f * channels + channel];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(frames));
}

double zero_crossing_frequency(std::span<const float> samples, std::size_t channels,
                               std::uint32_t sample_rate, std::size_t channel) {
  // A crossing counts once the signal passes a small threshold on the other side, so
  // noise around zero (a codec's leading silence) adds none.
  constexpr float kThreshold = 1e-3f;
  const std::size_t frames = samples.size() / channels;
  std::size_t crossings = 0;
  int side = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const float v = samples[f * channels + channel];
    // Inside the threshold the previous side is kept. Side 0 lasts only until the first sample
    // beyond it, so the first swing away from silence is not counted.
    const int now = v > kThreshold ? 1 : v < -kThreshold ? -1 : side;
    if (side != 0 && now != side) ++crossings;
    side = now;
  }
  // A wave crosses zero twice per period: 880 crossings in one second give 440 Hz. Silent frames
  // count towards the duration, so silence at either end lowers the result.
  return frames == 0
             ? 0.0
             : static_cast<double>(crossings) * sample_rate / (2.0 * static_cast<double>(frames));
}

// Only frames that are exactly 0 in every channel count as silence. The result points into the
// caller's samples, which must outlive it.
std::span<const float> trim_silence(std::span<const float> samples, std::size_t channels) {
  const std::size_t frames = samples.size() / channels;
  const auto silent = [&](std::size_t f) {
    for (std::size_t c = 0; c < channels; ++c) {
      if (samples[f * channels + c] != 0.0f) return false;
    }
    return true;
  };
  std::size_t first = 0;
  while (first < frames && silent(first))
    ++first;
  std::size_t last = frames;
  // Stopping at first makes input that is silent throughout an empty span.
  while (last > first && silent(last - 1))
    --last;
  return samples.subspan(first * channels, (last - first) * channels);
}

// Removes runs of silent frames and counts those that lie between sounds. For the mono frames 0 0
// a 0 b 0 0 0 c 0 the result is a 0 b c, with one gap and three removed frames.
Gapless close_gaps(std::span<const float> samples, std::size_t channels) {
  Gapless out;
  const std::size_t frames = samples.size() / channels;
  const auto silent = [&](std::size_t f) {
    for (std::size_t c = 0; c < channels; ++c) {
      if (samples[f * channels + c] != 0.0f) return false;
    }
    return true;
  };
  const auto keep = [&](std::size_t from, std::size_t to) {
    out.samples.insert(out.samples.end(),
                       samples.begin() + static_cast<std::ptrdiff_t>(from * channels),
                       samples.begin() + static_cast<std::ptrdiff_t>(to * channels));
  };
  bool started = false;
  std::size_t f = 0;
  while (f < frames) {
    if (!silent(f)) {
      keep(f, f + 1);
      started = true;
      ++f;
      continue;
    }
    std::size_t end = f;
    while (end < frames && silent(end))
      ++end;
    // Silence before the first sound or after the last is dropped whatever its length, but it is
    // not counted as a gap.
    const bool edge = !started || end == frames;
    if (end - f >= 2 || edge) {
      if (!edge) {
        out.removed_frames += end - f;
        ++out.gaps;
      }
    } else {
      keep(f, end); // a lone zero of the wave itself
    }
    f = end;
  }
  return out;
}

double steady_rms(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                  std::size_t channel) {
  // Windows of 10 ms, 480 frames at 48 kHz. The lower limit of one frame matters for rates under
  // 100, where a window of 0 would keep the loop below from advancing.
  const std::size_t window = std::max<std::size_t>(sample_rate / 100, 1) * channels;
  std::vector<double> levels;
  for (std::size_t at = 0; at + window <= samples.size(); at += window)
    levels.push_back(rms(samples.subspan(at, window), channels, channel));
  // Input shorter than one window has no levels to choose from and is measured as a whole.
  if (levels.empty()) return rms(samples, channels, channel);
  // The median ignores windows that are silent or in a fade as long as they are fewer than half,
  // where a mean would be pulled down. With an even count it is the upper of the two middle
  // values.
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                   levels.end());
  return levels[levels.size() / 2];
}

// On an error the samples decoded so far are returned and the test is marked as failed, so callers
// need no error path of their own.
Decoded decode_all(const std::filesystem::path& path) {
  Decoded result;
  auto decoder = decoder::Decoder::open(path);
  if (!decoder) {
    ADD_FAILURE() << "cannot open " << path << ": " << to_string(decoder.error());
    return result;
  }
  std::vector<float> block;
  for (;;) {
    auto next = decoder->next_block(block);
    if (!next) {
      ADD_FAILURE() << "decoding " << path << ": " << to_string(next.error());
      return result;
    }
    // Two layers: an empty outer result is an error, handled above, while an empty inner one is
    // the normal end of the stream.
    if (!*next) return result;
    // Overwritten with each block, so the format returned is that of the last one.
    result.channels = (*next)->channels;
    result.sample_rate = (*next)->sample_rate;
    result.samples.insert(result.samples.end(), block.begin(), block.end());
  }
}

} // namespace tembro_audio::test

namespace tembro_audio::test {

// SDL chooses its audio driver when its audio subsystem starts, so this object has to be built
// before that happens.
DiskAudio::DiskAudio(const std::filesystem::path& capture)
    : driver_("SDL_AUDIODRIVER", "disk"), file_("SDL_DISKAUDIOFILE", capture.c_str()),
      // Milliseconds per 1024-frame buffer (21 ms of audio at 48 kHz): about four times
      // real time. With 0 the driver runs some 250 times real time and every song would
      // be mostly underrun.
      delay_("SDL_DISKAUDIODELAY", "5") {}

} // namespace tembro_audio::test
