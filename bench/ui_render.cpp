// A 1280 × 800 frame drawn headless (EGL surfaceless; llvmpipe on a machine without a
// GPU): a background; a list of 40 rows of 47 boxes each, every other box rounded with
// a border, with a line of 125 glyphs of DejaVu Sans at 12 px across each row (5 000
// glyphs); and below it 100 rounded, bordered cards that cast shadows. About 2 000
// quads in all, half of them rounded with borders.
// Each frame builds its scene from scratch as a window does: texts shaped by the text
// system (its line cache answers after the first frame), glyphs through the sprite
// cache, rasterised by the text system on a miss; the time includes waiting for the GPU. Aims:
// under 10 ms per frame on llvmpipe, and a second frame, with every glyph already in the atlas, at
// least twice as fast as the first.
#include <ui/render/headless.hpp>
#include <ui/render/sprite_cache.hpp>
#include <ui/text.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr ui::Size kFrame{1280, 800};
constexpr int kListRows = 40;
constexpr int kListColumns = 47;
constexpr float kListRowHeight = 16;
constexpr int kGlyphsPerRow = 125;
constexpr int kCardRows = 5;
constexpr int kCardColumns = 20;
constexpr float kCardsTop = 648;
constexpr float kCardRowHeight = 30;
constexpr float kFontSize = 12;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::byte> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

struct Frame {
  std::unique_ptr<ui::HeadlessRenderer> headless;
  ui::TextSystem text;
  std::vector<std::byte> font_file;
  std::vector<ui::TextRun> runs;
  std::vector<std::string> rows; // the text of each list row, kGlyphsPerRow characters

  Frame() {
    auto made = ui::HeadlessRenderer::create();
    if (!made) {
      std::fprintf(stderr, "ui_render_bench: %s\n", made.error().full_text().c_str());
      std::exit(1);
    }
    headless = std::move(*made);
    font_file = read_file(kFontFile);
    if (auto added = text.add_fonts({font_file}); !added) {
      std::fprintf(stderr, "ui_render_bench: %s: %s\n", kFontFile,
                   added.error().full_text().c_str());
      std::exit(1);
    }
    ui::Font font;
    font.family = "DejaVu Sans";
    runs.push_back(ui::TextRun{0, font, ui::rgb(0x18181b)});
    const std::vector<std::string> sample = characters(
        "The quick brown fox jumps over the lazy dog; Playlist 2024, Album: Summer Night "
        "Drive (Remastered) \u2014 3:45 ");
    // Each row starts 7 characters further into the sample, so rows differ.
    for (int row = 0; row < kListRows; ++row) {
      std::string line;
      for (int i = 0; i < kGlyphsPerRow; ++i)
        line += sample[static_cast<std::size_t>(row * 7 + i) % sample.size()];
      rows.push_back(std::move(line));
    }
  }

  // The UTF-8 characters of a text, each on its own.
  static std::vector<std::string> characters(std::string_view utf8) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t n = 1;
      while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xc0) == 0x80)
        ++n;
      out.emplace_back(utf8.substr(i, n));
      i += n;
    }
    return out;
  }

  void build(ui::Scene& scene, ui::SpriteCache& cache, bool with_text) {
    scene.clear();
    const ui::ContentMask mask{{{0, 0}, kFrame}, std::nullopt};
    ui::Quad background;
    background.bounds = {{0, 0}, kFrame};
    background.background = ui::rgb(0xf4f4f5);
    background.content_mask = mask;
    scene.insert(background);

    // The list: rows of boxes, every other one rounded with a border, and a line of text
    // across each row.
    int box = 0;
    const float cell_width = kFrame.width / kListColumns;
    for (int row = 0; row < kListRows; ++row) {
      const float y = row * kListRowHeight;
      for (int column = 0; column < kListColumns; ++column, ++box) {
        ui::Quad quad;
        // Edges on whole pixels, as painting snaps them.
        const float left = std::round(column * cell_width + 2);
        const float right = std::round((column + 1) * cell_width - 2);
        quad.bounds = {{left, y + 2}, {right - left, kListRowHeight - 4}};
        quad.background = ui::hsla(static_cast<float>(box % 7) / 7, 0.5f, 0.85f, 1);
        quad.content_mask = mask;
        if (box % 2 == 0) {
          quad.corner_radii = ui::Corners<float>::all(4);
          quad.border_widths = ui::Edges<float>::all(1);
          quad.border_color = ui::rgb(0x71717a);
        }
        scene.insert(quad);
      }
      if (!with_text) continue;
      // Shaped as a window shapes a text each frame (from the text system's cache) and
      // rasterised by the text system on a sprite cache miss.
      const std::string& row_text = rows[static_cast<std::size_t>(row)];
      const ui::ShapedLine line = text.shape_line(row_text, kFontSize, runs);
      const ui::Point origin{6, y + kListRowHeight - 4};
      for (const ui::ShapedRun& run : line.runs()) {
        for (const ui::ShapedGlyph& glyph : run.glyphs) {
          auto sprite =
              cache.glyph(text.glyph_rasterizer(), run.face, glyph.id, kFontSize,
                          {origin.x + glyph.x, origin.y + glyph.y}, runs[0].color, mask, 1);
          if (sprite && *sprite) scene.insert(**sprite);
        }
      }
    }

    // The cards below it: rounded, bordered, each casting a shadow.
    const float card_width = kFrame.width / kCardColumns;
    for (int row = 0; row < kCardRows; ++row) {
      for (int column = 0; column < kCardColumns; ++column) {
        const ui::Bounds bounds{{column * card_width + 6, kCardsTop + row * kCardRowHeight + 5},
                                {card_width - 12, kCardRowHeight - 10}};
        scene.insert(ui::Shadow::from(bounds, ui::Corners<float>::all(6),
                                      {ui::black().opacity(0.2f), {0, 2}, 8, 0}, mask));
        ui::Quad card;
        card.bounds = bounds;
        card.background = ui::white();
        card.corner_radii = ui::Corners<float>::all(6);
        card.border_widths = ui::Edges<float>::all(1);
        card.border_color = ui::rgb(0xd4d4d8);
        card.content_mask = mask;
        scene.insert(card);
      }
    }
    cache.finish_frame();
  }

  void draw(const ui::Scene& scene) {
    if (auto drawn = headless->draw(scene, kFrame, 1, ui::white()); !drawn) {
      std::fprintf(stderr, "ui_render_bench: %s\n", drawn.error().full_text().c_str());
      std::exit(1);
    }
  }
};

Frame& frame() {
  static Frame instance;
  return instance;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A frame whose glyphs are new: a fresh sprite cache rasterises every glyph, and the
// renderer uploads each raster into its atlas.
void BM_FrameWithNewGlyphs(benchmark::State& state) {
  Frame& f = frame();
  ui::Scene scene;
  std::size_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<ui::SpriteCache>();
    state.ResumeTiming();
    f.build(scene, *cache, true);
    f.draw(scene);
    glyphs = cache->rasterizations();
  }
  state.counters["rasterised"] = static_cast<double>(glyphs);
  state.counters["uploads"] =
      static_cast<double>(f.headless->renderer().last_frame().atlas_uploads);
}

// The same frame again and again: every glyph is in the cache and the atlas.
void BM_FrameWithCachedGlyphs(benchmark::State& state) {
  Frame& f = frame();
  ui::SpriteCache cache;
  ui::Scene scene;
  f.build(scene, cache, true);
  f.draw(scene);
  for (auto _ : state) {
    f.build(scene, cache, true);
    f.draw(scene);
  }
  const ui::FrameStats& stats = f.headless->renderer().last_frame();
  state.counters["primitives"] = static_cast<double>(stats.primitives);
  state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
  state.counters["uploads"] = static_cast<double>(stats.atlas_uploads);
}

BENCHMARK(BM_FrameWithNewGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithCachedGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first two frames of a window that has just opened, printed before the repeated
// measurements: in the first the driver compiles each program on first use and every
// glyph is rasterised and uploaded; the second finds everything in place. (The repeated
// measurements separate the glyphs' share: new glyphs on a warm renderer.)
void report_first_frames() {
  Frame& f = frame();
  ui::Scene scene;
  ui::SpriteCache cache;
  auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    f.build(scene, cache, true);
    f.draw(scene);
    return milliseconds_since(start);
  };
  const double first = timed();
  const std::size_t glyphs = cache.rasterizations();
  const std::size_t uploads = f.headless->renderer().last_frame().atlas_uploads;
  const double second = timed();
  const ui::FrameStats& stats = f.headless->renderer().last_frame();
  std::printf("ui_render: first frame %.2f ms (%zu glyphs rasterised, %zu uploads); second frame "
              "%.2f ms (%zu uploads), %.1fx faster; %zu primitives in %zu draw calls\n",
              first, glyphs, uploads, second, stats.atlas_uploads, first / second, stats.primitives,
              stats.draw_calls);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  report_first_frames();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
