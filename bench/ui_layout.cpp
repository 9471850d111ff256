// Layout of a tree of 10 000 elements, as a window of a thousand list rows builds it
// every frame: each row holds an avatar, a flexible column of two text lines, a duration
// text and a row of three icons. Text leaves use a fake measure (fixed-width words,
// wrapped greedily), so the figure is the flex engine's own cost. Aim: under 5 ms for
// building the tree and laying it out.
#include <ui/layout.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

struct FakeText {
  std::vector<float> words;
  float space = 4;
  float line = 18;

  ui::Size operator()(ui::AvailableSize room) const {
    float limit = std::numeric_limits<float>::infinity();
    if (room.width.kind == ui::AvailableSpace::Kind::Definite) limit = room.width.value;
    if (room.width.kind == ui::AvailableSpace::Kind::MinContent) limit = 0;
    float widest = 0, current = 0;
    int lines = 0;
    for (float word : words) {
      if (lines == 0 || current + space + word > limit) {
        widest = std::max(widest, current);
        current = word;
        ++lines;
      } else {
        current += space + word;
      }
    }
    return {std::max(widest, current), line * static_cast<float>(std::max(lines, 1))};
  }
};

constexpr int kRows = 1000; // ten elements per row

struct Scene {
  std::vector<FakeText> texts;
  Scene() {
    texts.reserve(kRows * 3);
    for (int i = 0; i < kRows; ++i) {
      float w = static_cast<float>(20 + i % 37);
      texts.push_back(FakeText{{w, 40, 3 * w, 25, 60}});
      texts.push_back(FakeText{{50, w, 30}, 4, 14});
      texts.push_back(FakeText{{34}, 4, 14});
    }
  }
};

ui::LayoutStyle row_style() {
  ui::LayoutStyle s;
  s.align_items = ui::AlignItems::Center;
  s.column_gap = ui::px(8);
  s.padding = ui::Edges<ui::Length>::all(ui::px(6));
  return s;
}

ui::LayoutId build(ui::LayoutEngine& engine, Scene& scene) {
  ui::LayoutStyle avatar;
  avatar.width = avatar.height = ui::px(40);
  ui::LayoutStyle column;
  column.flex_direction = ui::FlexDirection::Column;
  column.flex_grow = 1;
  column.flex_basis = ui::pct(0);
  column.min_width = ui::px(0);
  ui::LayoutStyle line;
  line.overflow_x = ui::Overflow::Hidden;
  ui::LayoutStyle plain;
  ui::LayoutStyle icons;
  icons.column_gap = ui::px(4);
  ui::LayoutStyle icon;
  icon.width = icon.height = ui::rems(1);
  const ui::LayoutStyle row = row_style();

  std::vector<ui::LayoutId> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    FakeText* t = &scene.texts[static_cast<size_t>(i) * 3];
    ui::LayoutId lines[] = {engine.request_measured_layout(line, t[0], 14.0f),
                            engine.request_measured_layout(line, t[1], 11.0f)};
    ui::LayoutId icon_ids[] = {engine.request_layout(icon, {}), engine.request_layout(icon, {}),
                               engine.request_layout(icon, {})};
    ui::LayoutId children[] = {
        engine.request_layout(avatar, {}), engine.request_layout(column, lines),
        engine.request_measured_layout(plain, t[2], 11.0f), engine.request_layout(icons, icon_ids)};
    rows.push_back(engine.request_layout(row, children));
  }
  ui::LayoutStyle list;
  list.flex_direction = ui::FlexDirection::Column;
  list.width = ui::pct(100);
  list.height = ui::pct(100);
  list.overflow_y = ui::Overflow::Scroll;
  return engine.request_layout(list, rows);
}

void BM_LayoutTenThousandElements(benchmark::State& state) {
  Scene scene;
  ui::LayoutEngine engine;
  for (auto _ : state) {
    engine.clear();
    ui::LayoutId root = build(engine, scene);
    engine.compute_layout(
        root, {ui::AvailableSpace::definite(1280), ui::AvailableSpace::definite(800)}, 16);
    benchmark::DoNotOptimize(engine.bounds(root));
  }
  state.counters["elements"] = static_cast<double>(kRows * 10 + 1);
}
BENCHMARK(BM_LayoutTenThousandElements)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
