/*
 * Checks the style that panel_surface gives a floating panel, reading it as data without painting
 * it. A blank window is opened because the function takes a window and the app. Tests change the
 * theme or the window's size and then ask for a new style, so each result reflects the state at
 * that moment.
 */
#include <kelvane/overlay/panel_surface.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::overlay {
namespace {

// Renders an empty element, since the window needs a root view but its content plays no part.
struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
};

class PanelSurfaceTest : public ::testing::Test {
 protected:
  PanelSurfaceTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Blank>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
           }))) {}

  // Builds a new surface on each call and returns its style by value, so results taken before and
  // after a change can be compared.
  ui::StyleRefinement surface() {
    return w.update([](Blank&, ui::Window& window, ui::Context<Blank>& cx) {
      return panel_surface(window, cx.app()).style();
    });
  }
  // The mode and the system flag must both be set before the colours are derived, because
  // is_dark() is asked at that point. Only the finished copy is installed.
  void set_mode(theme::ThemeMode mode, bool system_dark) {
    theme::Theme t = theme::Theme::global(app.cx());
    t.config.mode = mode;
    t.system_dark = system_dark;
    t.colors = theme::Theme::derive(t.config, t.is_dark());
    theme::Theme::install(std::move(t), app.cx());
  }

  ui::test::TestApp app;
  ui::test::TestWindow<Blank> w;
};

TEST_F(PanelSurfaceTest, CarriesTheThemesSurfaceLook) {
  set_mode(theme::ThemeMode::Light, false);
  const theme::Theme& t = theme::Theme::global(app.cx());
  const ui::StyleRefinement s = surface();
  // Stops here if no background is set, as the next line dereferences it.
  ASSERT_TRUE(s.background.has_value());
  EXPECT_EQ(*s.background, ui::Fill(t.colors.surface));
  EXPECT_EQ(s.text.color, t.colors.on_surface);
  EXPECT_EQ(s.text.font_size, ui::px(14));
  EXPECT_EQ(s.corner_radii.top_left, ui::px(8));
  EXPECT_EQ(s.corner_radii.bottom_right, ui::px(8));
  const std::vector<ui::BoxShadow> shadows{{ui::hsla(0, 0, 0, 0.2f), {0, 12}, 28, 0},
                                           {ui::hsla(0, 0, 0, 0.1f), {0, 2}, 4, 0}};
  EXPECT_EQ(s.shadows, shadows);
  // The window is 800 px wide, so the fixed limit of 384 applies and not the window's width.
  EXPECT_EQ(s.max_width, ui::px(384));
}

// Light and Dark ignore the system flag; System follows it.
TEST_F(PanelSurfaceTest, BorderOnlyWhenTheThemeIsDark) {
  struct Case {
    theme::ThemeMode mode;
    bool system_dark;
    bool border;
  };
  for (const Case c : {Case{theme::ThemeMode::Light, true, false}, Case{theme::ThemeMode::Dark, false, true},
                       Case{theme::ThemeMode::System, true, true},
                       Case{theme::ThemeMode::System, false, false}}) {
    set_mode(c.mode, c.system_dark);
    const ui::StyleRefinement s = surface();
    // The last digit is the system flag and the digits before it are the mode.
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.system_dark);
    // Without a border the width is unset, not zero.
    EXPECT_EQ(s.border_widths.top.has_value(), c.border);
    if (!c.border) continue;
    for (auto edge : {s.border_widths.top, s.border_widths.right, s.border_widths.bottom, s.border_widths.left})
      EXPECT_EQ(edge, 1.0f);
    EXPECT_EQ(s.border_color, theme::Theme::global(app.cx()).colors.surface_variant);
  }
}

TEST_F(PanelSurfaceTest, MaximumWidthStaysInsideANarrowWindow) {
  w.simulate_resize({300, 400});
  // A window 300 px wide leaves 284, which is 16 less and below the usual limit of 384.
  EXPECT_EQ(surface().max_width, ui::px(284));
}

// Goes through set_config, so the new size must reach the surface without the test deriving a
// theme itself.
TEST_F(PanelSurfaceTest, FollowsAChangedBaseTextSize) {
  theme::ThemeConfig config = theme::Theme::global(app.cx()).config;
  config.text_size = 17;
  theme::Theme::set_config(config, app.cx());
  app.run_until_parked();
  EXPECT_EQ(surface().text.font_size, ui::px(17));
}

} // namespace
} // namespace kelvane::overlay
