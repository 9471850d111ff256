// The now-playing views on the headless renderer, over a Player with the fake output.
//
// QueueScroll/<songs>: the queue panel of a queue of that many songs in a 360 × 700
// window; one wheel step of 52 px (a row), then the frame. Aim: under 4 ms a frame at
// 10 000 songs, and no more at 100 000.
//
// TimelineLineChange: the now-playing page (1280 × 800) playing a library song of 200
// timed lines a second apart with 200 lines of lyrics, over the fake output. Outside the
// timing the device plays on into the next line while the UI loop stands still; timed is
// the player clock's next tick (the clock stepped to 2 ms before it), in which the
// timeline box finds the new line, and the frame that follows. CPU time of the UI
// thread. Aim: under 1 ms a line change.
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <kelvane/init.hpp>
#include <tembro/player/player.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/queue_panel/queue_panel.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include <tembro/views/now_playing/now_playing.hpp>
#include <tembro/views/timeline_box/timeline_box.hpp>

#include "fake_output.hpp"
#include "player_fixture.hpp"

namespace {

using tembro::player::Player;
using tembro_core::queue::SongRef;

struct Rig {
  ui::test::TestApp app;
  std::shared_ptr<tembro_audio::test::FakeDevice> device =
      std::make_shared<tembro_audio::test::FakeDevice>();
  std::optional<ui::Entity<Player>> player;

  Rig() {
    kelvane::init(app.cx());
    tembro::state::SettingsStore::install(app.cx(), tembro_core::settings::Settings{},
                                          std::nullopt);
    tembro::player::PlayerSetup setup;
    setup.backend = tembro_audio::test::make_fake_backend(device);
    auto created = Player::create(app.cx(), std::move(setup));
    if (!created) throw std::runtime_error(created.error().message);
    player = *created;
    tembro::player::PlayerHandle::install(app.cx(), *player);
    app.run_until_parked();
  }
};

struct Host {
  ui::AnyView child;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().child(child));
  }
};

void BM_QueueScroll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Rig rig;
  std::vector<SongRef> songs;
  songs.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    songs.push_back(SongRef::external(fmt::format("/music/Artist {}/Song {}.flac", i % 97, i)));
  rig.player->update(rig.app.cx(),
                     [&](Player& p, Player::Cx& cx) { p.enqueue(std::move(songs), cx); });
  rig.app.run_until_parked();
  ui::Entity<tembro::views::queue_panel::QueuePanel> panel =
      tembro::views::queue_panel::QueuePanel::create(rig.app.cx(), std::nullopt, *rig.player);
  auto window = rig.app.open_window<Host>({360, 700}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{ui::AnyView(panel)}; });
  });
  panel.read(rig.app.cx()).list().scroll_to_item(count / 2, kelvane::list::ScrollAlign::Center);
  window.draw();
  window.draw();
  float step = -52;
  for (auto _ : state) {
    window.simulate_scroll({180, 350}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, step}});
    step = -step;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["songs"] = static_cast<double>(panel.read(rig.app.cx()).entries().size());
}

// The player fixture of the app tests, outside GoogleTest: its setup is what the bench
// needs (a library, the player over the fake output) and nothing here is a test.
class PlayerRig : public tembro::player::test::PlayerFixture {
 public:
  using PlayerFixture::add_song;
  using PlayerFixture::app;
  using PlayerFixture::device_;
  using PlayerFixture::library_;
  using PlayerFixture::player;
  using PlayerFixture::player_entity;
  using PlayerFixture::start;
  using PlayerFixture::test_app;
  using PlayerFixture::wait;
  using PlayerFixture::wait_for_engine;
  void TestBody() override {}
};

struct PageHost {
  ui::Entity<tembro::views::now_playing::NowPlaying> page;
  ui::Div render(ui::Window&, ui::Context<PageHost>&) {
    return std::move(ui::div().size_full().child(page));
  }
};

void BM_TimelineLineChange(benchmark::State& state) {
  using tembro::views::timeline_box::TimelineBox;
  constexpr int kLines = 200;
  std::string timeline;
  std::string lyrics;
  for (int i = 0; i < kLines; ++i) {
    timeline += fmt::format("{}:{:02} Line {} of the song\n", i / 60, i % 60, i);
    lyrics += fmt::format("Line {} of the song, sung a little longer\n", i);
  }
  PlayerRig rig;
  kelvane::init(rig.app());
  const auto song = rig.add_song(tembro::player::test::shared_tone("timeline", kLines + 1.0),
                                 {.title = "Sections", .lyrics = lyrics, .timeline = timeline});
  rig.start();
  if (!rig.wait([&] { return rig.player().restored(); })) {
    state.SkipWithError("the player did not start");
    return;
  }
  rig.player_entity().update(rig.app(), [&](Player& p, Player::Cx& cx) {
    p.play_category_result({song.ref()}, song.ref(), cx);
  });
  if (!rig.wait([&] {
        return rig.player().queue().current == song.ref() && rig.player().extras_loaded() &&
               rig.player().timed_lines().size() == kLines;
      })) {
    state.SkipWithError("the song did not load");
    return;
  }
  auto window = rig.test_app().open_window<PageHost>({1280, 800}, [&](ui::Window& w, ui::App& cx) {
    tembro::views::now_playing::NowPlayingSetup setup;
    setup.library = rig.library_;
    setup.on_now_playing_route = true;
    auto page = tembro::views::now_playing::NowPlaying::create(w, cx, std::move(setup));
    return cx.new_entity<PageHost>([&](ui::Context<PageHost>&) { return PageHost{page}; });
  });
  window.draw();
  rig.test_app().run_until_parked();
  const auto box = window.update([](PageHost& h, ui::Window&, ui::Context<PageHost>& cx) {
    return h.page.read(cx).timeline();
  });
  const auto stream = rig.device_->wait_for_open_stream(std::chrono::seconds(20));
  if (!stream) {
    state.SkipWithError("the engine opened no stream");
    return;
  }
  // Find the ticker's phase: step the clock until it ticks; the next tick is one interval on.
  const auto ticks = [&] { return rig.player().clock().read(rig.app()).ticks(); };
  constexpr auto kStep = std::chrono::milliseconds(2);
  for (const std::uint64_t before = ticks(); ticks() == before;)
    rig.test_app().advance_clock(kStep);
  std::size_t changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The device plays on to the middle of the next line while the UI loop stands still.
    const auto now = box.read(rig.app()).current();
    const double target = static_cast<double>(now.value_or(0) + 1) + 0.5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rig.player().position() < target && std::chrono::steady_clock::now() < deadline) {
      if (stream->fill(1024).empty()) std::this_thread::yield();
    }
    // Up to just before the tick: the frames of what animates on the page meanwhile (the
    // playing bars) are not the line change's.
    rig.test_app().advance_clock(tembro::player::kTickInterval - kStep);
    state.ResumeTiming();
    // The player clock's tick finds the new line and the frame follows.
    rig.test_app().advance_clock(kStep);
    state.PauseTiming();
    if (box.read(rig.app()).current() != now) ++changes;
    state.ResumeTiming();
  }
  state.counters["changes"] = static_cast<double>(changes);
}

} // namespace

int main(int argc, char** argv) {
  // The test run's quick pass asks for one brief run of each: a few line changes do.
  bool quick = false;
  for (int i = 1; i < argc; ++i)
    quick = quick || std::string_view(argv[i]).starts_with("--benchmark_min_time");
  // The queue of the quick pass is a twentieth as long: filling 100 000 songs is most of
  // its time under the sanitizers, and the scroll is the same code.
  benchmark::RegisterBenchmark("BM_QueueScroll", BM_QueueScroll)
      ->Arg(quick ? 500 : 10'000)
      ->Arg(quick ? 5'000 : 100'000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TimelineLineChange", BM_TimelineLineChange)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(quick ? 5 : 150);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
