// Where colour is the behaviour: the press ripple, the selection state layer, the focus
// ring and the disabled colours, read back from the GL renderer at chosen points.
#include <kelvane/button/button.hpp>
#include <kelvane/checkbox/checkbox.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

enum class Shown { WideText, Disabled, Checkbox };

struct Host {
  Shown shown = Shown::WideText;

  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    const theme::ThemeColors& t = theme::Theme::global(cx.app()).colors;
    ui::Div root = ui::div();
    root.size_full().p(ui::px(20)).bg(t.surface).text_color(t.on_surface);
    switch (shown) {
      case Shown::WideText:
        root.child(button::Button("control", "").kind(button::ButtonKind::Text).w(ui::px(240)));
        break;
      case Shown::Disabled:
        root.child(button::Button("control", "").disabled(true).w(ui::px(120)));
        break;
      case Shown::Checkbox:
        root.child(ui::div().p(ui::px(20)).child(checkbox::Checkbox("control")));
        break;
    }
    return root;
  }
};

class ControlPixels : public ::testing::Test {
 protected:
  ControlPixels() { kelvane::init(app.cx()); }
  ui::test::TestWindow<Host> open(Shown shown) {
    return app.open_window<Host>({320, 120}, [shown](ui::Window&, ui::App& cx) {
      return cx.new_entity<Host>([shown](ui::Context<Host>&) { return Host{shown}; });
    });
  }
  const theme::ThemeColors& colors() { return theme::Theme::global(app.cx()).colors; }
  static std::uint32_t px(float v) { return static_cast<std::uint32_t>(v); }

  ui::test::TestApp app;
};

// The wave grows from under the pointer, so early on it covers the press point but not
// the far end; after the release it fades away completely and stops asking for frames.
TEST_F(ControlPixels, RippleGrowsFromThePressPointAndFades) {
  UI_SKIP_WITHOUT_GL();
  auto w = open(Shown::WideText);
  const ui::Bounds b = w.bounds_of("control");
  const float y = b.origin.y + b.size.height / 2;
  const ui::Point press{b.origin.x + 20, y};
  w.simulate_mouse_down(press);
  app.advance_clock(60ms);
  w.draw();
  ui::test::Pixels early = w.read_pixels(colors().surface);
  const std::uint32_t near_x = px(press.x), far_x = px(b.origin.x + b.size.width - 8);
  const auto at = [](const ui::test::Pixels& p, std::uint32_t x, std::uint32_t yy) {
    const std::size_t i = (static_cast<std::size_t>(yy) * p.width + x) * 4;
    return ui::test::Rgb8{p.rgba8[i], p.rgba8[i + 1], p.rgba8[i + 2]};
  };
  const ui::test::Rgb8 far_early = at(early, far_x, px(y));
  EXPECT_FALSE(ui::test::PixelNear(early, near_x, px(y), far_early, 1));

  app.advance_clock(400ms); // fully grown while held: the far end is inked too
  w.draw();
  ui::test::Pixels grown = w.read_pixels(colors().surface);
  EXPECT_TRUE(ui::test::PixelNear(grown, far_x, px(y), at(grown, near_x, px(y)), 2));
  EXPECT_FALSE(ui::test::PixelNear(grown, far_x, px(y), far_early, 1));

  w.simulate_mouse_up(press);
  app.advance_clock(100ms);
  w.draw();
  const ui::test::Rgb8 fading = at(w.read_pixels(colors().surface), near_x, px(y));
  app.advance_clock(300ms); // past the 266.7 ms fade
  w.draw();
  ui::test::Pixels done = w.read_pixels(colors().surface);
  // Once released the container is the hover one; the ink is gone from both ends.
  EXPECT_TRUE(ui::test::PixelNear(done, near_x, px(y), at(done, far_x, px(y)), 1));
  EXPECT_FALSE(ui::test::PixelNear(done, near_x, px(y), fading, 1));
  const auto frames = w.platform_window().frames_presented();
  app.advance_clock(1s);
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
}

TEST_F(ControlPixels, DisabledButtonUsesTheDisabledContainer) {
  UI_SKIP_WITHOUT_GL();
  auto w = open(Shown::Disabled);
  const ui::Bounds b = w.bounds_of("control");
  const theme::DisabledColors d = theme::disabled_colors(colors().on_surface);
  const ui::test::Pixels pixels = w.read_pixels(colors().surface);
  EXPECT_TRUE(ui::test::PixelNear(pixels, px(b.origin.x + 10), px(b.origin.y + b.size.height / 2),
                                  ui::test::blend(d.container, colors().surface)));
  // Hovering changes nothing.
  w.simulate_mouse_move({b.origin.x + 10, b.origin.y + b.size.height / 2});
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(colors().surface), px(b.origin.x + 10),
                                  px(b.origin.y + b.size.height / 2),
                                  ui::test::blend(d.container, colors().surface)));
}

// Tab focus draws the half-alpha primary ring 3 px outside the button.
TEST_F(ControlPixels, KeyboardFocusDrawsTheRing) {
  UI_SKIP_WITHOUT_GL();
  auto w = open(Shown::WideText);
  const ui::Bounds b = w.bounds_of("control");
  const std::uint32_t x = px(b.origin.x + b.size.width / 2);
  const std::uint32_t y = px(b.origin.y - 2);
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(colors().surface), x, y,
                                  ui::test::rgb8(colors().surface)));
  w.simulate_keystrokes("tab");
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(colors().surface), x, y,
                                  ui::test::blend(theme::half_alpha(app.cx()), colors().surface)));
}

// The round layer beside the box: the hover colour under the pointer, the focus colour
// with keyboard focus (and hovering then changes nothing).
TEST_F(ControlPixels, StateLayerShowsHoverAndFocus) {
  UI_SKIP_WITHOUT_GL();
  auto w = open(Shown::Checkbox);
  const ui::Bounds row = w.bounds_of("control");
  // The box is 18 px inside the row's 10.8 px padding; sample 6 px left of it.
  const ui::Point sample{row.origin.x + 10.8f - 6, row.origin.y + row.size.height / 2};
  const theme::SelectionColors s = theme::selection_control_colors(colors());
  const ui::Hsla surface = colors().surface;
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(surface), px(sample.x), px(sample.y),
                                  ui::test::rgb8(surface)));
  w.simulate_mouse_move({row.origin.x + row.size.width / 2, sample.y});
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(surface), px(sample.x), px(sample.y),
                                  ui::test::blend(s.neutral_400_20, surface)));
  w.simulate_keystrokes("tab");
  EXPECT_TRUE(ui::test::PixelNear(w.read_pixels(surface), px(sample.x), px(sample.y),
                                  ui::test::blend(s.neutral_400_34, surface)));
}

} // namespace
} // namespace kelvane
