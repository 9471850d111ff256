// Decoding, resampling from 44.1 to 48 kHz and the equalizer over generated five-minute
// FLAC and MP3 files, side by side with the ffmpeg tool doing the decoding and the
// resampling to a null sink; and the output callback's cost for 1024 frames.
//
// Prints the ratios at the end. The aims: playback within 1.2 times ffmpeg's time with
// the equalizer included, and under 20 microseconds per callback.
#include <base/testing/process.hpp>
#include <tembro_audio/decoder.hpp>
#include <tembro_audio/equalizer.hpp>
#include <tembro_audio/output.hpp>
#include <tembro_audio/resampler.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Times decoding, resampling and equalizing of whole songs in this process against ffmpeg child
// processes that do the first two, and measures the output callback separately. main settles the
// song length first, registers the benchmarks, has the songs generated into a temporary directory
// and runs everything through a reporter that keeps times by benchmark name; the closing tables
// are computed from its two maps. With --hash no benchmark runs, and the same processing chain
// prints one hash per song and equalizer setting. The length flag must be set before songs are
// made or benchmarks registered, since both read it once.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tembro_audio;

// Runs a program with its output to /dev/null; whether it succeeded.
bool run(std::vector<std::string> args) {
  // These pointers lead into the strings of args, which is taken by value: the strings are
  // writable and outlive the spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opens take place in the child. ffmpeg_reference has the tool write its samples to standard
  // output, so they are dropped here without a pipe or a reader slowing it down.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Searches PATH for the program and hands on this process's environment. A failure comes back as
  // the return value, not through errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // Waiting also reaps the child. Its processor time joins the RUSAGE_CHILDREN total only then,
  // which ffmpeg_reference relies on when it reads the total right after run returns.
  std::optional<int> status = base::testing::wait_for_exit(pid);
  // The exit code means something only after a normal exit, so WIFEXITED is tested first; a child
  // ended by a signal counts as failed.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The test run's quick pass (--benchmark_min_time) only checks that each benchmark runs:
// one pass over a 20-second song instead of three over a five-minute one.
bool quick = false;

// Owns the temporary directory and the songs in it, one per format, keyed "flac" and "mp3". Any
// other key makes at() throw in the callers.
struct Files {
  fs::path dir;
  std::map<std::string, fs::path> by_format;

  Files() {
    std::string pattern = (fs::temp_directory_path() / "tembro-audio-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real directory name afterwards
    // and must be a writable string.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    // The bar separates the channels: 440 Hz plus a quieter 3000 Hz on the left, 660 Hz on the
    // right. The left peaks at no more than 0.4 + 0.2 = 0.6, which leaves headroom below full
    // scale. 300 seconds make 13,230,000 frames at 44.1 kHz.
    const std::string source = fmt::format("aevalsrc=exprs='0.4*sin(2*PI*440*t)+0.2*sin(2*PI*"
                                           "3000*t)|0.4*sin(2*PI*660*t)':s=44100:d={}",
                                           quick ? 20 : 300);
    for (const auto& [format, codec] :
         std::map<std::string, std::string>{{"flac", "flac"}, {"mp3", "libmp3lame"}}) {
      const fs::path path = dir / ("song." + format);
      if (!run({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-c:a",
                codec, path.string()})) {
        fmt::print(stderr, "audio bench: ffmpeg cannot make {}\n", path.string());
        std::exit(1);
      }
      by_format[format] = path;
    }
  }
  ~Files() {
    // The overload with an error code reports a failed removal there instead of throwing, which
    // inside a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Built on the first call, not at program start, so that the constructor sees the value main has
// given quick. The static is destroyed at normal exit, and the directory goes with it.
Files& files() {
  static Files instance;
  return instance;
}

// Shaping sets ten gains; Flat leaves the equalizer as constructed but still runs every sample
// through process, so the two differ by the cost of shaping alone.
enum class Eq { Shaping, Flat };

// The engine's work for a song, without the output: decode, convert, equalize.
void playback(benchmark::State& state, const std::string& format, Eq eq) {
  const fs::path path = files().by_format.at(format);
  for (auto _ : state) {
    // Opened inside the timed loop: each iteration pays for opening the file and for building the
    // equalizer and the resampler, as starting a song would.
    auto decoder = decoder::Decoder::open(path);
    if (!decoder) {
      state.SkipWithError("cannot open");
      return;
    }
    dsp::Equalizer equalizer(2, 48000);
    if (eq == Eq::Shaping) equalizer.set({4, 3, 2, 0, -1, 0, 1, 2, 3, 4});
    equalizer.reset();
    // Created at the first block, because the source's channel count and sample rate are read from
    // there. It stays empty if no block arrives, hence the test before the drain.
    std::optional<decoder::Resampler> resampler;
    std::vector<float> block;
    std::vector<float> processed;
    std::size_t frames = 0;
    for (;;) {
      auto next = decoder->next_block(block);
      // The outer test covers a failed call, the inner one a call that brought no block; either
      // ends the song.
      if (!next || !*next) break;
      if (!resampler)
        resampler.emplace(
            *decoder::Resampler::create((*next)->channels, (*next)->sample_rate, 48000, 2));
      // clear() keeps the capacity, so later blocks can reuse the memory instead of allocating
      // again.
      processed.clear();
      (void)resampler->push(block, processed);
      equalizer.process(processed);
      frames += processed.size() / 2;
    }
    processed.clear();
    // Fetches what the resampler still holds after the last block. It goes through the equalizer
    // and into the count like the rest.
    if (resampler) (void)resampler->drain(processed, decoder::Flush::Yes);
    equalizer.process(processed);
    frames += processed.size() / 2;
    // Gives the result a use, so the compiler cannot drop the work that leads to it.
    benchmark::DoNotOptimize(frames);
  }
}

// The playback's output for whole songs under several equalizer settings, hashed
// (FNV-1a over the samples' bits): a change meant to keep the output to the sample
// prints the same lines before and after.
void print_output_hashes() {
  const std::vector<std::pair<const char*, std::array<float, 10>>> settings = {
      {"flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"shaping", {4, 3, 2, 0, -1, 0, 1, 2, 3, 4}},
      {"one band", {0, 0, 0, 0, 5, 0, 0, 0, 0, 0}},
      {"all bands", {-10, 10, -3, 2.5f, 0.5f, -7, 1, 9, -2, 3}}};
  for (const char* format : {"flac", "mp3"}) {
    for (const auto& [name, gains] : settings) {
      auto decoder = decoder::Decoder::open(files().by_format.at(format));
      if (!decoder) std::exit(1);
      dsp::Equalizer equalizer(2, 48000);
      equalizer.set(gains);
      equalizer.reset();
      std::optional<decoder::Resampler> resampler;
      std::vector<float> block;
      std::vector<float> processed;
      // The standard 64-bit FNV offset basis. One step takes in a whole 32-bit sample rather than
      // a byte, so the result differs from that of a bytewise FNV-1a tool. The product wraps
      // modulo 2^64.
      std::uint64_t hash = 14695981039346656037ull;
      std::size_t frames = 0;
      // Equalizes, hashes and counts whatever processed holds. It runs after every push and once
      // more after the drain, so the song's tail is part of the hash.
      const auto take = [&] {
        equalizer.process(processed);
        for (const float sample : processed) {
          std::uint32_t bits;
          // Copies the bit pattern without breaking the aliasing rules. Comparing bits is stricter
          // than comparing values: 0.0 and -0.0 are equal as floats but hash differently.
          std::memcpy(&bits, &sample, sizeof bits);
          hash = (hash ^ bits) * 1099511628211ull;
        }
        frames += processed.size() / 2;
      };
      for (std::size_t n = 0;; ++n) {
        auto next = decoder->next_block(block);
        if (!next || !*next) break;
        if (!resampler)
          resampler.emplace(
              *decoder::Resampler::create((*next)->channels, (*next)->sample_rate, 48000, 2));
        processed.clear();
        (void)resampler->push(block, processed);
        take();
        // A change of gains in the middle, so that the glide is covered too.
        if (n == 200) equalizer.set({1, -2, 3, -4, 5, -6, 7, -8, 9, -10});
      }
      processed.clear();
      if (resampler) (void)resampler->drain(processed, decoder::Flush::Yes);
      take();
      fmt::print("{:<5} {:<10} {:>9} frames  {:016x}\n", format, name, frames, hash);
    }
  }
}

// User and system time of the children waited for so far, all their threads together.
double children_cpu_seconds() {
  // The total only grows over the life of the process, so a caller takes the difference of two
  // readings. 2 s and 500000 us give 2.5.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The decoder alone, as the engine calls it: where the playback's time goes.
void decode_only(benchmark::State& state, const std::string& format) {
  const fs::path path = files().by_format.at(format);
  for (auto _ : state) {
    auto decoder = decoder::Decoder::open(path);
    if (!decoder) {
      state.SkipWithError("cannot open");
      return;
    }
    std::vector<float> block;
    std::size_t samples = 0;
    for (;;) {
      auto next = decoder->next_block(block);
      if (!next || !*next) break;
      samples += block.size();
    }
    benchmark::DoNotOptimize(samples);
  }
}

enum class Resampling { Default, Ours };

// The tool's default resampler is a different filter from ours (a windowed sinc of its
// own, cut off at 0.97 of the band); told to use the converter we use, at our quality
// and cut-off, its output matches ours within the rounding of a float sample.
void ffmpeg_reference(benchmark::State& state, const std::string& format, const char* threads,
                      Resampling resampling) {
  const fs::path path = files().by_format.at(format);
  // Both branches are pairs of const char*, which gives the conditional one type; the strings are
  // made from it afterwards. Either way the output rate is 48 kHz.
  const std::pair<std::string, std::string> resampler =
      resampling == Resampling::Ours
          ? std::pair{"-af", "aresample=48000:resampler=soxr:precision=20:cutoff=0.913744"}
          : std::pair{"-ar", "48000"};
  double cpu = 0;
  for (auto _ : state) {
    // Read anew in each iteration, so that earlier children, the ones that made the songs
    // included, do not count.
    const double before = children_cpu_seconds();
    if (!run({"ffmpeg", "-hide_banner", "-nostdin", "-threads", threads, "-i", path.string(),
              resampler.first, resampler.second, "-f", "f32le", "-"})) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    cpu += children_cpu_seconds() - before;
  }
  // The tool decodes a FLAC file on several threads: its processor time, beside ours,
  // is the cost a playing second takes from the machine.
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void output_callback(benchmark::State& state, output::platform::SampleFormat format) {
  constexpr std::size_t kFrames = 1024;
  constexpr std::size_t kCalls = 8192;
  // Room for 1024 * 2 * 8192 = 16,777,216 samples, filled once before the loop. Each call asks for
  // 2048 of them, so the supply lasts for 8192 calls; the iteration count set at registration must
  // not exceed kCalls.
  auto [producer, consumer] = output::make_ring(kFrames * 2 * kCalls);
  auto control = std::make_shared<engine::SharedControl>();
  control->silence = false;
  control->volume = 0.8f;
  output::platform::CallbackState callback(output::OutputSource(
      std::move(consumer), std::make_shared<output::OutputCounters>(), control, 48000, 2));
  std::vector<float> audio(kFrames * 2 * kCalls, 0.25f);
  producer.write(audio);
  // Eight bytes per sample, more than either registered format needs.
  std::vector<std::byte> buffer(kFrames * 2 * 8);
  for (auto _ : state) {
    output::platform::write_output(callback, format, buffer.data(), kFrames * 2);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void register_benchmarks() {
  // The iteration count is fixed because one pass is a whole song. The library appends such
  // settings to the name, as in playback/flac/iterations:3, which is why main looks names up by
  // prefix.
  const auto song = [](const char* name, auto function, auto... args) {
    benchmark::RegisterBenchmark(name, function, args...)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(quick ? 1 : 3)
        ->UseRealTime()
        // The decoder may run frame threads of its own: their time counts too.
        ->MeasureProcessCPUTime();
  };
  song("decode/flac", decode_only, "flac");
  song("decode/mp3", decode_only, "mp3");
  song("playback/flac", playback, "flac", Eq::Shaping);
  song("playback/flac_flat", playback, "flac", Eq::Flat);
  song("ffmpeg_reference/flac", ffmpeg_reference, "flac", "0", Resampling::Default);
  song("ffmpeg_reference/flac_one_thread", ffmpeg_reference, "flac", "1", Resampling::Default);
  song("ffmpeg_reference/flac_our_resampler", ffmpeg_reference, "flac", "0", Resampling::Ours);
  song("playback/mp3", playback, "mp3", Eq::Shaping);
  song("playback/mp3_flat", playback, "mp3", Eq::Flat);
  song("ffmpeg_reference/mp3", ffmpeg_reference, "mp3", "0", Resampling::Default);
  song("ffmpeg_reference/mp3_one_thread", ffmpeg_reference, "mp3", "1", Resampling::Default);
  song("ffmpeg_reference/mp3_our_resampler", ffmpeg_reference, "mp3", "0", Resampling::Ours);
  for (const auto& [name, format] :
       {std::pair{"output_callback/f32", output::platform::SampleFormat::F32},
        std::pair{"output_callback/i16", output::platform::SampleFormat::I16}}) {
    // The full run uses exactly the 8192 calls that output_callback has filled its ring for.
    benchmark::RegisterBenchmark(name, output_callback, format)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(quick ? 64 : 8192);
  }
}

// Keeps each run's real time per iteration, in microseconds, by name.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Times arrive in the unit each benchmark was registered with. For milliseconds the scale is
      // 1e6 / 1e3 = 1000, so 2.5 ms is stored as 2500.
      const double scale = benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                           benchmark::GetTimeUnitMultiplier(run.time_unit);
      times[run.benchmark_name()] = run.GetAdjustedRealTime() * scale;
      const auto counter = run.counters.find("cpu_ms");
      // The library's processor time covers this process alone and would miss ffmpeg's. Where a
      // run has the cpu_ms counter, that is taken instead, times 1000 for microseconds.
      cpu_times[run.benchmark_name()] =
          counter != run.counters.end() ? counter->second.value * 1000 : run.GetAdjustedCPUTime() * scale;
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpu_times; // microseconds of processor time
};

} // namespace

int main(int argc, char** argv) {
  // Runs before anything reads quick, and over all arguments, so the flag also shortens a --hash
  // run wherever it stands. It compares a prefix because the flag carries a value.
  for (int i = 1; i < argc; ++i)
    quick = quick || std::string_view(argv[i]).starts_with("--benchmark_min_time");
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--hash") {
      print_output_hashes();
      return 0;
    }
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  // Makes the songs up front, so that a failing ffmpeg ends the program before any benchmark has
  // run.
  files();
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Returns the first entry whose key begins with name, or 0 if there is none, as when a filter
  // left the benchmark out. Callers end the name with a slash: "playback/flac" alone would also
  // fit playback/flac_flat.
  const auto lookup = [](const std::map<std::string, double>& values, const std::string& name) {
    for (const auto& [key, value] : values) {
      if (key.rfind(name, 0) == 0) return value;
    }
    return 0.0;
  };
  const auto time = [&](const std::string& name) { return lookup(collector.times, name); };
  const auto cpu_time = [&](const std::string& name) { return lookup(collector.cpu_times, name); };
  fmt::print(
      "\naudio: playback (decode, 44.1 -> 48 kHz, equalizer) against ffmpeg -ar 48000 -f f32le\n");
  const auto ratio = [&](const std::string& ours_name, const std::string& theirs_name,
                         const char* aim) {
    const double ours = time(ours_name + "/");
    const double theirs = time(theirs_name + "/");
    // A zero means that benchmark did not run; the line is left out, and nothing is divided by
    // zero.
    if (ours > 0 && theirs > 0) {
      fmt::print("  {:<26} {:8.1f} ms vs {:<32} {:8.1f} ms  ratio {:.2f}{}\n", ours_name,
                 ours / 1000, theirs_name, theirs / 1000, ours / theirs, aim);
    }
  };
  for (const char* format : {"flac", "mp3"}) {
    ratio(fmt::format("playback/{}", format), fmt::format("ffmpeg_reference/{}", format),
          "  (aim <= 1.20)");
    ratio(fmt::format("playback/{}", format), fmt::format("ffmpeg_reference/{}_one_thread", format),
          "");
    ratio(fmt::format("playback/{}_flat", format), fmt::format("ffmpeg_reference/{}", format), "");
  }
  fmt::print("audio: where the playback's time goes\n");
  for (const char* format : {"flac", "mp3"}) {
    const double decode = time(fmt::format("decode/{}/", format));
    const double flat = time(fmt::format("playback/{}_flat/", format));
    const double shaping = time(fmt::format("playback/{}/", format));
    // The parts are differences between separate benchmarks. With decode 300, flat 500 and shaping
    // 650 ms, the line shows 300, 200 and 150. Noise between runs can push a small part below
    // zero.
    if (decode > 0 && flat > 0 && shaping > 0) {
      fmt::print("  {:<5} decode {:6.1f} ms, resampling and the rest {:6.1f} ms, equalizer {:6.1f} ms\n",
                 format, decode / 1000, (flat - decode) / 1000, (shaping - flat) / 1000);
    }
  }
  fmt::print("audio: the same in processor time (ffmpeg: user and system time of all its threads)\n");
  for (const char* format : {"flac", "mp3"}) {
    const std::string ours_name = fmt::format("playback/{}", format);
    for (const std::string& theirs_name :
         {fmt::format("ffmpeg_reference/{}", format),
          fmt::format("ffmpeg_reference/{}_one_thread", format)}) {
      const double ours = cpu_time(ours_name + "/");
      const double theirs = cpu_time(theirs_name + "/");
      if (ours > 0 && theirs > 0) {
        // True for the run where ffmpeg chooses its own thread count; only that comparison carries
        // the aim.
        const bool threaded = theirs_name.find("one_thread") == std::string::npos;
        fmt::print("  {:<26} {:8.1f} ms vs {:<32} {:8.1f} ms  ratio {:.2f}{}\n", ours_name,
                   ours / 1000, theirs_name, theirs / 1000, ours / theirs,
                   threaded ? "  (aim <= 1.20)" : "");
      }
    }
  }
  fmt::print("audio: the same beside the tool resampling as we do (our converter, quality and "
             "cut-off), wall and processor time\n");
  for (const char* format : {"flac", "mp3"}) {
    const std::string ours_name = fmt::format("playback/{}/", format);
    const std::string theirs_name = fmt::format("ffmpeg_reference/{}_our_resampler/", format);
    // Both of ffmpeg's times are divisors below, so each is checked.
    if (time(ours_name) > 0 && time(theirs_name) > 0 && cpu_time(theirs_name) > 0) {
      fmt::print("  {:<5} wall {:8.1f} ms vs {:8.1f} ms  ratio {:.2f};  processor {:8.1f} ms vs "
                 "{:8.1f} ms  ratio {:.2f}\n",
                 format, time(ours_name) / 1000, time(theirs_name) / 1000,
                 time(ours_name) / time(theirs_name), cpu_time(ours_name) / 1000,
                 cpu_time(theirs_name) / 1000, cpu_time(ours_name) / cpu_time(theirs_name));
    }
  }
  for (const char* format : {"f32", "i16"}) {
    fmt::print("  output callback, 1024 frames, {}: {:.2f} us  (aim < 20)\n", format,
               time(fmt::format("output_callback/{}/", format)));
  }
  benchmark::Shutdown();
  return 0;
}
