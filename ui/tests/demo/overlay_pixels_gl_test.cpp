// The overlay demo drawn by the GL renderer: the backdrop dims the rows, the panel and
// the select panel above it show their own colours. With UI_DEMO_SCREENSHOT set to a
// path, the frame is also written there as a PNG.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <ui/test/pixels.hpp>
#include <ui/test/png.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

#include "../../demo/overlay_view.hpp"

namespace {

using namespace ui;
using namespace std::chrono_literals;

TEST(OverlayPixels, TheDialogDimsTheListsAndTheSelectPanelLiesOnTop) {
  UI_SKIP_WITHOUT_GL();
  test::TestOptions options;
  options.text = TextMode::Real;
  test::TestApp app(options);
  widgets::init(app.cx());
  auto w = app.open_window<ui_demo::OverlayView>({800, 480}, [](Window&, App& cx) {
    return ui_demo::make_overlay_view(cx, 100'000, 50);
  });
  w.update([](ui_demo::OverlayView& v, Window&, Context<ui_demo::OverlayView>&) {
    v.rows.set_offset({0, -32 * 40});
  });
  app.advance_clock(400ms); // faded in
  test::Pixels pixels = w.read_pixels(white());
  ASSERT_EQ(pixels.width, 800u);
  if (const char* path = std::getenv("UI_DEMO_SCREENSHOT")) {
    std::vector<std::byte> png = test::encode_png(static_cast<int>(pixels.width),
                                                  static_cast<int>(pixels.height), 4, pixels.rgba8);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // A white row seen through the backdrop (0x0f172a at 40 %).
  EXPECT_TRUE(test::PixelNear(pixels, 200, 30, test::rgb8(0x9fa2aa)));
  EXPECT_TRUE(test::PixelNear(pixels, 550, 150, test::rgb8(0xffffff))); // the panel
  EXPECT_TRUE(test::PixelNear(pixels, 590, 380, test::rgb8(0xfdf6e3))); // the select panel
}

} // namespace
