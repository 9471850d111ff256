// The desktop demo's view drawn by the GL renderer after input: the pointer over the
// rounded box turns it lighter, Tab rings the first box, and the wheel has moved the
// column. The frame is written as input_demo.png into the working directory.
#include <gtest/gtest.h>

#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "../../demo/demo_view.hpp"

namespace {

using namespace ui;
using ui_demo::DemoView;

TEST(InputDemoPixels, HoverFocusRingAndScrollShow) {
  UI_SKIP_WITHOUT_GL();
  test::TestApp app(test::TestOptions{.text = TextMode::Real});
  auto window = app.open_window<DemoView>({640, 400}, ui_demo::make_demo_view);
  const Bounds rounded = window.bounds_of("rounded");
  const Bounds square = window.bounds_of("square");
  const Bounds column = window.bounds_of("column");
  window.simulate_mouse_move(rounded.center());
  window.simulate_scroll(column.center(), {ScrollDelta::Unit::Lines, {0, -2}});
  window.simulate_keystrokes("tab");
  // Tab makes the modality the keyboard, which hides hover; the pointer moving back
  // over the box shows it again while the ring stays.
  window.simulate_mouse_move(rounded.center() + Point{1, 1});

  test::Pixels pixels = window.read_pixels(rgb(0xffffff));
  EXPECT_TRUE(test::write_png(pixels, "input_demo.png"));
  const auto at = [](float v) { return static_cast<std::uint32_t>(v); };
  EXPECT_TRUE(test::PixelNear(pixels, at(rounded.center().x), at(rounded.center().y),
                              test::rgb8(0xe8886d))); // hovered
  EXPECT_TRUE(test::PixelNear(pixels, at(square.left() + 1), at(square.center().y),
                              test::rgb8(DemoView::kRingColor))); // ring
  EXPECT_TRUE(test::PixelNear(pixels, at(square.center().x), at(square.center().y),
                              test::rgb8(0x3366cc))); // not hovered
  window.update([&](DemoView& view, Window&, Context<DemoView>&) {
    EXPECT_EQ(view.column_scroll.offset().y, -96); // two lines of 3 rem
  });
}

} // namespace
