// Typing into a text area of 10 000 lines on a headless window: the key-down and its
// text through real dispatch, the edit, and the frame it causes (render, layout with
// the wrap, prepaint and paint). Aim: under 2 ms a character.
#include <string>

#include <benchmark/benchmark.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/text_input.hpp>

namespace {

struct Editor {
  ui::Entity<ui::widgets::TextInputState> area;
  ui::Div render(ui::Window&, ui::Context<Editor>&) {
    return ui::div().size_full().child(ui::widgets::text_input(area, "area").w(ui::px(600)).h(ui::px(400)));
  }
};

void BM_TypeOneCharacterInto10000Lines(benchmark::State& state) {
  ui::test::TestApp app;
  auto window = app.open_window<Editor>({800, 600}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Editor>([&](ui::Context<Editor>&) {
      Editor editor{ui::widgets::TextInputState::make(cx, true)};
      std::string text;
      for (int i = 0; i < 10'000; ++i)
        text += "line " + std::to_string(i) + " of the lyrics, with a few words on it\n";
      (void)editor.area.update(cx, [&](ui::widgets::TextInputState& s,
                                       ui::Context<ui::widgets::TextInputState>& scx) {
        s.set_rows(ui::widgets::Rows::fixed(20), scx);
        s.set_text_at(text, 0, scx);
      });
      return editor;
    });
  });
  window.update([](Editor& e, ui::Window& w, ui::Context<Editor>& cx) {
    e.area.read(cx).focus_handle().focus(w);
  });
  window.draw();
  for (auto _ : state) {
    window.simulate_keystrokes("a");
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TypeOneCharacterInto10000Lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
