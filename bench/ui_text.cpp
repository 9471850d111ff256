// Shaping 2 000 distinct lines of mixed Latin and Vietnamese text with DejaVu Sans
// registered from memory: once into an empty cache (HarfBuzz shapes every line) and
// once more from the cache. Aims: under 20 ms and under 1 ms.
#include <ui/text.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 2000;

std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The buffer gets its full size before the read; file_size throws when the path does not exist.
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<std::string> make_lines() {
  const char* words[] = {"Tiếng", "Việt",  "những", "bài",        "hát",   "Playlist", "Album",
                         "người", "nghệ",  "sĩ",    "Summer",     "Night", "Drive",    "được",
                         "yêu",   "thích", "nhất",  "Remastered", "Live",  "phiên",    "bản"};
  constexpr int kWords = sizeof(words) / sizeof(words[0]);
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    // The number keeps the lines distinct, since their words repeat: i = 0 and i = 3 pick the same
    // six. Without it, later lines would be answered from the cache during the first pass.
    std::string line = std::to_string(i + 1) + ". ";
    for (int w = 0; w < 6; ++w) {
      // For i = 0 the indices are 0, 3, 6, 9, 12 and 15. i * 7 repeats every three lines modulo
      // the 21 words, and i / kWords shifts the choice by one word every 21 lines.
      line += words[(i * 7 + w * 3 + i / kWords) % kWords];
      line += ' ';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

struct Fixture {
  std::vector<std::byte> font = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  std::vector<std::string> lines = make_lines();

  // A text system with the font registered and nothing shaped yet, or null when the font is
  // refused.
  std::unique_ptr<ui::TextSystem> fresh() const {
    auto text = std::make_unique<ui::TextSystem>();
    if (!text->add_fonts({font})) return nullptr;
    return text;
  }
};

ui::Font dejavu() {
  ui::Font f;
  f.family = "DejaVu Sans";
  return f;
}

void shape_all(ui::TextSystem& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // One run covers the whole line; its length is in bytes, so an accented letter counts more
    // than one.
    ui::TextRun run{line.size(), dejavu(), ui::black()};
    benchmark::DoNotOptimize(text.shape_line(line, 14, std::span(&run, 1)).width());
  }
}

void BM_ShapeDistinctLinesFirstTime(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    state.PauseTiming();
    // Shaping fills the cache, so each iteration needs a new text system, made while the clock is
    // stopped.
    auto text = fixture.fresh();
    if (!text) {
      state.SkipWithError("DejaVu Sans is not available");
      return;
    }
    state.ResumeTiming();
    shape_all(*text, fixture.lines);
    state.PauseTiming();
    // Destroyed here rather than at the end of the scope, where the clock would be running again.
    text.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_ShapeDistinctLinesFirstTime)->Unit(benchmark::kMillisecond);

void BM_ShapeDistinctLinesFromCache(benchmark::State& state) {
  Fixture fixture;
  auto text = fixture.fresh();
  if (!text) {
    state.SkipWithError("DejaVu Sans is not available");
    return;
  }
  // This untimed pass fills the cache that the measured passes read.
  shape_all(*text, fixture.lines);
  for (auto _ : state)
    shape_all(*text, fixture.lines);
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_ShapeDistinctLinesFromCache)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
