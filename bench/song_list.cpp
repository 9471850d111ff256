// The song list of a playlist on the headless platform, at 1 000, 10 000 and 250 000 songs.
//
// SongListFirstFrame: a new list of the playlist, made outside the window; once its songs
// arrived from the reader thread, it goes into the window and the timed frame is the first
// that lays it out and paints it. Aim: under 100 ms, flat in the size.
//
// SongListScrollFrame: the open list scrolled by a wheel turn (down, then up again) and
// the frame that follows. Aim: under 4 ms a frame, flat in the size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
            // Albums of 12 songs in folders of their own, as a real library lays them out
            // (a folder a song made the setup take most of an hour at 250 000).
            const int album = i / 12;
            song.path =
                fmt::format("/music/artist {}/album {}/song {}.flac", album % 997, album, i);
            song.title = fmt::format("Song {} of the night", i);
            song.artist = fmt::format("Artist {}", album % 997);
            song.album = fmt::format("Album {}", album);
            song.duration = 200 + i % 300;
            auto up = store::upsert_song(c, song, cache);
            if (!up) return tl::unexpected(tembro_library::LibraryError(std::move(up.error())));
          }
          return {};
        });
    (void)actor::reply_blocking(std::move(written));
  }
  // Every song into the playlist in one statement, in id order: one add_to_playlist a song
  // looks for the last position each time, and 250 000 of them take most of an hour.
  auto filled = f.library->write(
      [playlist =
           f.playlist](tembro_library::db::Connection& c) -> tembro_library::LibraryResult<void> {
        auto statement =
            c.prepare("INSERT INTO playlist_songs (playlist_id, song_id, position, added_at)\n"
                      "    SELECT ?1, id, ROW_NUMBER() OVER (ORDER BY id) - 1, 0 FROM songs");
        if (!statement)
          return tl::unexpected(tembro_library::LibraryError(std::move(statement.error())));
        if (auto bound = statement->bind_all(playlist); !bound)
          return tl::unexpected(tembro_library::LibraryError(std::move(bound.error())));
        if (auto stepped = statement->step(); !stepped)
          return tl::unexpected(tembro_library::LibraryError(std::move(stepped.error())));
        return {};
      });
  if (!actor::reply_blocking(std::move(filled))) {
    std::fprintf(stderr, "song_list_bench: cannot fill the playlist\n");
    std::exit(1);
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
  // A new list of the playlist with its rows landed, not in the window yet: the frame
  // that shows() it is its first.
  bool load(Fixture& f) {
    // The list before goes first: its release is the leaving page's cost, not this frame's.
    window.update([&](Page& page, ui::Window&, ui::Context<Page>& cx) {
      page.list.reset();
      cx.notify();
    });
    app.run_until_parked();
    pending = SongList::create(
        SongListSetup{f.library, tembro_library::store::SongListKey::playlist(f.playlist),
                      std::nullopt, std::nullopt},
        app.cx());
    return app.run_until([&] { return pending->read(app.cx()).state() == SongListState::Loaded; },
                         std::chrono::seconds(120));
  }
  void show() {
    window.update([&](Page& page, ui::Window&, ui::Context<Page>& cx) {
      page.list = std::move(pending);
      pending.reset();
      cx.notify();
    });
  }
  bool open(Fixture& f) {
    if (!load(f)) return false;
    show();
    return true;
  }
  std::optional<ui::Entity<SongList>> pending;
  std::size_t rows() {
    return window.update([](Page& page, ui::Window&, ui::Context<Page>& cx) {
      return page.list->read(cx.app()).rows()->size();
    });
  }
};

void BM_SongListFirstFrame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bench.load(f)) state.SkipWithError("the songs did not arrive");
    state.ResumeTiming();
    bench.show();
    bench.window.draw();
  }
  state.counters["rows"] = static_cast<double>(bench.rows());
  state.counters["texts"] = static_cast<double>(bench.window.scene().text_runs().size());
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
