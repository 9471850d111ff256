// The song list of a playlist on the headless platform, at 1 000, 10 000 and 250 000 songs.
//
// SongListFirstFrame: a new list of the playlist; once its songs arrived from the reader
// thread, the one frame that lays out and paints it. Aim: under 100 ms, flat in the size.
//
// SongListScrollFrame: the open list scrolled by a wheel turn (down, then up again) and
// the frame that follows. Aim: under 4 ms a frame, flat in the size.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <kelvane/init.hpp>
#include <tembro/views/song_list/song_list.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/store/playlists.hpp>
#include <tembro_library/store/upsert.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using tembro::views::song_list::SongList;
using tembro::views::song_list::SongListSetup;
using tembro::views::song_list::SongListState;

struct Fixture {
  std::filesystem::path dir;
  std::optional<actor::Library> library;
  std::int64_t playlist = 0;
};

// One library per size, made once: a playlist holding every song.
Fixture& fixture(int songs) {
  static std::map<int, Fixture> made;
  auto found = made.find(songs);
  if (found != made.end()) return found->second;
  Fixture& f = made[songs];
  char pattern[] = "/tmp/tembro-song-list-bench-XXXXXX";
  f.dir = mkdtemp(pattern);
  f.library.emplace(actor::Library::open(f.dir / "library.db", std::nullopt, nullptr).value());
  auto created = f.library->write(
      [](tembro_library::db::Connection& c) -> tembro_library::LibraryResult<std::int64_t> {
        auto id = store::create_playlist(c, "All", "#336699");
        if (!id) return tl::unexpected(tembro_library::LibraryError(std::move(id.error())));
        return *id;
      });
  f.playlist = actor::reply_blocking(std::move(created)).value();
  for (int start = 0; start < songs; start += 5000) {
    auto written = f.library->write(
        [start, songs, playlist = f.playlist](
            tembro_library::db::Connection& c) -> tembro_library::LibraryResult<void> {
          store::FolderIdCache cache;
          for (int i = start; i < std::min(songs, start + 5000); ++i) {
            store::ScannedSong song;
            song.path = fmt::format("/music/artist {}/album {}/song {}.flac", i % 997, i % 4999, i);
            song.title = fmt::format("Song {} of the night", i);
            song.artist = fmt::format("Artist {}", i % 997);
            song.album = fmt::format("Album {}", i % 4999);
            song.duration = 200 + i % 300;
            auto up = store::upsert_song(c, song, cache);
            if (!up) return tl::unexpected(tembro_library::LibraryError(std::move(up.error())));
            auto added = store::add_to_playlist(c, playlist, up->id);
            if (!added)
              return tl::unexpected(tembro_library::LibraryError(std::move(added.error())));
          }
          return {};
        });
    (void)actor::reply_blocking(std::move(written));
  }
  return f;
}

struct Page {
  std::optional<ui::Entity<SongList>> list;
  ui::Div render(ui::Window&, ui::Context<Page>&) {
    ui::Div root = ui::div();
    root.size_full().flex_col();
    if (list) root.child(*list);
    return root;
  }
};

struct Bench {
  ui::test::TestApp app;
  ui::test::TestWindow<Page> window;
  Bench()
      : window(app.open_window<Page>({1100, 720}, [](ui::Window&, ui::App& cx) {
          return cx.new_entity<Page>([](ui::Context<Page>&) { return Page{}; });
        })) {
    kelvane::init(app.cx());
  }
  // A new list of the playlist, with its rows landed; nothing drawn yet.
  bool open(Fixture& f) {
    window.update([&](Page& page, ui::Window&, ui::Context<Page>& cx) {
      page.list = SongList::create(
          SongListSetup{f.library, tembro_library::store::SongListKey::playlist(f.playlist),
                        std::nullopt, std::nullopt},
          cx.app());
      cx.notify();
    });
    return app.run_until(
        [&] {
          return window.update([](Page& page, ui::Window&, ui::Context<Page>& cx) {
            return page.list->read(cx.app()).state() == SongListState::Loaded;
          });
        },
        std::chrono::seconds(120));
  }
};

void BM_SongListFirstFrame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bench.open(f)) state.SkipWithError("the songs did not arrive");
    state.ResumeTiming();
    bench.window.draw();
  }
}
BENCHMARK(BM_SongListFirstFrame)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(250'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_SongListScrollFrame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  Bench bench;
  if (!bench.open(f)) state.SkipWithError("the songs did not arrive");
  bench.window.draw();
  // Far enough down that the banner has collapsed, then a turn down and a turn up.
  const ui::Point rows{600, 500};
  for (int i = 0; i < 4; ++i) {
    bench.window.simulate_scroll(rows, ui::ScrollDelta{ui::ScrollDelta::Unit::Lines, {0, -5}});
    bench.window.draw();
  }
  bool down = true;
  for (auto _ : state) {
    bench.window.simulate_scroll(
        rows, ui::ScrollDelta{ui::ScrollDelta::Unit::Lines, {0, down ? -3.0f : 3.0f}});
    bench.window.draw();
    down = !down;
  }
}
BENCHMARK(BM_SongListScrollFrame)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(250'000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
