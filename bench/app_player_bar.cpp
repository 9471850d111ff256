// The player bar's window while a song plays, with its title scrolling and its seek bar
// following the clock: ten seconds of playback in virtual time, drawn at 60 frames a
// second where anything asks for a frame. The engine runs on its thread with the fake
// output, fed as the clock moves.
//
// `cpu_ms_per_s`: CPU time of the UI thread (renders, layout, prepaint, paint and the
// Player's own work) per second of playback. Aim: under 2 ms.
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include <kelvane/init.hpp>
#include <tembro/player/player.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/player_bar/player_bar.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "audio_fixtures.hpp"
#include "fake_output.hpp"

namespace {

using namespace std::chrono_literals;

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Host {
  ui::Entity<tembro::views::player_bar::PlayerBar> bar;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return ui::div().size_full().child(ui::AnyView(bar).cached(ui::style().size_full()));
  }
};

void BM_PlayerBarWhilePlaying(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tembro-bar-bench";
  std::filesystem::create_directories(dir);
  // A title far wider than its box, so that it scrolls.
  const std::filesystem::path song =
      dir / "A song whose title is far too long to fit in the bar.flac";
  if (!std::filesystem::exists(song)) {
    tembro_audio::test::Tone tone;
    tone.seconds = 30.0;
    tone.codec = {};
    tembro_audio::test::make_tone(song, tone);
  }
  for (auto _ : state) {
    ui::test::TestApp t;
    kelvane::init(t.cx());
    tembro::state::SettingsStore::install(t.cx(), tembro_core::settings::Settings{}, std::nullopt);
    auto device = std::make_shared<tembro_audio::test::FakeDevice>();
    tembro::player::PlayerSetup setup;
    setup.backend = tembro_audio::test::make_fake_backend(device);
    auto player = tembro::player::Player::create(t.cx(), std::move(setup));
    if (!player) {
      state.SkipWithError("the player did not start");
      return;
    }
    tembro::player::PlayerHandle::install(t.cx(), *player);
    auto window = t.open_window<Host>({1280, 110}, [](ui::Window& w, ui::App& app) {
      auto bar = tembro::views::player_bar::PlayerBar::create(w, app, std::nullopt);
      return app.new_entity<Host>([bar](ui::Context<Host>&) { return Host{bar}; });
    });
    player->update(t.cx(), [&](tembro::player::Player& p, tembro::player::Player::Cx& cx) {
      p.open_paths({song}, cx);
    });
    auto audible = [&] { return !player->read(t.cx()).silence(); };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!audible() && std::chrono::steady_clock::now() < deadline) {
      if (auto stream = device->open_stream()) stream->fill(1024);
      t.run_until(audible, 5ms);
    }
    if (!audible()) {
      state.SkipWithError("the song did not start");
      return;
    }
    constexpr auto kFrame = std::chrono::microseconds(16'667);
    constexpr int kFrames = 600; // 10 s
    double cpu = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (auto stream = device->open_stream()) {
        stream->fill(static_cast<std::size_t>(stream->sample_rate / 60));
      }
      const double before = thread_cpu_ms();
      t.advance_clock(kFrame);
      cpu += thread_cpu_ms() - before;
    }
    state.counters["cpu_ms_per_s"] = cpu / 10.0;
    (void)window;
  }
}
BENCHMARK(BM_PlayerBarWhilePlaying)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
