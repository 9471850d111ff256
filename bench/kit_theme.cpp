// The cost of the kit's colour work at render time: the 44 colours of a configuration,
// the four theme-picker previews a frame draws, and the colour sets a control asks for.
// Nothing is cached across frames, so each must stay far below a frame's budget. Aim:
// the four previews under 100 µs together.
#include <kelvane/theme/colors.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/config.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace kelvane::theme;

void DeriveColours(benchmark::State& state) {
  const ThemeConfig config = ThemeConfig::defaults();
  bool dark = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(derive_colors(config, dark));
    dark = !dark;
  }
}
BENCHMARK(DeriveColours);

void PickerPreviews(benchmark::State& state) {
  const std::vector<ThemePreset> list = presets();
  for (auto _ : state) {
    for (const ThemePreset& preset : list) {
      ThemeConfig config = ThemeConfig::defaults();
      preset.overrides.apply(config);
      benchmark::DoNotOptimize(derive_colors(config, true));
    }
  }
}
BENCHMARK(PickerPreviews);

void ControlColourSets(benchmark::State& state) {
  const ThemeColors colors = derive_colors(ThemeConfig::defaults(), false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(accent_palette(colors.primary, colors.on_primary, colors.on_surface, false));
    benchmark::DoNotOptimize(field_colors(colors));
    benchmark::DoNotOptimize(selection_control_colors(colors));
  }
}
BENCHMARK(ControlColourSets);

} // namespace

BENCHMARK_MAIN();
