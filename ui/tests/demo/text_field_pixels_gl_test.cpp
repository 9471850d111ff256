// The desktop demo's text field drawn by the GL renderer with real fonts: typed
// Vietnamese with a composition committed in the middle, two graphemes selected with
// Shift-Left, copied and pasted at the end. The frame is written as text_field_demo.png
// into the working directory.
#include <cstdlib>

#include <gtest/gtest.h>

#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/theme.hpp>

#include "../../demo/demo_view.hpp"

namespace {

using namespace ui;
using ui_demo::DemoView;

TEST(TextFieldDemoPixels, TypingSelectionCopyAndPasteShow) {
  UI_SKIP_WITHOUT_GL();
  test::TestApp app(test::TestOptions{.text = TextMode::Real});
  auto window = app.open_window<DemoView>({640, 400}, ui_demo::make_demo_view);
  const Bounds field = window.bounds_of("field");
  window.simulate_click(field.center());
  window.simulate_input("Ti");
  window.simulate_composition("\u00EA", 2);
  window.commit_composition();
  window.simulate_input("ng Vie\u0323\u0302t");
  window.simulate_keystrokes("shift-left shift-left ctrl-c end ctrl-v shift-left shift-left");
  auto state = window.update([](DemoView& view, Window&, Context<DemoView>&) { return *view.field; });
  EXPECT_EQ(state.read(app.cx()).text(), "Ti\u00EAng Vie\u0323\u0302te\u0323\u0302t");

  test::Pixels pixels = window.read_pixels(rgb(0xffffff));
  EXPECT_TRUE(test::write_png(pixels, "text_field_demo.png"));
  // The selection's colour (the theme's, over the white field) shows on the field's
  // middle row.
  const auto y = static_cast<std::uint32_t>(field.center().y);
  int selected = 0;
  const test::Rgb8 want = test::blend(widgets::Theme{}.selection, rgb(0xffffff));
  for (auto x = static_cast<std::uint32_t>(field.left()); x < field.right(); ++x) {
    const auto p = pixels.at(x, y);
    if (std::abs(p[0] - want.r) <= 3 && std::abs(p[1] - want.g) <= 3 && std::abs(p[2] - want.b) <= 3)
      ++selected;
  }
  EXPECT_GT(selected, 6);
}

} // namespace
