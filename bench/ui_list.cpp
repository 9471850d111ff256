// Virtual lists on the headless renderer.
//
// UniformListScroll/<rows>: one wheel step (one row) of a uniform list in an 800 × 600
// window, then the frame: render, layout, prepaint and paint. Only the rows in view are
// rendered, so the time should not grow with the row count. Aim: under 2 ms a frame.
//
// ListScroll/<rows>: one wheel step (one row) of a measured list in the middle of its
// rows, then the frame. The position of the top row comes from prefix sums, so the time
// should not grow with the row count either. Aim: the same as 10 000 rows at 1 000 000.
//
// ListAppend: a measured list of 10 000 rows of two heights, following its end; 100
// rows are appended and the frame drawn. Only new rows are measured, and only those that
// come into view or within the overdraw: `measured` counts the rows measured per append.
// Between appends (untimed) the 100 rows are removed again and the frame drawn, which
// shows the old rows at the end once more: `old_measured` counts the measurements that
// took (0: every old row kept its measurement).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

constexpr float kRow = 32;

ui::AnyElement row(std::size_t i, float height) {
  return ui::into_any_element(ui::div()
                                  .id(ui::ElementId("row", static_cast<std::int64_t>(i)))
                                  .h(ui::px(height))
                                  .items_center()
                                  .gap(ui::px(8))
                                  .p_x(ui::px(8))
                                  .child(ui::div().size(ui::px(20)).rounded(ui::px(4)).bg(ui::rgb(0x334455)))
                                  .child(ui::text(ui::SharedString("Row " + std::to_string(i))).truncate())
                                  .child(ui::text("3:41")));
}

struct Uniform {
  std::size_t count;
  ui::UniformListScrollHandle handle;
  ui::AnyElement render(ui::Window&, ui::Context<Uniform>&) {
    return ui::into_any_element(ui::uniform_list("rows", count,
                                                 [](ui::Range range, ui::Window&, ui::App&) {
                                                   std::vector<ui::AnyElement> rows;
                                                   for (std::size_t i = range.start; i < range.end; ++i)
                                                     rows.push_back(row(i, kRow));
                                                   return rows;
                                                 })
                                    .track_scroll(handle)
                                    .size_full());
  }
};

void BM_UniformListScroll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ui::test::TestApp app;
  ui::UniformListScrollHandle handle;
  auto window = app.open_window<Uniform>({800, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Uniform>([&](ui::Context<Uniform>&) { return Uniform{count, handle}; });
  });
  handle.scroll_to_item(count / 2, ui::ScrollStrategy::Top);
  window.draw();
  float step = -kRow;
  for (auto _ : state) {
    // One row down, or back up at the end of the way.
    window.simulate_scroll({400, 300}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, step}});
    step = -step;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["rows"] = static_cast<double>(count);
  state.counters["primitives"] = static_cast<double>(window.scene().primitives().size());
}
BENCHMARK(BM_UniformListScroll)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

struct Measured {
  ui::ListState state;
  ui::AnyElement render(ui::Window&, ui::Context<Measured>&) {
    return ui::into_any_element(
        ui::list(state, [](std::size_t i, ui::Window&, ui::App&) { return row(i, i % 3 ? 28 : 56); })
            .size_full());
  }
};

void BM_ListScroll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ui::test::TestApp app;
  ui::ListState list(count);
  auto window = app.open_window<Measured>({800, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Measured>([&](ui::Context<Measured>&) { return Measured{list}; });
  });
  list.scroll_to({count / 2, 0});
  window.draw();
  float step = -kRow;
  for (auto _ : state) {
    window.simulate_scroll({400, 300}, ui::ScrollDelta{ui::ScrollDelta::Unit::Pixels, {0, step}});
    step = -step;
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_ListScroll)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_ListAppend(benchmark::State& state) {
  constexpr std::size_t kRows = 10'000, kAppended = 100;
  ui::test::TestApp app;
  ui::ListState list(kRows, ui::ListAlignment::Bottom);
  auto window = app.open_window<Measured>({800, 600}, [&](ui::Window&, ui::App& cx) {
    return cx.new_entity<Measured>([&](ui::Context<Measured>&) { return Measured{list}; });
  });
  std::size_t measured = 0, old_measured = 0, appends = 0;
  for (auto _ : state) {
    const std::size_t before = list.measure_count();
    list.splice({kRows, kRows}, kAppended);
    window.draw();
    measured += list.measure_count() - before;
    ++appends;
    state.PauseTiming();
    const std::size_t kept = list.measure_count();
    list.splice({kRows, kRows + kAppended}, 0);
    window.draw();
    old_measured += list.measure_count() - kept;
    state.ResumeTiming();
  }
  state.counters["measured"] = static_cast<double>(measured) / static_cast<double>(appends);
  state.counters["old_measured"] = static_cast<double>(old_measured);
  state.counters["rows"] = static_cast<double>(kRows);
}
BENCHMARK(BM_ListAppend)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
