// The kit's virtual list and grid on the headless renderer.
//
// VirtualListScroll/<rows>: a measured list of song-like rows (five text columns, 44 px)
// in a 1000 × 700 window; one wheel step of 44 px, then the frame: render, layout,
// prepaint and paint. Aim: under 4 ms a frame, the same at 10 000 and 250 000 rows.
//
// VirtualListScrollMixedScripts/<rows>: the same list laid out and drawn with the real
// fonts (the kit's embedded families), its titles in Latin, Vietnamese, Japanese and
// emoji in turn, so that the system fallback and colour emoji faces are on every screen.
// Same aim.
//
// VirtualGridScroll/<cells>: a grid of cards (a picture and two captions) in the same
// window; one wheel step of 100 px and the frame. Same aim, at 10 000 and 20 000 cells.
#include <string>

#include <benchmark/benchmark.h>

#include <kelvane/init.hpp>
#include <kelvane/list/virtual_grid.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

ui::AnyElement column(std::string text, float width) {
  return ui::into_any_element(
      ui::div().w(ui::px(width)).flex_none().child(ui::text(ui::SharedString(std::move(text))).truncate()));
}

// A title in one of four scripts, by row.
std::string mixed_title(std::size_t i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
  case 0:
    return "Song title " + n;
  case 1:
    return "Ti\u1EBFng Vi\u1EC7t c\u00F3 d\u1EA5u " + n;
  case 2:
    return "\u543E\u8F29\u306F\u732B\u3067\u3042\u308B " + n;
  default:
    return "\U0001F389\U0001F3B8 Party " + n;
  }
}

struct Songs {
  std::size_t count;
  kelvane::list::VirtualListHandle handle;
  bool mixed = false;
  ui::Div render(ui::Window&, ui::Context<Songs>&) {
    return std::move(ui::div().size_full().child(
        kelvane::list::VirtualList("songs", count,
                                   [mixed = mixed](std::size_t i, ui::Window&, ui::App&) {
                                     const std::string n = std::to_string(i);
                                     return ui::into_any_element(
                                         ui::div()
                                             .flex_row()
                                             .w_full()
                                             .gap(ui::px(12))
                                             .child(column(n, 60))
                                             .child(column(mixed ? mixed_title(i) : "Song title " + n, 300))
                                             .child(column("Artist " + std::to_string(i % 997), 200))
                                             .child(column("Album " + std::to_string(i % 4999), 200))
                                             .child(column("3:" + std::to_string(10 + i % 50), 50)));
                                   })
            .handle(handle)
            .variable_height(true)
            .fill_height(true)
            .row_height(44)
            .padding_x(24)
            .selected(count / 2)
            .size_full()));
  }
};

void scroll_list(benchmark::State& state, ui::TextMode text, bool mixed) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ui::test::TestApp app{ui::test::TestOptions{.text = text}};
  kelvane::init(app.cx());
  kelvane::list::VirtualListHandle handle;
  auto window = app.open_window<Songs>({1000, 700}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Songs>([&](ui::Context<Songs>&) { return Songs{count, handle, mixed}; });
  });
  handle.scroll_to_item(count / 2, kelvane::list::ScrollAlign::Center);
  window.draw();
  window.draw();
  float step = -44;
  for (auto _ : state) {
    window.simulate_scroll({500, 350}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, step}});
    step = -step;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["rows"] = static_cast<double>(count);
  state.counters["primitives"] = static_cast<double>(window.scene().primitives().size());
}

void BM_VirtualListScroll(benchmark::State& state) {
  scroll_list(state, ui::TextMode::Fixed, false);
}
BENCHMARK(BM_VirtualListScroll)->Arg(10'000)->Arg(250'000)->Unit(benchmark::kMicrosecond);

void BM_VirtualListScrollMixedScripts(benchmark::State& state) {
  scroll_list(state, ui::TextMode::Real, true);
}
BENCHMARK(BM_VirtualListScrollMixedScripts)->Arg(10'000)->Arg(250'000)->Unit(benchmark::kMicrosecond);

struct Cards {
  std::size_t count;
  kelvane::virtual_grid::GridHandle handle;
  ui::Div render(ui::Window&, ui::Context<Cards>&) {
    return std::move(ui::div().size_full().child(
        kelvane::virtual_grid::VirtualGrid(
            "cards", count,
            [](std::size_t i, ui::Window&, ui::App&) {
              return ui::into_any_element(
                  ui::div()
                      .flex_col()
                      .size_full()
                      .gap(ui::px(4))
                      .child(ui::div().w_full().flex_1().rounded(ui::px(12)).bg(ui::rgb(0x557799)))
                      .child(ui::text(ui::SharedString("Album " + std::to_string(i))).truncate())
                      .child(ui::text(ui::SharedString(std::to_string(i % 20) + " songs"))));
            })
            .handle(handle)
            .min_item_width(180)
            .aspect_ratio(1)
            .extra_height(48)
            .gap(24)
            .padding_x(24)
            .selected(count / 2)
            .size_full()));
  }
};

void BM_VirtualGridScroll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ui::test::TestApp app;
  kelvane::init(app.cx());
  kelvane::virtual_grid::GridHandle handle;
  handle.scroll_to_item(count / 2, kelvane::list::ScrollAlign::Center);
  auto window = app.open_window<Cards>({1000, 700}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Cards>([&](ui::Context<Cards>&) { return Cards{count, handle}; });
  });
  window.draw();
  float step = -100;
  for (auto _ : state) {
    window.simulate_scroll({500, 350}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, step}});
    step = -step;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["cells"] = static_cast<double>(count);
  state.counters["primitives"] = static_cast<double>(window.scene().primitives().size());
}
BENCHMARK(BM_VirtualGridScroll)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
