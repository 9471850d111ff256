// Key dispatch and the command palette on the headless platform.
//
// InterceptorDispatch: one key-down through the keystroke interceptor, alternately "g"
// (left pending) and "m" (completes "g m" and dispatches go_to_library to a host that
// does nothing). Aim: under 0.1 ms a key.
//
// PaletteSearchKeystroke: a library of 100 000 songs; the palette's query changes, the
// debounce passes in virtual time, the search runs on the reader thread and its 50 rows
// are built, laid out and painted. Aim: at most 16 ms from the end of the debounce to the
// painted frame.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <kelvane/init.hpp>
#include <tembro/commands/command_center.hpp>
#include <tembro/commands/key_dispatch.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/views/command_palette/palette.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/store/upsert.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

namespace commands = tembro::commands;
namespace palette = tembro::views::command_palette;
namespace actor = tembro_library::actor;

// Both benchmarks install this host. Its fixed answers and empty methods keep the host's own work
// out of the timings: when "g m" completes, navigate returns at once.
class QuietHost : public commands::CommandHost {
 public:
  void open_search(ui::App&) override {}
  void navigate(tembro::route::Route, ui::App&) override {}
  std::uint32_t seek_step(ui::App&) override { return 5; }
  std::uint8_t volume_step(ui::App&) override { return 2; }
  // No value here means the host supplies no bindings of its own.
  std::optional<std::vector<commands::KeyBinding>> custom_bindings(ui::App&) override {
    return std::nullopt;
  }
  commands::ThemeChoice theme(ui::App&) override { return commands::ThemeChoice::Dark; }
  void set_theme(commands::ThemeChoice, ui::App&) override {}
};

// The window needs some root view. An empty one leaves nothing but key handling to measure.
struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div().size_full(); }
};

void BM_InterceptorDispatch(benchmark::State& state) {
  ui::test::TestApp app;
  kelvane::init(app.cx());
  commands::CommandCenter::install(app.cx(), std::make_shared<QuietHost>());
  auto window = app.open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  // Both keystrokes are parsed once here, so the loop times dispatch alone. The results are
  // dereferenced unchecked, which holds only while the literals are valid keystrokes.
  ui::KeystrokeEvent g{*ui::Keystroke::parse("g"), false};
  ui::KeystrokeEvent m{*ui::Keystroke::parse("m"), false};
  // The whole loop runs inside a single update, so the cost of entering and leaving the window is
  // not charged to each key.
  window.update([&](Blank&, ui::Window& w, ui::Context<Blank>& cx) {
    // The order matters: g must come first, or m would arrive with no sequence pending. A run with
    // an odd number of keys ends on a pending g, which does not reach the next run because each
    // call builds its own app.
    bool second = false;
    for (auto _ : state) {
      benchmark::DoNotOptimize(commands::intercept_keystroke(second ? m : g, w, cx.app()));
      second = !second;
    }
  });
}
BENCHMARK(BM_InterceptorDispatch)->Unit(benchmark::kMicrosecond);

struct Page {
  ui::Entity<palette::CommandPalette> view;
  ui::Div render(ui::Window&, ui::Context<Page>&) {
    return std::move(ui::div().size_full().child(view));
  }
};

// Fills the library in writes of 1 000 songs, waiting for each reply before sending the next; 100
// 000 songs take 100 writes. The index in the path keeps every path distinct, so no upsert lands
// on an earlier song. Song 5000, for example, becomes "/music/artist 15/album 1/song 5000.flac".
actor::Library library_of(const std::filesystem::path& file, int songs) {
  actor::Library library = actor::Library::open(file, std::nullopt, nullptr).value();
  for (int start = 0; start < songs; start += 1000) {
    auto written = library.write(
        [start,
         songs](tembro_library::db::Connection& connection) -> tembro_library::LibraryResult<void> {
          tembro_library::store::FolderIdCache cache;
          // The bound cuts the last batch short when the count is no multiple of 1 000: with 2 500
          // songs the third batch covers 2000 to 2499.
          for (int i = start; i < std::min(songs, start + 1000); ++i) {
            tembro_library::store::ScannedSong song;
            song.path = fmt::format("/music/artist {}/album {}/song {}.flac", i % 997, i % 4999, i);
            song.title = fmt::format("Song {} of the night", i);
            song.artist = fmt::format("Artist {}", i % 997);
            song.album = fmt::format("Album {}", i % 4999);
            song.duration = 200;
            auto done = tembro_library::store::upsert_song(connection, song, cache);
            if (!done) return tl::unexpected(tembro_library::LibraryError(std::move(done.error())));
          }
          return {};
        });
    (void)actor::reply_blocking(std::move(written));
  }
  return library;
}

void BM_PaletteSearchKeystroke(benchmark::State& state) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tembro-palette-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  ui::test::TestApp app;
  kelvane::init(app.cx());
  commands::CommandCenter::install(app.cx(), std::make_shared<QuietHost>());
  tembro::state::LibraryGlobal::install(app.cx(), library_of(dir / "library.db", 100'000));
  auto window = app.open_window<Page>({900, 700}, [](ui::Window& w, ui::App& cx) {
    auto view = palette::create_palette(w, cx, nullptr, nullptr);
    return cx.new_entity<Page>([&](ui::Context<Page>&) { return Page{std::move(view)}; });
  });
  // Reaches the palette through the window and its page, and hands back whatever f returns. The
  // steps below use it to change the palette and to read it.
  const auto with = [&](auto f) {
    return window.update([&](Page& page, ui::Window& w, ui::Context<Page>& cx) {
      return page.view.update(cx.app(),
                              [&](palette::CommandPalette& p, palette::CommandPalette::Cx& pcx) {
                                return f(p, w, pcx);
                              });
    });
  };
  with([](palette::CommandPalette& p, ui::Window& w, palette::CommandPalette::Cx& cx) {
    p.open(w, cx);
  });
  const auto searching = [&] {
    return with([](palette::CommandPalette& p, ui::Window&, palette::CommandPalette::Cx&) {
      return p.searching();
    });
  };
  std::size_t rows = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The number runs from 10 to 89 and then wraps. The 40 iterations use "song 10" to "song 49",
    // so no query repeats and each one differs from the text before it.
    const std::string query = fmt::format("song {}", 10 + n++ % 80);
    with([&](palette::CommandPalette& p, ui::Window&, palette::CommandPalette::Cx& cx) {
      p.set_query(query, cx);
    });
    state.ResumeTiming();
    // The search task sets its debounce timer when it first runs: let it, then move the
    // clock past the timer.
    app.run_until_parked();
    app.advance_clock(palette::kSearchDebounce);
    // The debounce passes in virtual time and adds no waiting, but the search is real work on
    // another thread, so this wait is part of the measured time. The limit of 30 seconds ends the
    // run with an error if no result comes.
    if (!app.run_until([&] { return !searching(); }, std::chrono::seconds(30))) {
      state.SkipWithError("the search did not finish");
      break;
    }
    window.draw();
    // Overwritten in each round, so the counter reports the rows of the last finished search.
    rows = with([](palette::CommandPalette& p, ui::Window&, palette::CommandPalette::Cx&) {
      return p.rows().size();
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
  std::filesystem::remove_all(dir);
}
// The fixed count spares the framework its trial runs to find one; each would fill a new library
// of 100 000 songs.
BENCHMARK(BM_PaletteSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
BENCHMARK_MAIN();
