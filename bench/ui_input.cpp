// Input dispatch on a headless window. A pointer move over a grid of 5 000 cells, each
// with a hitbox and a move listener: the hit test, the hovered set, on_hover and both
// dispatch phases (aim: under 0.2 ms). A key-down through a focus path 20 elements deep,
// each with a key context and key listeners, against a keymap of 500 bindings: the
// precedence search, the action's trip along the path and the listeners (aim: under
// 0.1 ms). Only the dispatch is timed: the frames the input asks for are not drawn.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

UI_ACTION(MoveDown, "bench::MoveDown");
UI_ACTION(Other, "bench::Other");

constexpr int kColumns = 100, kRows = 50; // 5 000 cells
constexpr float kCellWidth = 12.8f, kCellHeight = 16.0f;

struct Grid {
  int moves = 0;
  int hovers = 0;
  ui::Div render(ui::Window&, ui::Context<Grid>& cx) {
    ui::WeakEntity<Grid> self = cx.weak_entity();
    ui::Div grid = ui::div().flex_col().size_full();
    for (int r = 0; r < kRows; ++r) {
      ui::Div row = ui::div().flex_row().h(ui::px(kCellHeight));
      for (int c = 0; c < kColumns; ++c) {
        row.child(ui::div()
                      .id(ui::ElementId("cell", r * kColumns + c))
                      .w(ui::px(kCellWidth))
                      .h_full()
                      .on_mouse_move(
                          [this](const ui::MouseMoveEvent&, ui::Window&, ui::App&) { ++moves; })
                      .on_hover([this](bool, ui::Window&, ui::App&) { ++hovers; }));
      }
      grid.child(std::move(row));
    }
    (void)self;
    return grid;
  }
};

void BM_PointerMoveOver5000Hitboxes(benchmark::State& state) {
  ui::test::TestApp app;
  auto window = app.open_window<Grid>({1280, 800}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Grid>([](ui::Context<Grid>&) { return Grid{}; });
  });
  ui::Window& w = window.window();
  std::size_t step = 0;
  for (auto _ : state) {
    // From cell to cell, so the hovered set changes every time.
    const float x = static_cast<float>(step % kColumns) * kCellWidth + 3;
    const float y = static_cast<float>((step / kColumns) % kRows) * kCellHeight + 3;
    w.inject_input(ui::MouseMoveEvent{{x, y}, std::nullopt, {}});
    ++step;
  }
  state.counters["hitboxes"] = static_cast<double>(w.hitboxes().size());
}
BENCHMARK(BM_PointerMoveOver5000Hitboxes)->Unit(benchmark::kMicrosecond);

constexpr int kDepth = 20, kBindings = 500;

struct Nest {
  ui::FocusHandle innermost;
  int actions = 0, keys = 0;
  ui::Div render(ui::Window&, ui::Context<Nest>&) {
    ui::Div inner =
        ui::div()
            .id("leaf")
            .size(ui::px(10))
            .key_context("Ctx" + std::to_string(kDepth - 1))
            .track_focus(innermost)
            .on_action<MoveDown>([this](const MoveDown&, ui::Window&, ui::App&) { ++actions; })
            .on_key_down([this](const ui::KeyDownEvent&, ui::Window&, ui::App&) { ++keys; });
    for (int d = kDepth - 2; d >= 0; --d) {
      inner =
          ui::div()
              .id(ui::ElementId("level", d))
              .key_context("Ctx" + std::to_string(d))
              .capture_key_down([this](const ui::KeyDownEvent&, ui::Window&, ui::App&) { ++keys; })
              .on_action<Other>([](const Other&, ui::Window&, ui::App&) {})
              .child(std::move(inner));
    }
    return ui::div().size_full().child(std::move(inner));
  }
};

std::vector<ui::KeyBinding> many_bindings() {
  std::vector<ui::KeyBinding> bindings;
  const char* mods[] = {"", "ctrl-", "alt-", "shift-", "ctrl-shift-", "ctrl-alt-"};
  const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; bindings.size() < kBindings - 2; ++i) {
    std::string keystroke =
        std::string(mods[i % 6]) + keys[static_cast<std::size_t>(i / 6) % keys.size()];
    std::string context = "Ctx" + std::to_string(i % kDepth) + (i % 3 ? " && !Menu" : "");
    bindings.push_back(*ui::KeyBinding::make(keystroke, Other{}, context));
  }
  // The keystroke measured: bound at the root and, deeper, to the leaf's action.
  bindings.push_back(*ui::KeyBinding::make("down", Other{}, "Ctx0"));
  bindings.push_back(*ui::KeyBinding::make("down", MoveDown{}, "Ctx19 && !Menu"));
  return bindings;
}

void BM_KeystrokeThroughAFocusPath20Deep(benchmark::State& state) {
  ui::test::TestApp app;
  app.cx().bind_keys(many_bindings());
  auto window = app.open_window<Nest>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Nest>([](ui::Context<Nest>&) { return Nest{}; });
  });
  window.update([](Nest& nest, ui::Window& w, ui::Context<Nest>&) { w.focus(nest.innermost); });
  ui::Window& w = window.window();
  const ui::KeyDownEvent down{*ui::Keystroke::parse("down"), false};
  for (auto _ : state)
    w.inject_input(down);
  int actions =
      window.update([](Nest& nest, ui::Window&, ui::Context<Nest>&) { return nest.actions; });
  if (actions == 0) state.SkipWithError("the action never reached the focused element");
  state.counters["bindings"] = static_cast<double>(app.cx().keymap().bindings().size());
  state.counters["path"] = static_cast<double>(w.key_context_stack().size());
}
BENCHMARK(BM_KeystrokeThroughAFocusPath20Deep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
