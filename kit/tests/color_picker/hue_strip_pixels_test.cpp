#include <kelvane/color_picker/view.hpp>

#include <gtest/gtest.h>

#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::color_picker {
namespace {

struct Strip {
  ui::Div render(ui::Window&, ui::Context<Strip>&) {
    return std::move(ui::div().size_full().bg(ui::white()).p(ui::px(10)).child(
        ui::div().id("strip").flex_row().w(ui::px(360)).h(ui::px(20)).children(
            ColorPicker::hue_segments(6))));
  }
};

// The six segments drawn side by side make one continuous hue circle.
TEST(HueStripPixels, BoundariesShowThePrimaryAndSecondaryHues) {
  UI_SKIP_WITHOUT_GL();
  ui::test::TestApp app;
  auto window = app.open_window<Strip>({380, 40}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Strip>([](ui::Context<Strip>&) { return Strip{}; });
  });
  const ui::test::Pixels pixels = window.read_pixels(ui::white());
  // Segment k spans x = 10 + 60k .. 10 + 60(k + 1); sample just inside each boundary,
  // away from the rounded ends.
  struct Sample {
    std::uint32_t x;
    std::uint32_t rgb;
  };
  const Sample samples[] = {{72, 0xFFFF00}, {132, 0x00FF00}, {190, 0x00FFFF},
                            {250, 0x0000FF}, {310, 0xFF00FF}, {366, 0xFF0000}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.x);
    EXPECT_TRUE(ui::test::PixelNear(pixels, s.x, 20, ui::test::rgb8(s.rgb), 16));
  }
  // Outside the rounded top-left corner the background shows.
  EXPECT_TRUE(ui::test::PixelNear(pixels, 10, 10, ui::test::rgb8(0xFFFFFF), 40));
}

} // namespace
} // namespace kelvane::color_picker
