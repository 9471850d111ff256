// A 1280 × 800 frame drawn headless (EGL surfaceless; llvmpipe on a machine without a
// GPU): a background; a list of 40 rows of 47 boxes each, every other box rounded with
// a border, with a line of 125 glyphs of DejaVu Sans at 12 px across each row (5 000
// glyphs); and below it 100 rounded, bordered cards that cast shadows. About 2 000
// quads in all, half of them rounded with borders.
// Each frame builds its scene from scratch through the sprite cache, as a window does,
// and the time includes waiting for the GPU. Aims: under 10 ms per frame on llvmpipe,
// and a second frame, with every glyph already in the atlas, at least twice as fast as
// the first.
#include <ui/render/headless.hpp>
#include <ui/render/sprite_cache.hpp>

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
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

// Glyphs straight from FreeType, shifted by the subpixel offset before rendering. The
// text system does the same for real; this keeps the benchmark to the renderer's side.
class FreeTypeGlyphs : public ui::GlyphRasterizer {
 public:
  FreeTypeGlyphs() {
    if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, kFontFile, 0, &face_) != 0) {
      std::fprintf(stderr, "ui_render_bench: cannot load %s\n", kFontFile);
      std::exit(1);
    }
  }
  ~FreeTypeGlyphs() override {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }

  std::uint32_t glyph_index(char32_t c) { return FT_Get_Char_Index(face_, c); }

  float advance(std::uint32_t glyph) {
    auto found = advances_.find(glyph);
    if (found != advances_.end()) return found->second;
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(kFontSize * 64), 72, 72);
    FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING);
    const float advance = static_cast<float>(face_->glyph->advance.x) / 64;
    advances_.emplace(glyph, advance);
    return advance;
  }

  ui::Result<ui::GlyphBitmap> rasterize_glyph(const ui::GlyphKey& key) override {
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(key.size * 64), 72, 72);
    if (FT_Load_Glyph(face_, key.glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) {
      return tl::unexpected(ui::Error::paint("glyph does not load"));
    }
    FT_Outline_Translate(&face_->glyph->outline, key.subpixel * 64 / ui::kGlyphSubpixelVariants, 0);
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return tl::unexpected(ui::Error::paint("glyph does not render"));
    }
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    ui::GlyphBitmap out{face_->glyph->bitmap_left, face_->glyph->bitmap_top, bitmap.width,
                        bitmap.rows, std::vector<std::uint8_t>(bitmap.width * bitmap.rows)};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      std::memcpy(&out.coverage[row * bitmap.width], bitmap.buffer + row * bitmap.pitch,
                  bitmap.width);
    }
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::unordered_map<std::uint32_t, float> advances_;
};

struct Frame {
  std::unique_ptr<ui::HeadlessRenderer> headless;
  FreeTypeGlyphs glyphs;
  std::vector<std::uint32_t> text; // glyph indices of the sample text

  Frame() {
    auto made = ui::HeadlessRenderer::create();
    if (!made) {
      std::fprintf(stderr, "ui_render_bench: %s\n", made.error().full_text().c_str());
      std::exit(1);
    }
    headless = std::move(*made);
    const std::u32string sample =
        U"The quick brown fox jumps over the lazy dog; Playlist 2024, Album: Summer Night "
        U"Drive (Remastered) — 3:45 ";
    for (char32_t c : sample)
      text.push_back(glyphs.glyph_index(c));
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
      float x = 6;
      const float baseline = y + kListRowHeight - 4;
      for (int i = 0; i < kGlyphsPerRow; ++i) {
        const std::uint32_t glyph = text[(row * 7 + i) % text.size()];
        auto sprite =
            cache.glyph(glyphs, 0, glyph, kFontSize, {x, baseline}, ui::rgb(0x18181b), mask, 1);
        if (sprite && *sprite) scene.insert(**sprite);
        x += glyphs.advance(glyph);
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
