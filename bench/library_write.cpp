// Saving a tag edit against the least a safe replacement costs: each save of a 10 MB
// FLAC and a 10 MB MP3 (copy, write, read back, sync, rename) beside copying the same
// file to a sibling, syncing it and renaming it over the original. Aim: within 2x. The
// same save as the editor makes it, through the metadata worker.
// Then a burst of 1 000 new files moved under a watched root, with the debounce set to
// zero: the time from the move to the library's event, and how many batches it took.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <base/file.hpp>
#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/metadata_ops/metadata_ops.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/tags/writer.hpp>
#include <tembro_library/watcher/watcher.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tembro_library;

bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tembro-write-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return fs::path(pattern);
  }();
  return dir;
}

// The test run's quick pass, which only checks that each benchmark runs: songs a tenth as
// long.
bool g_quick = false;

// About 10 MB of noise (1 MB in the quick pass): noise does not compress, so the sizes are
// predictable.
fs::path ten_mb(const std::string& extension) {
  const fs::path out = work_dir() / ("song." + extension);
  if (fs::exists(out)) return out;
  std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-v",
      "error",  "-y",       "-f",
      "lavfi",  "-i",       "anoisesrc=color=white:amplitude=0.5:sample_rate=44100"};
  if (extension == "flac")
    args.insert(args.end(), {"-t", g_quick ? "8.5" : "85", "-ac", "2", "-c:a", "flac"});
  else
    args.insert(args.end(),
                {"-t", g_quick ? "25" : "250", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "320k"});
  args.insert(args.end(), {"-metadata", "title=Noise", "-metadata", "artist=Bench", out.string()});
  if (!run(args)) throw std::runtime_error("ffmpeg could not write " + out.string());
  return out;
}

void BM_SaveEdit(benchmark::State& state, const std::string& extension) {
  const fs::path song = ten_mb(extension);
  std::int64_t round = 0;
  for (auto _ : state) {
    tags::TagChanges changes;
    changes.title = "Title " + std::to_string(round++);
    auto written = tags::write_tags(song, changes, tags::kMergeFill);
    if (!written) state.SkipWithError(written.error().message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(song)));
}

// The floor: the same copy, a sync of the copy and of the folder, and the rename.
void BM_CopyAndSync(benchmark::State& state, const std::string& extension) {
  const fs::path song = ten_mb(extension);
  const fs::path copy = work_dir() / ("copy." + extension);
  for (auto _ : state) {
    fs::copy_file(song, copy, fs::copy_options::overwrite_existing);
    base::UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) state.SkipWithError("cannot sync the copy");
    fd.reset();
    fs::rename(copy, song);
    (void)base::sync_directory(work_dir());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(song)));
}

BENCHMARK_CAPTURE(BM_CopyAndSync, flac, std::string("flac"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveEdit, flac, std::string("flac"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CopyAndSync, mp3, std::string("mp3"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveEdit, mp3, std::string("mp3"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The editor's save through the metadata worker: a replacing save without lyrics (the
// editor's own mode), which also has the worker read the song for its lyrics and store
// what the file holds afterwards. The song is outside the library, so no row is written.
void BM_EditorSave(benchmark::State& state, const std::string& extension) {
  const fs::path song = ten_mb(extension);
  const fs::path dir = work_dir() / ("editor-" + extension);
  fs::create_directories(dir);
  auto library = actor::Library::open(dir / "library.db", std::nullopt, nullptr);
  if (!library) throw std::runtime_error("cannot open the library");
  auto started = metadata_ops::MetadataOps::start(*library, dir / "covers");
  if (!started) throw std::runtime_error("cannot start the metadata worker");
  std::optional<metadata_ops::MetadataOps> ops(std::move(*started));
  std::int64_t round = 0;
  for (auto _ : state) {
    tags::TagChanges changes;
    changes.title = "Title " + std::to_string(round++);
    changes.artist = "Bench";
    auto answer = ops->submit_save(store::SongKey::path(song), changes, tags::kMergeReplace,
                                   std::nullopt)
                      .recv_timeout(std::chrono::seconds(60));
    if (!answer || !*answer || !**answer) state.SkipWithError("the editor's save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(song)));
  ops.reset();
  library->close().wait_blocking();
}

BENCHMARK_CAPTURE(BM_EditorSave, flac, std::string("flac"))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime() // the worker's thread does the work
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EditorSave, mp3, std::string("mp3"))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime() // the worker's thread does the work
    ->UseRealTime();

// ---- the watcher burst

int g_batches = 0;

void BM_WatcherBurst(benchmark::State& state) {
  const fs::path dir = work_dir() / "watched";
  fs::create_directories(dir / "music");
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  auto library = actor::Library::open(dir / "library.db", std::nullopt,
                                      covers::make_cover_sink(dir / "cache"));
  if (!library) throw std::runtime_error("cannot open the library");
  if (!library->add_root_blocking(library->lock_indexing_blocking(), dir / "music"))
    throw std::runtime_error("cannot add the root");
  const fs::path tiny = work_dir() / "tiny.mp3";
  if (!run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=0.2", "-c:a", "libmp3lame", tiny.string()}))
    throw std::runtime_error("ffmpeg could not write the small song");
  auto events = library->subscribe();
  auto started =
      watcher::spawn_thread(*library, {std::chrono::nanoseconds(0), std::chrono::seconds(30)});
  if (!started) throw std::runtime_error("cannot start the watcher");
  std::optional<watcher::WatcherHandle> handle;
  handle.emplace(std::move(*started));
  // The watcher registers the root on its own thread; a benchmark may simply give it time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int round = 0;
  for (auto _ : state) {
    const fs::path staging = work_dir() / ("burst" + std::to_string(round));
    fs::create_directories(staging);
    for (int i = 0; i < 1000; ++i)
      fs::copy_file(tiny, staging / (std::to_string(i) + ".mp3"));
    while (events.try_recv()) {
    }
    const auto start = std::chrono::steady_clock::now();
    fs::rename(staging, dir / "music" / ("burst" + std::to_string(round++)));
    std::uint64_t added = 0;
    while (added < 1000) {
      auto event = events.recv_timeout(std::chrono::seconds(60));
      if (!event) {
        state.SkipWithError("the burst never reached the library");
        break;
      }
      if (const auto* synced = std::get_if<actor::LibraryEvent::Synced>(&event->value)) {
        added += synced->summary.added;
        ++g_batches;
      }
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  handle.reset();
  library->close().wait_blocking();
}


class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      milliseconds[run.benchmark_name()] =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }
};

} // namespace

int main(int argc, char** argv) {
  // Three bursts, or one in the quick pass.
  int bursts = 3;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with("--benchmark_min_time")) {
      bursts = 1;
      g_quick = true;
    }
  benchmark::RegisterBenchmark("BM_WatcherBurst", BM_WatcherBurst)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(bursts);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& ms = reporter.milliseconds;
  fmt::print("\n");
  for (const char* format : {"flac", "mp3"}) {
    const auto save = ms.find(fmt::format("BM_SaveEdit/{}/real_time", format));
    const auto copy = ms.find(fmt::format("BM_CopyAndSync/{}/real_time", format));
    if (save != ms.end() && copy != ms.end())
      fmt::print(
          "tag save of a 10 MB {:4}: ours {:7.1f} ms   copy and sync {:7.1f} ms   ratio {:4.2f}"
          "   (aim: ratio <= 2)\n",
          format, save->second, copy->second, save->second / copy->second);
    const auto editor = ms.find(fmt::format("BM_EditorSave/{}/real_time", format));
    if (editor != ms.end() && copy != ms.end())
      fmt::print("the editor's save of a 10 MB {:4}: {:7.1f} ms   ratio to copy and sync {:4.2f}\n",
                 format, editor->second, editor->second / copy->second);
  }
  for (const auto& [name, value] : ms)
    if (name.starts_with("BM_WatcherBurst"))
      fmt::print("1 000 new files under a watched root: {:7.1f} ms from the move to the library "
                 "event, {:.1f} batches per burst   (aim: 1 batch)\n",
                 value, static_cast<double>(g_batches) / bursts);
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
