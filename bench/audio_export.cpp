// Times each export plan on a generated song and runs the command-line tool that does
// the same conversion with the same encoder and settings, printing the ratio. The
// encodes run once: an export of a 10-minute song takes seconds, so one run is a stable
// figure. The quick cases (FLAC, the frame copy) take the best of three, so that a busy
// moment of a shared machine does not decide them (one try in the test run's quick pass).
// FLAC to FLAC runs at 16 and 24 bits: both go from libFLAC's decoder to its encoder as
// integers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <tembro_audio/export/job.hpp>

namespace {

namespace fs = std::filesystem;
namespace ex = tembro_audio::export_;
using Seconds = std::chrono::duration<double>;

double time_of(auto&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double export_once(const fs::path& source, const fs::path& destination, double start, double end,
                   ex::ExportFormat format) {
  fs::remove(destination);
  ex::ExportRequest request{source, destination, start, end, true, format};
  ex::ExportProgress progress;
  bool ok = true;
  double seconds = time_of([&] { ok = run_job(request, progress).has_value(); });
  if (!ok) {
    std::printf("export to %s failed\n", destination.c_str());
    std::exit(1);
  }
  return seconds;
}

double tool_once(const std::string& command, const fs::path& output) {
  fs::remove(output);
  double seconds = 0;
  if (!(seconds = time_of([&] { (void)run(command); }), fs::exists(output))) {
    std::printf("tool failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds;
}

// One try in the test run's quick pass, which only checks that the bench runs.
int g_tries = 3;

template <class F> double best_of_three(F f) {
  double best = f();
  for (int i = 1; i < g_tries; ++i)
    best = std::min(best, f());
  return best;
}

void report(std::string_view name, double ours, double tool, std::string_view aim) {
  std::printf("%-32s ours %7.3f s   tool %7.3f s   ratio %.2f   (aim %s)\n",
              std::string(name).c_str(), ours, tool, ours / tool, std::string(aim).c_str());
}

} // namespace

int main(int argc, char** argv) {
  // The song's length; --seconds is for the test run's quick pass, which only checks
  // that every export runs.
  int song_seconds = 10 * 60;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--minutes=")) song_seconds = std::atoi(arg.data() + 10) * 60;
    if (arg.starts_with("--seconds=")) song_seconds = std::atoi(arg.data() + 10);
    if (arg.starts_with("--benchmark_min_time")) g_tries = 1;
  }
  fs::path dir = fs::temp_directory_path() / ("tembro-export-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path flac = dir / "song.flac";
  const fs::path flac24 = dir / "song24.flac";
  const fs::path mp3 = dir / "song.mp3";
  const std::string seconds = std::to_string(song_seconds);
  // Two tones, one per channel, so the encoders have real work.
  const std::string song =
      "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + seconds +
      "\" -f lavfi -i \"sine=frequency=660:sample_rate=44100:duration=" + seconds +
      "\" -filter_complex amerge=inputs=2";
  if (!run("ffmpeg -y " + song + " -c:a flac " + flac.string()) ||
      !run("ffmpeg -y " + song + " -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 " +
           flac24.string()) ||
      !run("ffmpeg -y " + song + " -c:a libmp3lame -b:a 320k " + mp3.string())) {
    std::printf("cannot generate the song with ffmpeg\n");
    return 1;
  }
  const double length = song_seconds;

  double ours = export_once(flac, dir / "ours.mp3", 0, length, ex::ExportFormat::Mp3);
  double tool =
      tool_once("ffmpeg -y -i " + flac.string() +
                    " -map_metadata -1 -c:a libmp3lame -b:a 320k -id3v2_version 0 -f mp3 " +
                    (dir / "tool.mp3").string(),
                dir / "tool.mp3");
  report("to MP3 (LAME 320k)", ours, tool, "<= 1.1");

  ours = export_once(flac, dir / "ours.m4r", 0, length, ex::ExportFormat::M4r);
  tool =
      tool_once("ffmpeg -y -i " + flac.string() + " -map_metadata -1 -c:a aac -b:a 192k -f ipod " +
                    (dir / "tool.m4r").string(),
                dir / "tool.m4r");
  report("to M4R (AAC 192k)", ours, tool, "<= 1.1");

  ours = best_of_three(
      [&] { return export_once(flac, dir / "ours.flac", 0, length, ex::ExportFormat::Current); });
  tool = best_of_three([&] {
    return tool_once("flac -s -f --no-padding --no-seektable -b 4096 -m -A \"tukey(0.4)\" -l 10 "
                     "-q 15 -o " +
                         (dir / "tool.flac").string() + " " + flac.string(),
                     dir / "tool.flac");
  });
  report("FLAC to FLAC (libFLAC)", ours, tool, "<= 1.1");
  // The ffmpeg program's own FLAC encoder with the same block size, prediction order and
  // coefficient precision, beside it.
  const auto ffmpeg_flac = [&](const fs::path& source) {
    return best_of_three([&] {
      return tool_once("ffmpeg -y -i " + source.string() +
                           " -map_metadata -1 -c:a flac -frame_size 4096 -max_prediction_order 10"
                           " -lpc_coeff_precision 15 " +
                           (dir / "ffmpeg.flac").string(),
                       dir / "ffmpeg.flac");
    });
  };
  report("FLAC to FLAC (vs ffmpeg)", ours, ffmpeg_flac(flac), "<= 1.2");
  ours = best_of_three(
      [&] { return export_once(flac24, dir / "ours.flac", 0, length, ex::ExportFormat::Current); });
  report("24-bit FLAC to FLAC (vs ffmpeg)", ours, ffmpeg_flac(flac24), "<= 1.2");

  // A 2-minute clip from the first minute on; inside a shorter song of the quick pass.
  const double clip_start = std::min(60.0, length / 10);
  const double clip_end = std::min(180.0, length / 2);
  double copy = best_of_three([&] {
    return export_once(mp3, dir / "clip.mp3", clip_start, clip_end, ex::ExportFormat::Current);
  });
  std::printf("%-32s ours %7.3f s   (aim under 0.050 s)\n", "MP3 frame copy, 2 min clip", copy);

  fs::remove_all(dir);
  return 0;
}
