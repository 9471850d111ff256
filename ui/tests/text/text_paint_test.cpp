// Text painted into a window's scene: one sprite per glyph with ink, rasterised once
// through the window's sprite cache, each pointing at the text run it belongs to; Vietnamese
// from several faces; a glyph that cannot be drawn; and the blocks of the fixed metric.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/log_capture.hpp>
#include <ui/test/real_text.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/test/require.hpp>

namespace {

using namespace ui;

const std::filesystem::path kFetched =
    TEMBRO_FONTS_DIR;

std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Font family(std::string_view name, std::vector<SharedString> fallbacks = {}) {
  Font font;
  font.family = SharedString(name);
  font.fallbacks = std::move(fallbacks);
  return font;
}

// A line of text painted where the test says.
struct Line {
  std::string text;
  std::vector<TextRun> runs;
  float size = 16;
  Point origin;
  float opacity = 1;
  std::optional<Bounds> clip;
};

struct Lines {
  std::vector<Line> lines;
  Div render(Window&, Context<Lines>&) {
    return div().size_full().child(
        canvas([](Bounds, Window&, App&) {},
               [this](Bounds, Window& window, App&) {
                 for (const Line& line : lines) {
                   ShapedLine shaped =
                       window.text_system().shape_line(line.text, line.size, line.runs);
                   std::optional<ContentMask> mask;
                   if (line.clip) mask = ContentMask{*line.clip, std::nullopt};
                   window.with_content_mask(mask, [&] {
                     window.with_element_opacity(line.opacity, [&] {
                       window.paint_text(shaped, line.origin, line.size * 1.25f);
                     });
                   });
                 }
               })
            .size_full());
  }
};

test::TestWindow<Lines> open(test::TestApp& app, std::vector<Line> lines) {
  return app.open_window<Lines>({400, 200}, [&](Window&, App& cx) {
    return cx.new_entity<Lines>([&](Context<Lines>&) { return Lines{std::move(lines)}; });
  });
}

std::vector<const MonochromeSprite*> glyph_sprites(const Scene& scene) {
  std::vector<const MonochromeSprite*> out;
  for (const Primitive& p : scene.primitives())
    if (const auto* sprite = std::get_if<MonochromeSprite>(&p); sprite && sprite->text_run)
      out.push_back(sprite);
  return out;
}

// How many glyphs of a shaped line stand for something other than white space.
std::size_t inked_glyphs(const ShapedLine& line) {
  std::size_t count = 0;
  for (const ShapedRun& run : line.runs())
    for (const ShapedGlyph& g : run.glyphs)
      if (line.text()[g.index] != ' ') ++count;
  return count;
}

using test::RealText;

TEST_F(RealText, EachInkedGlyphIsASpriteOfItsRunInItsColour) {
  const Font font = family("DejaVu Sans");
  const Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
  const std::vector<TextRun> runs{{10, font, red}, {3, font, blue}};
  auto window = open(app_, {Line{"Play list now", runs, 20, {10, 30}}});
  const ShapedLine line = app_.cx().text_system().shape_line("Play list now", 20, runs);

  const Scene& scene = window.scene();
  ASSERT_EQ(scene.text_runs().size(), 2u);
  EXPECT_EQ(scene.text_runs()[0].text, "Play list ");
  EXPECT_EQ(scene.text_runs()[1].text, "now");
  const float baseline = scene.text_runs()[0].origin.y;
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(scene);
  ASSERT_EQ(sprites.size(), 11u); // thirteen characters, two of them spaces
  for (const MonochromeSprite* sprite : sprites) {
    ASSERT_NE(sprite->raster, nullptr);
    EXPECT_EQ(sprite->color, *sprite->text_run == 0 ? red : blue);
    EXPECT_EQ(sprite->content_mask.bounds, (Bounds{{0, 0}, {400, 200}}));
    // Ink stands on the baseline (descenders go a little below it), within the line.
    EXPECT_LT(sprite->bounds.top(), baseline);
    EXPECT_LE(sprite->bounds.bottom(), baseline + 20 * 0.25f);
    EXPECT_GE(sprite->bounds.left(), 10);
    EXPECT_LE(sprite->bounds.right(), 10 + line.width() + 1);
    // Sprites sit on whole device pixels.
    EXPECT_EQ(sprite->bounds.left(), std::round(sprite->bounds.left()));
    EXPECT_EQ(sprite->bounds.top(), std::round(sprite->bounds.top()));
    // Each run's glyphs lie after the pen position of its run.
    EXPECT_GE(sprite->bounds.right(), scene.text_runs()[*sprite->text_run].origin.x);
  }

  // A point in the space between "Play" and "list" finds their run; one in "now" the
  // other.
  const float space = 10 + (line.x_for_index(4) + line.x_for_index(5)) / 2;
  EXPECT_THAT(scene, test::TextRunAt(Point{space, baseline - 5}, "Play list "));
  EXPECT_THAT(scene,
              test::TextRunAt(Point{scene.text_runs()[1].origin.x + 6, baseline - 5}, "now"));

  // The same frame again: the same rasters, none made anew.
  std::vector<std::uint64_t> first;
  for (const MonochromeSprite* sprite : sprites)
    first.push_back(sprite->raster->id());
  const Bounds p_at_1x = sprites[0]->bounds;
  const float p_height = static_cast<float>(sprites[0]->raster->height());
  window.draw();
  std::vector<std::uint64_t> second;
  for (const MonochromeSprite* sprite : glyph_sprites(window.scene()))
    second.push_back(sprite->raster->id());
  EXPECT_EQ(second, first);

  // At scale 2 the rasters are new and twice as fine; the sprites cover the same place.
  window.simulate_scale(2);
  window.draw();
  const std::vector<const MonochromeSprite*> fine = glyph_sprites(window.scene());
  ASSERT_EQ(fine.size(), 11u);
  EXPECT_NE(fine[0]->raster->id(), first[0]);
  EXPECT_NEAR(static_cast<float>(fine[0]->raster->height()), 2 * p_height, 2);
  EXPECT_NEAR(fine[0]->bounds.top(), p_at_1x.top(), 1);
  EXPECT_NEAR(fine[0]->bounds.left(), p_at_1x.left(), 1);
  EXPECT_NEAR(fine[0]->bounds.size.height, p_at_1x.size.height, 1);
}

TEST_F(RealText, QuarterPixelPenPositionsHaveTheirOwnRasters) {
  const Font font = family("DejaVu Sans");
  std::vector<Line> lines;
  for (float x : {10.0f, 10.25f, 10.5f, 10.75f, 11.0f})
    lines.push_back(Line{"l", {{1, font, black()}}, 13, {x, 20 + (x - 10) * 120}});
  auto window = open(app_, std::move(lines));
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(window.scene());
  ASSERT_EQ(sprites.size(), 5u);
  std::set<std::uint64_t> quarters;
  for (int i = 0; i < 4; ++i)
    quarters.insert(sprites[i]->raster->id());
  EXPECT_EQ(quarters.size(), 4u);
  // A whole pixel further: the raster of the first, one pixel to the right.
  EXPECT_EQ(sprites[4]->raster->id(), sprites[0]->raster->id());
  EXPECT_EQ(sprites[4]->bounds.left(), sprites[0]->bounds.left() + 1);
}

TEST_F(RealText, OpacityIsFoldedIntoTheGlyphColour) {
  auto window =
      open(app_, {Line{"Hi", {{2, family("DejaVu Sans"), rgb(0x336699)}}, 16, {10, 10}, 0.5f}});
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(window.scene());
  ASSERT_EQ(sprites.size(), 2u);
  for (const MonochromeSprite* sprite : sprites)
    EXPECT_EQ(sprite->color, rgb(0x336699).opacity(0.5f));
  EXPECT_EQ(window.scene().text_runs()[0].color, rgb(0x336699).opacity(0.5f));
}

TEST_F(RealText, GlyphsCarryTheContentMaskAndThoseItHidesWhollyAreLeftOut) {
  const Font font = family("DejaVu Sans");
  const std::vector<TextRun> runs{{11, font, black()}};
  const ShapedLine line = app_.cx().text_system().shape_line("AAAA BBBBBB", 20, runs);
  // The clip ends in the middle of the first B.
  const float clip_right = 10 + (line.x_for_index(5) + line.x_for_index(6)) / 2;
  const Bounds clip{{0, 0}, {clip_right, 200}};
  auto window = open(app_, {Line{"AAAA BBBBBB", runs, 20, {10, 30}, 1, clip}});
  EXPECT_THAT(window.scene(), test::HasText("AAAA BBBBBB"));
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(window.scene());
  ASSERT_EQ(sprites.size(), 5u); // four A and the B the clip cuts through
  for (const MonochromeSprite* sprite : sprites) {
    EXPECT_EQ(sprite->content_mask.bounds, clip);
    EXPECT_LT(sprite->bounds.left(), clip_right);
  }
}

TEST_F(RealText, AGlyphThatCannotBeDrawnIsSkippedAndLoggedOnce) {
  test::LogCapture capture;
  const Font font = family("DejaVu Sans");
  // FreeType scales to at most 65 535 px per em.
  auto window = open(app_, {Line{"II", {{2, font, black()}}, 100000, {0, 0}},
                            Line{"ok", {{2, font, black()}}, 16, {10, 150}}});
  window.draw();
  EXPECT_THAT(window.scene(), test::HasText("II"));
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(window.scene());
  ASSERT_EQ(sprites.size(), 2u); // "ok" only
  for (const MonochromeSprite* sprite : sprites)
    EXPECT_EQ(window.scene().text_runs()[*sprite->text_run].text, "ok");
  const std::vector<std::string> warnings = capture.messages(test::LogLevel::Warn);
  const auto logged = std::count_if(warnings.begin(), warnings.end(), [](const std::string& m) {
    return m.find("cannot draw a glyph of DejaVu Sans") != std::string::npos;
  });
  EXPECT_EQ(logged, 1) << ::testing::PrintToString(warnings);
}

TEST_F(RealText, VietnameseFromSeveralFacesShowsEveryInkedGlyph) {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : {"mona-sans", "be-vietnam-pro"}) {
    if (!std::filesystem::exists(kFetched / folder))
      UI_SKIP_OR_FAIL("run scripts/fetch-fonts to check the embedded families");
    for (const auto& entry : std::filesystem::directory_iterator(kFetched / folder))
      if (entry.path().extension() == ".woff2" || entry.path().extension() == ".ttf")
        paths.push_back(entry.path());
  }
  std::vector<std::vector<std::byte>> files;
  for (const auto& path : paths)
    files.push_back(read_file(path));
  std::vector<std::span<const std::byte>> spans(files.begin(), files.end());
  TextSystem& system = app_.cx().text_system();
  ASSERT_TRUE(system.add_fonts(spans).has_value());

  // Mona Sans comes in per-script subsets; the note falls back to DejaVu, and the
  // decomposed letters compose into the subset that has them.
  const std::string mona = "Ti\u1EBFng Vi\u1EC7t \u0111\u1EB9p \u266B Ng\u01B0\u1EDDi ";
  const std::string be = "Vie\u0323\u0302t Nam \u00C2m nh\u1EA1c";
  const Font mona_font = family("Mona Sans", {"DejaVu Sans"});
  const Font be_font = family("Be Vietnam Pro");
  const std::string phrase = mona + be;
  const std::vector<TextRun> runs{{mona.size(), mona_font, black()},
                                  {be.size(), be_font, rgb(0x008000)}};
  auto window = open(app_, {Line{phrase, runs, 18, {4, 40}}});

  const ShapedLine line = system.shape_line(phrase, 18, runs);
  std::set<std::string> families;
  for (const ShapedRun& run : line.runs())
    families.insert(system.face_info(run.face).family);
  // (Mona Sans's published instances name themselves "Mona Sans ExtraLight".)
  ASSERT_EQ(families.size(), 3u) << ::testing::PrintToString(families);
  EXPECT_EQ(families.begin()->rfind("Be Vietnam Pro", 0), 0u);
  EXPECT_EQ(std::next(families.begin())->rfind("DejaVu Sans", 0), 0u);
  EXPECT_EQ(std::prev(families.end())->rfind("Mona Sans", 0), 0u);
  std::set<std::uint32_t> faces;
  for (const ShapedRun& run : line.runs())
    faces.insert(run.face);
  EXPECT_GE(faces.size(), 4u); // Mona Sans from more than one subset

  const Scene& scene = window.scene();
  ASSERT_EQ(scene.text_runs().size(), 2u);
  EXPECT_EQ(scene.text_runs()[0].text, mona);
  EXPECT_EQ(scene.text_runs()[1].text, be);
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(scene);
  EXPECT_EQ(sprites.size(), inked_glyphs(line));
  std::size_t second_run = 0;
  for (const MonochromeSprite* sprite : sprites)
    if (*sprite->text_run == 1) {
      ++second_run;
      EXPECT_EQ(sprite->color, rgb(0x008000));
    }
  EXPECT_EQ(second_run, 13u); // "Việt Nam Âm nhạc" without its spaces
}

// A text wider than what shows of it, in a 44 px box that hides its overflow: what is
// cut off goes at a cluster boundary, ending in the ellipsis where the style has one,
// so no glyph is drawn through at the edge. At 16 px each grapheme is 8 px wide.
struct ClippedText {
  std::function<AnyElement()> make;
  Div render(Window&, Context<ClippedText>&) {
    return div().size_full().items_start().child(
        div().w(px(44)).flex_none().overflow_hidden().child(make()));
  }
};

TEST(FixedText, ACutTextBoxShowsNoGlyphThroughItsEdge) {
  struct Case {
    const char* name;
    std::function<AnyElement()> make;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"one line, no ellipsis, wider than the box",
       [] { return AnyElement::make(text("abcdefghij").whitespace_nowrap().flex_none()); },
       {"abcde"}},
      {"one line cut by its own box",
       [] { return AnyElement::make(text("abcdefghij").w(px(44)).whitespace_nowrap().overflow_hidden()); },
       {"abcde"}},
      {"one line with an ellipsis, its box wider than the clip",
       [] { return AnyElement::make(text("abcdefghij").w(px(100)).flex_none().truncate()); },
       {"abcd\u2026"}},
      {"several lines, clamped, wider than the clip",
       [] { return AnyElement::make(text("alpha beta gamma delta").w(px(100)).flex_none().line_clamp(2)); },
       {"alph\u2026", "gamm\u2026"}},
      {"several lines without an ellipsis",
       [] { return AnyElement::make(text("alpha beta gamma delta").w(px(100)).flex_none()); },
       {"alpha", "gamma"}},
      {"a text that fits", [] { return AnyElement::make(text("abc").whitespace_nowrap()); }, {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    auto window = app.open_window<ClippedText>({400, 200}, [&](Window&, App& cx) {
      return cx.new_entity<ClippedText>([&](Context<ClippedText>&) { return ClippedText{c.make}; });
    });
    const Scene& scene = window.scene();
    std::vector<std::string> shown;
    for (const SceneTextRun& run : scene.text_runs())
      shown.push_back(run.text.str());
    EXPECT_EQ(shown, c.shown);
    for (const MonochromeSprite* sprite : glyph_sprites(scene))
      EXPECT_LE(sprite->bounds.right(), 44) << to_string(sprite->bounds);
  }
}

TEST(FixedText, GlyphsAreBlocksThatTestsFindTextBy) {
  test::TestApp app; // the fixed metric
  auto window = open(app, {Line{"ab c", {{4, Font{}, rgb(0x112233)}}, 20, {10, 20}}});
  const Scene& scene = window.scene();
  const std::vector<const MonochromeSprite*> sprites = glyph_sprites(scene);
  ASSERT_EQ(sprites.size(), 3u);
  // Line box 25 high: baseline 20 + (25 - 20) / 2 + 16. Each block 0.4 em wide from
  // 0.05 em right of its pen, from the baseline up 0.7 em.
  const float baseline = 20 + 2.5f + 16;
  EXPECT_EQ(scene.text_runs()[0].origin, (Point{10, baseline}));
  const float pens[] = {10, 20, 40};
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sprites[i]->bounds, (Bounds{{pens[i] + 1, std::round(baseline) - 14}, {8, 14}}));
    EXPECT_EQ(sprites[i]->color, rgb(0x112233));
  }
  EXPECT_THAT(scene, test::TextRunAt(Point{32, baseline - 3}, "ab c"));
  EXPECT_EQ(test::text_run_at(scene, Point{10, baseline + 3}), nullptr);
}

} // namespace

namespace {

const std::filesystem::path kColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// An emoji no registered font holds comes from the colour emoji font through fontconfig,
// and is drawn as a colour picture at the text's size standing on its baseline.
TEST_F(RealText, EmojiComeInColourFromTheEmojiFontOnTheBaseline) {
  if (!std::filesystem::exists(kColorEmoji)) UI_SKIP_OR_FAIL("fonts-noto-color-emoji is missing");
  const std::string text = "a\U0001F389b\U0001F3B8";
  Line line{text, {TextRun{text.size(), family("DejaVu Sans"), black()}}, 20, {10, 20}};
  auto w = open(app_, {line});
  ShapedLine shaped = app_.cx().text_system().shape_line(text, 20, line.runs);
  std::size_t color_runs = 0;
  for (const ShapedRun& run : shaped.runs())
    if (app_.cx().text_system().is_color_face(run.face)) ++color_runs;
  EXPECT_EQ(color_runs, 2u);

  const float baseline = 20 + shaped.baseline_in(25);
  std::vector<const PolychromeSprite*> emoji;
  for (const Primitive& p : w.scene().primitives())
    if (const auto* sprite = std::get_if<PolychromeSprite>(&p)) emoji.push_back(sprite);
  ASSERT_EQ(emoji.size(), 2u);
  for (const PolychromeSprite* sprite : emoji) {
    // About an em high, its foot at or a little below the baseline (emoji descend as
    // letters with descenders do).
    EXPECT_NEAR(sprite->bounds.size.height, 20, 6);
    EXPECT_GE(sprite->bounds.bottom(), baseline - 1);
    EXPECT_LE(sprite->bounds.bottom(), baseline + 0.35f * 20);
    // Colour, not a tinted mask: some pixel is far from grey.
    const auto& px = sprite->image->frame(0).bgra;
    bool coloured = false;
    for (std::size_t i = 0; i + 3 < px.size() && !coloured; i += 4) {
      const int hi = std::max({px[i], px[i + 1], px[i + 2]});
      const int lo = std::min({px[i], px[i + 1], px[i + 2]});
      coloured = px[i + 3] > 128 && hi - lo > 80;
    }
    EXPECT_TRUE(coloured);
  }
  // The two letters stay glyph sprites of the text's face.
  EXPECT_EQ(glyph_sprites(w.scene()).size(), 2u);
}

// An emoji keeps its own colours but is as see-through as its text and the element it
// is painted in: a text painted transparent (to hold a place) shows none of it.
TEST_F(RealText, EmojiTakeTheAlphaOfTheirText) {
  if (!std::filesystem::exists(kColorEmoji)) UI_SKIP_OR_FAIL("fonts-noto-color-emoji is missing");
  const std::string text = "a\U0001F389";
  struct Case {
    float text_alpha, element_opacity, shown;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{0.4f, 1, 0.4f}, Case{0.5f, 0.5f, 0.25f}, Case{0, 1, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.text_alpha << " in " << c.element_opacity);
    Line line{text, {TextRun{text.size(), family("DejaVu Sans"), hsla(0, 0, 0, c.text_alpha)}},
              20, {10, 20}, c.element_opacity};
    auto w = open(app_, {line});
    std::vector<const PolychromeSprite*> emoji;
    for (const Primitive& p : w.scene().primitives())
      if (const auto* sprite = std::get_if<PolychromeSprite>(&p)) emoji.push_back(sprite);
    if (c.shown == 0) {
      EXPECT_TRUE(emoji.empty());
      continue;
    }
    ASSERT_EQ(emoji.size(), 1u);
    EXPECT_FLOAT_EQ(emoji[0]->opacity, c.shown);
  }
}

// A character no installed font holds shows as an outlined box in the text's colour.
TEST_F(RealText, ACharacterNoFontHoldsIsABox) {
  const std::string text = "x\U0010FFFDx";
  Line line{text, {TextRun{text.size(), family("DejaVu Sans"), rgb(0x3366CC)}}, 20, {10, 20}};
  auto w = open(app_, {line});
  std::vector<const Quad*> boxes;
  for (const Primitive& p : w.scene().primitives())
    if (const auto* quad = std::get_if<Quad>(&p); quad && quad->border_widths.top > 0) boxes.push_back(quad);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_GT(boxes[0]->bounds.size.width, 4);
  EXPECT_NEAR(boxes[0]->bounds.size.height, 0.7f * 20, 1);
  EXPECT_EQ(glyph_sprites(w.scene()).size(), 2u);
}

// A line painted again from the glyphs kept of it (a scrolling title) gives the sprites a
// fresh paint gives at the same place: moved by whole device pixels, to another quarter
// pixel, at another scale, clipped, and as another line. Each frame paints the line
// both ways, the kept one first. Asked to, the kept paint also places the glyphs about
// to slide into the mask from its right, no further from it than asked.
struct KeptLine {
  std::string text = "Scrolling title, well past its clip";
  Point origin{10, 30};
  std::shared_ptr<PaintedGlyphs> kept = std::make_shared<PaintedGlyphs>();
  Div render(Window&, Context<KeptLine>&) {
    return div().size_full().child(
        canvas([](Bounds, Window&, App&) {},
               [this](Bounds, Window& window, App&) {
                 const std::vector<TextRun> runs{
                     {text.size(), family("DejaVu Sans"), rgb(0x224466)}};
                 const ShapedLine shaped = window.text_system().shape_line(text, 18, runs);
                 window.with_content_mask(ContentMask{Bounds{{20, 0}, {150, 200}}, std::nullopt},
                                          [&] {
                                            kept->place_ahead(60);
                                            window.paint_text(shaped, origin, 24, *kept);
                                            window.paint_text(shaped, origin, 24);
                                          });
               })
            .size_full());
  }
};

TEST_F(RealText, ALinePaintedFromItsKeptGlyphsIsTheLineAFreshPaintGives) {
  auto window = app_.open_window<KeptLine>({400, 200}, [&](Window&, App& cx) {
    return cx.new_entity<KeptLine>([](Context<KeptLine>&) { return KeptLine{}; });
  });
  struct Frame {
    const char* what;
    float x;
    float scale;
    const char* text = nullptr;
  };
  const Frame frames[] = {
      {"where it was", 10, 1},
      {"a pixel left", 9, 1},
      {"many pixels left, partly clipped", -40, 1},
      {"to another quarter pixel", -39.25f, 1},
      {"a pixel on from there", -38.25f, 1},
      {"at scale 2", -38.25f, 2},
      {"a device pixel on at scale 2", -37.75f, 2},
      {"another line", -37.75f, 2, "Another title entirely, also long"},
  };
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.what);
    window.update([&](KeptLine& line, Window&, Context<KeptLine>& cx) {
      line.origin.x = frame.x;
      if (frame.text) line.text = frame.text;
      cx.notify();
    });
    window.simulate_scale(frame.scale);
    window.draw();
    const Bounds mask{{20, 0}, {150, 200}};
    std::vector<MonochromeSprite> in_sight;
    std::vector<const MonochromeSprite*> fresh;
    std::size_t ahead = 0;
    ASSERT_EQ(window.scene().text_runs().size(), 2u);
    for (const MonochromeSprite* sprite : glyph_sprites(window.scene())) {
      if (sprite->text_run == 1u) {
        fresh.push_back(sprite);
      } else if (!sprite->bounds.intersect(mask).is_empty()) {
        in_sight.push_back(*sprite);
      } else {
        ++ahead;
        EXPECT_GE(sprite->bounds.left(), mask.right());
        EXPECT_LE(sprite->bounds.left(), mask.right() + 60);
      }
    }
    // The line runs past the mask's right side in every frame.
    EXPECT_GT(ahead, 0u);
    ASSERT_EQ(in_sight.size(), fresh.size());
    ASSERT_GT(fresh.size(), 3u);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(in_sight[i].text_run, 0u);
      in_sight[i].text_run = fresh[i]->text_run;
      EXPECT_EQ(in_sight[i], *fresh[i]) << "glyph " << i;
    }
  }
}

} // namespace
