// Cached views: a window whose tree of 5 000 elements sits in 100 islands of 50 elements,
// each a view in a box of 240 × 240 px, ten by ten. Every frame one island notifies and
// the window draws.
//
// CachedIslandNotifies: the tree and its islands are cached views, so the frame renders
// and lays out only the island that notified (`renders` counts the views rendered per
// frame: 1) and prepaints and paints the kept trees of the others.
// UncachedIslandNotifies: the same tree with plain views, rendered and laid out whole
// every frame (`renders`: 101, the tree and every island).
// Aim: the cached frame under a third of the uncached one.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

constexpr int kIslands = 100;
constexpr int kRowsPerIsland = 10; // a row and its four children: 50 elements an island
constexpr float kRowHeight = 24;
constexpr float kIslandWidth = 240;
constexpr float kIslandHeight = kRowHeight * kRowsPerIsland;

struct Island {
  int index = 0;
  int value = 0;
  std::shared_ptr<int> renders;

  ui::Div render(ui::Window&, ui::Context<Island>&) {
    ++*renders;
    ui::Div rows = ui::div().flex_col().w_full();
    for (int r = 0; r < kRowsPerIsland; ++r) {
      rows.child(ui::div()
                     .h(ui::px(kRowHeight))
                     .items_center()
                     .gap(ui::px(4))
                     .p_x(ui::px(4))
                     .child(ui::div().size(ui::px(16)).rounded(ui::px(3)).bg(ui::rgb(0x334455)))
                     .child(ui::text(ui::SharedString("Track " + std::to_string(index) + "." +
                                                      std::to_string(r)))
                                .truncate())
                     .child(ui::div().flex_1())
                     .child(ui::text(ui::SharedString(std::to_string(value)))));
    }
    return rows;
  }
};

struct Tree {
  std::vector<ui::Entity<Island>> islands;
  bool cached = false;
  std::shared_ptr<int> renders;

  ui::Div render(ui::Window&, ui::Context<Tree>&) {
    ++*renders;
    ui::Div grid = ui::div().flex_wrap().w_full();
    // The same box either way: a cached view's, or a div around the plain view.
    for (const ui::Entity<Island>& island : islands) {
      ui::AnyView view(island);
      if (cached)
        grid.child(
            std::move(view).cached(ui::style().w(ui::px(kIslandWidth)).h(ui::px(kIslandHeight))));
      else
        grid.child(ui::div().w(ui::px(kIslandWidth)).h(ui::px(kIslandHeight)).child(view));
    }
    return grid;
  }
};

struct Shell {
  ui::Entity<Tree> tree;
  bool cached = false;
  ui::Div render(ui::Window&, ui::Context<Shell>&) {
    ui::AnyView view(tree);
    if (cached) return ui::div().size_full().child(std::move(view).cached(ui::style().size_full()));
    return ui::div().size_full().child(view);
  }
};

void frame(benchmark::State& state, bool cached) {
  ui::test::TestApp app;
  auto renders = std::make_shared<int>(0);
  std::vector<ui::Entity<Island>> islands;
  for (int i = 0; i < kIslands; ++i) {
    islands.push_back(app.cx().new_entity<Island>(
        [&](ui::Context<Island>&) { return Island{.index = i, .renders = renders}; }));
  }
  ui::Entity<Tree> tree = app.cx().new_entity<Tree>([&](ui::Context<Tree>&) {
    return Tree{islands, cached, renders};
  });
  auto window = app.open_window<Shell>({2400, 2400}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Shell>([&](ui::Context<Shell>&) { return Shell{tree, cached}; });
  });
  window.draw();
  *renders = 0;
  int next = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    islands[static_cast<std::size_t>(next)].update(app.cx(),
                                                   [](Island& island, ui::Context<Island>& cx) {
                                                     ++island.value;
                                                     cx.notify();
                                                   });
    next = (next + 1) % kIslands;
    window.draw();
    ++frames;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["renders"] =
      frames ? static_cast<double>(*renders) / static_cast<double>(frames) : 0;
  state.counters["elements"] = kIslands * kRowsPerIsland * 5;
  state.counters["primitives"] = static_cast<double>(window.scene().primitives().size());
}

void BM_CachedIslandNotifies(benchmark::State& state) {
  frame(state, true);
}
void BM_UncachedIslandNotifies(benchmark::State& state) {
  frame(state, false);
}

BENCHMARK(BM_UncachedIslandNotifies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedIslandNotifies)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
