// Text as it shows in pixels: a window paints real glyphs of a registered font, and the
// GL renderer on a surfaceless EGL context draws that scene. Colours are checked inside
// the stems of large glyphs and away from any ink.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "pixel_checks.hpp"
#include <ui/test/require.hpp>

namespace ui {
namespace {

using render_test::PixelNear;
using render_test::rgb8;

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Size kViewport{240, 120};
constexpr float kSize = 64;
constexpr Point kOrigin{20, 10};
constexpr float kLineHeight = 80;

std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// One line of text at kOrigin, painted by a window.
struct Sample {
  std::string text;
  Hsla color;
  Div render(Window&, Context<Sample>&) {
    return div().size_full().child(canvas([](Bounds, Window&, App&) {},
                                          [this](Bounds, Window& window, App&) {
                                            std::vector<TextRun> runs{{text.size(), font(), color}};
                                            ShapedLine line =
                                                window.text_system().shape_line(text, kSize, runs);
                                            window.paint_text(line, kOrigin, kLineHeight);
                                          })
                                       .size_full());
  }
  static Font font() {
    Font f;
    f.family = "DejaVu Sans";
    return f;
  }
};

class TextPixels : public render_test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(kDejaVu)) UI_SKIP_OR_FAIL("fonts-dejavu-core is missing");
    font_file_ = read_file(kDejaVu);
    ASSERT_TRUE(app_.cx().text_system().add_fonts({font_file_}).has_value());
  }

  test::TestWindow<Sample> open(std::string text, Hsla color) {
    return app_.open_window<Sample>(kViewport, [&](Window&, App& cx) {
      return cx.new_entity<Sample>([&](Context<Sample>&) {
        return Sample{std::move(text), color};
      });
    });
  }

  // Pen positions of the line's glyphs, in the window.
  std::vector<float> pens(const std::string& text) {
    std::vector<TextRun> runs{{text.size(), Sample::font(), black()}};
    ShapedLine line = app_.cx().text_system().shape_line(text, kSize, runs);
    std::vector<float> out;
    for (const ShapedRun& run : line.runs())
      for (const ShapedGlyph& g : run.glyphs)
        out.push_back(kOrigin.x + g.x);
    out.push_back(kOrigin.x + line.width());
    return out;
  }

  static float baseline(const Scene& scene) {
    EXPECT_EQ(scene.text_runs().size(), 1u);
    return scene.text_runs().empty() ? 0 : scene.text_runs()[0].origin.y;
  }

  std::vector<std::byte> font_file_;
  test::TestApp app_{test::TestOptions{.text = TextMode::Real}};
};

TEST_F(TextPixels, StemsShowTheTextColourAndTheBackgroundStaysAroundThem) {
  const auto blue = rgb8(0x2040c0);
  const auto white = rgb8(0xffffff);
  auto window = open("Il", rgb(0x2040c0));
  const Scene& scene = window.scene();
  const float y = baseline(scene);
  const std::vector<float> x = pens("Il");
  ASSERT_EQ(x.size(), 3u);

  const RgbaPixels& pixels = render(scene, kViewport);
  // DejaVu Sans draws I and l as plain bars centred in their advances, 0.73 and 0.76 em
  // tall: their middles are solid ink.
  for (int glyph = 0; glyph < 2; ++glyph) {
    SCOPED_TRACE(glyph);
    const auto centre = static_cast<std::uint32_t>((x[glyph] + x[glyph + 1]) / 2);
    for (float height : {0.1f, 0.35f, 0.6f})
      EXPECT_TRUE(PixelNear(pixels, centre, static_cast<std::uint32_t>(y - height * kSize), blue));
    // Under the baseline, and above the top of the bar.
    EXPECT_TRUE(PixelNear(pixels, centre, static_cast<std::uint32_t>(y + 4), white));
    EXPECT_TRUE(PixelNear(pixels, centre, static_cast<std::uint32_t>(y - 0.85f * kSize), white));
  }
  // Between the two bars, and past the end of the text.
  const auto middle = static_cast<std::uint32_t>(x[1]);
  EXPECT_TRUE(PixelNear(pixels, middle, static_cast<std::uint32_t>(y - 20), white));
  EXPECT_TRUE(PixelNear(pixels, static_cast<std::uint32_t>(x[2] + 20),
                        static_cast<std::uint32_t>(y - 20), white));
}

TEST_F(TextPixels, AtScaleTwoTheStemsAreWhereTheyAreAtOne) {
  const auto red = rgb8(0xd01010);
  const auto white = rgb8(0xffffff);
  auto window = open("I", rgb(0xd01010));
  window.simulate_scale(2);
  const Scene& scene = window.scene();
  const float y = baseline(scene);
  const std::vector<float> x = pens("I");
  const RgbaPixels& pixels = render(scene, kViewport, 2);
  ASSERT_EQ(pixels.width, 2 * static_cast<std::uint32_t>(kViewport.width));
  const auto centre = static_cast<std::uint32_t>(x[0] + x[1]); // twice the middle
  EXPECT_TRUE(PixelNear(pixels, centre, static_cast<std::uint32_t>(2 * (y - 0.35f * kSize)), red));
  EXPECT_TRUE(PixelNear(pixels, centre, static_cast<std::uint32_t>(2 * (y + 4)), white));
  EXPECT_TRUE(PixelNear(pixels, static_cast<std::uint32_t>(2 * x[1] + 30),
                        static_cast<std::uint32_t>(2 * (y - 20)), white));
}

} // namespace
} // namespace ui
