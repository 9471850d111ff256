// One watcher batch that deletes a 5 000-song folder from a 100 000-song library: the
// batch names the folder and each of its files, as inotify reports a `rm -r`. The rows
// stand for files that are not on disk; only the library's root holds a file, so that
// it counts as present. Each run marks the same 5 000 songs missing (later runs find
// them marked already). Aim: under 200 ms.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/store/upsert.hpp>
#include <tembro_library/watcher/batch.hpp>

namespace {

namespace fs = std::filesystem;
using namespace tembro_library;

constexpr int kSongsPerFolder = 100;
// --songs=N makes the library smaller, the removed folder a twentieth of it (the test run's
// quick pass, which also asks for one run with --benchmark_min_time).
int g_songs = 100'000;
int g_removed = 5'000;
bool g_quick = false;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "tembro-watcher-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

struct Setup {
  fs::path dir;
  std::optional<actor::Library> library;
  watcher::WatchBatch batch;
};

Setup* g_setup = nullptr;

Setup& setup() {
  static Setup made = [] {
    Setup s;
    s.dir = make_temp_dir();
    const fs::path music = s.dir / "music";
    fs::create_directories(music);
    std::ofstream(music / "keep.txt") << "present";
    ::setenv("XDG_CACHE_HOME", (s.dir / "cache").c_str(), 1);
    auto opened = actor::Library::open(s.dir / "library.db", std::nullopt,
                                       covers::make_cover_sink(s.dir / "cache"));
    if (!opened) throw std::runtime_error("cannot open the library");
    s.library.emplace(std::move(*opened));
    // The removed folder sorts in the middle of the library.
    const fs::path removed = music / "m removed";
    std::vector<store::ScannedSong> chunk;
    for (int i = 0; i < g_songs; ++i) {
      store::ScannedSong song;
      song.path = i < g_removed ? removed / fmt::format("{:04} track.mp3", i)
                               : music / fmt::format("folder {:04}", i / kSongsPerFolder) /
                                     fmt::format("{:03} track.mp3", i % kSongsPerFolder);
      song.title = fmt::format("Song {}", i);
      song.duration = 200;
      song.modified = 1'700'000'000'000 + i;
      song.size = 4'000'000 + static_cast<std::uint64_t>(i);
      if (i < g_removed) s.batch.changed.push_back(song.path);
      chunk.push_back(std::move(song));
      if (chunk.size() == 100 || i + 1 == g_songs) {
        if (!actor::reply_blocking(
                s.library->send(actor::jobs::index_batch({}, std::exchange(chunk, {})))))
          throw std::runtime_error("cannot write the library");
      }
    }
    s.batch.changed.push_back(removed);
    if (!actor::reply_blocking(s.library->send(actor::jobs::add_root(music))))
      throw std::runtime_error("cannot record the root");
    return s;
  }();
  g_setup = &made;
  return made;
}

void BM_BatchRemovesAFolder(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto [sender, receiver] = base::oneshot::channel<reconcile::ReconcileResult>();
    watcher::handle_batch(*s.library, s.batch, std::move(sender));
    auto result = receiver.recv();
    if (!result || !*result) {
      state.SkipWithError("the batch failed");
      return;
    }
  }
}
} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--songs=")) {
      g_songs = std::max(20, std::atoi(argv[i] + 8));
      g_removed = g_songs / 20;
    }
    g_quick = g_quick || arg.starts_with("--benchmark_min_time");
  }
  benchmark::RegisterBenchmark("BM_BatchRemovesAFolder", BM_BatchRemovesAFolder)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(g_quick ? 1 : 5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_setup) {
    g_setup->library->close().wait_blocking();
    std::error_code ignored;
    fs::remove_all(g_setup->dir, ignored);
  }
  return 0;
}
