// The now-playing views on the headless renderer, over a Player with the fake output.
//
// QueueScroll/<songs>: the queue panel of a queue of that many songs in a 360 × 700
// window; one wheel step of 52 px (a row), then the frame. Aim: under 4 ms a frame at
// 10 000 songs, and no more at 100 000.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <kelvane/init.hpp>
#include <tembro/app/settings_store.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/queue_panel/queue_panel.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "fake_output.hpp"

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
    tembro::app::SettingsStore::install(app.cx(), tembro_core::settings::Settings{}, std::nullopt);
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
BENCHMARK(BM_QueueScroll)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
