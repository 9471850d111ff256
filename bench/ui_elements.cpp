// One frame of a window that shows a thousand list rows, ten elements each (10 000 in
// all): a row with an avatar, a flexible column of a truncated title and a wrapped
// subtitle, a duration and three icons. The frame renders the view into elements,
// lays them out with text measured by the text system, prepaints and paints them into
// the scene. With the fixed text metric the figure is the element layer and the flex
// engine; with real fonts it adds cached shaping and the ellipsis cuts. Aim: layout of
// the whole tree under 5 ms.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

constexpr int kRows = 1000;

struct Songs {
  std::vector<std::string> titles;
  std::vector<std::string> artists;

  ui::Div render(ui::Window&, ui::Context<Songs>&) {
    ui::Div list = ui::div().flex_col().w_full();
    for (int i = 0; i < kRows; ++i) {
      list.child(ui::div()
                     .id(ui::ElementId("row", i))
                     .items_center()
                     .gap(ui::px(8))
                     .p(ui::px(6))
                     .child(ui::div().size(ui::px(40)).rounded(ui::px(4)).bg(ui::rgb(0x334455)))
                     .child(ui::div()
                                .flex_col()
                                .flex_1()
                                .min_w(ui::px(0))
                                .child(ui::text(titles[i]).truncate())
                                .child(ui::text(artists[i]).text_size(ui::px(12)).line_clamp(2)))
                     .child(ui::text("3:41").text_size(ui::px(12)))
                     .child(ui::div()
                                .gap(ui::px(4))
                                .child(ui::div().size(ui::rems(1)).bg(ui::white()))
                                .child(ui::div().size(ui::rems(1)).bg(ui::white()))
                                .child(ui::div().size(ui::rems(1)).bg(ui::white()))));
    }
    return list;
  }
};

Songs make_songs() {
  Songs songs;
  const char* words[] = {"Mưa", "hồng", "night", "drive", "Người", "lạ",
                         "ơi",  "blue", "Tình",  "thôi",  "xót",   "xa"};
  for (int i = 0; i < kRows; ++i) {
    std::string title, artist;
    for (int w = 0; w < 3 + i % 5; ++w)
      title += std::string(w ? " " : "") + words[(i + w * 7) % 12];
    for (int w = 0; w < 6 + i % 9; ++w)
      artist += std::string(w ? " " : "") + words[(i * 3 + w) % 12];
    songs.titles.push_back(title + " " + std::to_string(i));
    songs.artists.push_back(artist);
  }
  return songs;
}

void frame(benchmark::State& state, ui::TextMode mode) {
  ui::test::TestApp app(ui::test::TestOptions{.text = mode});
  auto window = app.open_window<Songs>({1280, 800}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Songs>([](ui::Context<Songs>&) { return make_songs(); });
  });
  for (auto _ : state) {
    window.draw();
    benchmark::DoNotOptimize(window.scene().primitives().size());
  }
  state.counters["elements"] = kRows * 10;
  state.counters["primitives"] = static_cast<double>(window.scene().primitives().size());
}

void BM_FrameFixedText(benchmark::State& state) {
  frame(state, ui::TextMode::Fixed);
}
void BM_FrameRealText(benchmark::State& state) {
  frame(state, ui::TextMode::Real);
}

BENCHMARK(BM_FrameFixedText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRealText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
