// The library page on the headless platform over a library of 100 000 songs in albums
// of 12 (8 334 albums), each album with one of 200 generated covers. Background work
// (reading and decoding the covers) runs on the real pool, as in the program.
//
// GridFirstFrame: the page is made in a new window and its album lists are read on the
// library's reader thread; the figure is the wall time from making the page to the end
// of the first frame that shows the grid. Aim: under 100 ms.
//
// GridScroll: the open grid, one wheel notch (3 lines) down, then the frame and what the
// loop has ready (covers that landed); down through the grid and back. CPU time of the
// UI thread. Aim: under 4 ms a notch.
//
// GridMemory: resident size before the page is made, and after the grid was scrolled
// through to its end a screen at a time, each screen's covers given time to land. Aim:
// under 150 MiB above the start.
//
// With Google Benchmark's --benchmark_min_time (the test run's quick pass) the library
// holds 1 200 songs and 10 covers, and each benchmark runs a few iterations.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <base/image/image.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <tembro/views/library_page/library_page.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/store/upsert.hpp>
#include <tembro_library/store/writes.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

#include "bench_covers.hpp"

namespace {

namespace fs = std::filesystem;
namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using tembro::views::library_page::LibraryPage;
using tembro::views::library_page::LibraryPageSetup;
using Clock = std::chrono::steady_clock;

constexpr int kSongsPerAlbum = 12;
int g_songs = 100'000;
int g_covers = 200;
bool g_quick = false;

using tembro_bench::make_covers;

struct Fixture {
  fs::path dir;
  fs::path covers_dir;
  std::optional<actor::Library> library;
  ~Fixture() {
    library.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// One library for the process.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    char pattern[] = "/tmp/tembro-library-page-bench-XXXXXX";
    made.dir = mkdtemp(pattern);
    made.covers_dir = made.dir / "covers";
    const auto covers = make_covers(made.covers_dir, g_covers);
    made.library.emplace(
        actor::Library::open(made.dir / "library.db", std::nullopt, nullptr).value());
    constexpr int kBatch = 5000;
    for (int start = 0; start < g_songs; start += kBatch) {
      auto written = made.library->write(
          [&, start](tembro_library::db::Connection& c) -> tembro_library::LibraryResult<void> {
            if (start == 0) {
              for (const auto& cover : covers) {
                auto done = store::upsert_cover(c, cover);
                if (!done)
                  return tl::unexpected(tembro_library::LibraryError(std::move(done.error())));
              }
            }
            store::FolderIdCache folders;
            for (int i = start; i < std::min(g_songs, start + kBatch); ++i) {
              const int album = i / kSongsPerAlbum;
              store::ScannedSong song;
              song.path = fmt::format("/music/Artist {}/Album {}/{:02} Song {}.flac", album % 977,
                                      album, i % kSongsPerAlbum + 1, i);
              song.title = fmt::format("Song {} of the night", i);
              song.artist = fmt::format("Artist {}", album % 977);
              song.album = fmt::format("Album {}", album);
              song.track_no = static_cast<std::uint32_t>(i % kSongsPerAlbum + 1);
              song.duration = 180 + i % 120;
              if (!covers.empty())
                song.cover_hash = covers[static_cast<std::size_t>(album) % covers.size()].hash;
              auto done = store::upsert_song(c, song, folders);
              if (!done)
                return tl::unexpected(tembro_library::LibraryError(std::move(done.error())));
            }
            return {};
          });
      if (!actor::reply_blocking(std::move(written))) {
        std::fprintf(stderr, "library_page_bench: cannot write the library\n");
        std::exit(1);
      }
    }
    return made;
  }();
  return f;
}

double resident_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    std::istringstream fields(line.substr(6));
    double kib = 0;
    fields >> kib;
    return kib / 1024.0;
  }
  return 0;
}

ui::test::TestOptions options() {
  ui::test::TestOptions o;
  o.real_background = true;
  return o;
}

struct Rig {
  ui::test::TestApp app{options()};
  std::optional<ui::test::TestWindow<ui::widgets::Root>> window;
  std::optional<ui::Entity<LibraryPage>> page;

  Rig() {
    app.set_asset_source(kelvane::icon::asset_source());
    kelvane::init(app.cx());
  }
  ~Rig() {
    window.reset();
    page.reset();
    app.run_until_parked();
  }

  void open(Fixture& f) {
    LibraryPageSetup setup;
    setup.library = f.library;
    setup.covers_dir = f.covers_dir;
    // No watcher: nothing changes the library here.
    setup.ctl.spawn_watcher = [](actor::Library, tembro_library::watcher::WatchTimings)
        -> tl::expected<tembro_library::watcher::WatcherHandle, std::error_code> {
      return tl::unexpected(std::make_error_code(std::errc::operation_not_supported));
    };
    window.emplace(
        app.open_window<ui::widgets::Root>(ui::Size{1280, 800}, [&](ui::Window& w, ui::App& cx) {
          page.emplace(LibraryPage::create(std::move(setup), w, cx));
          return ui::widgets::Root::make(ui::AnyView(*page), w, cx);
        }));
  }
  bool loaded() {
    const LibraryPage& p = page->read(app.cx());
    return p.loaded() && !p.albums()->empty();
  }
  bool wait_loaded() {
    return app.run_until([&] { return loaded(); }, std::chrono::seconds(60));
  }
  bool grid_drawn() { return window->window().debug_bounds("library-grid").has_value(); }
};

void BM_GridFirstFrame(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>();
    state.ResumeTiming();
    const auto start = Clock::now();
    rig->open(f);
    if (!rig->wait_loaded()) {
      state.SkipWithError("the albums did not arrive");
      break;
    }
    rig->window->draw();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!rig->grid_drawn()) state.SkipWithError("no grid in the frame");
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["albums"] = static_cast<double>((g_songs + kSongsPerAlbum - 1) / kSongsPerAlbum);
}

const ui::Point kGridPoint{700, 600};

void BM_GridScroll(benchmark::State& state) {
  Fixture& f = fixture();
  Rig rig;
  rig.open(f);
  if (!rig.wait_loaded()) {
    state.SkipWithError("the albums did not arrive");
    return;
  }
  rig.window->draw();
  // Down to the end and back up, a notch at a time; the direction turns when a notch
  // no longer moves the grid.
  float direction = -3;
  int steps = 0;
  int turns = 0;
  for (auto _ : state) {
    rig.window->simulate_scroll(kGridPoint,
                                ui::ScrollDelta{ui::ScrollDelta::Unit::Lines, {0, direction}});
    ++steps;
    state.PauseTiming();
    if (steps % (g_quick ? 10 : 600) == 0) {
      direction = -direction;
      ++turns;
    }
    state.ResumeTiming();
  }
  state.counters["turns"] = turns;
}

void BM_GridMemory(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double start = resident_mib();
    double peak = start;
    {
      Rig rig;
      rig.open(f);
      if (!rig.wait_loaded()) {
        state.SkipWithError("the albums did not arrive");
        break;
      }
      rig.window->draw();
      // A screen at a time (about 750 px) to the end; each screen's covers get a moment to
      // be read and decoded behind.
      // The end is where a screen's step no longer changes what the frame says.
      std::string before;
      for (int screen = 0; screen < 5000; ++screen) {
        rig.window->simulate_scroll(kGridPoint,
                                    ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, -750}});
        (void)rig.app.run_until([] { return false; }, std::chrono::milliseconds(15));
        peak = std::max(peak, resident_mib());
        std::string now = ui::test::scene_texts(rig.window->scene());
        if (now == before) break;
        before = std::move(now);
        state.counters["screens"] = screen + 1;
      }
      const double end = resident_mib();
      state.counters["above_start_mib"] = end - start;
    }
    state.counters["start_mib"] = start;
    state.counters["peak_above_start_mib"] = peak - start;
  }
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--benchmark_min_time")) {
      g_songs = 1200;
      g_covers = 10;
      g_quick = true;
    }
  }
  benchmark::RegisterBenchmark("BM_GridFirstFrame", BM_GridFirstFrame)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(g_quick ? 2 : 10);
  benchmark::RegisterBenchmark("BM_GridScroll", BM_GridScroll)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(g_quick ? 20 : 1200);
  benchmark::RegisterBenchmark("BM_GridMemory", BM_GridMemory)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
