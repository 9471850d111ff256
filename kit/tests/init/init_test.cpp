/*
 * Checks what a single call to init leaves ready for an application: an installed theme, matching
 * colours in the widget package, windows that follow the system appearance, and the embedded
 * fonts. Each test creates an application and calls init before it opens a window or changes the
 * theme. Later changes go through Theme::update_config, followed by run_until_parked so that
 * queued work is done before the result is read.
 */
#include <kelvane/init.hpp>

#include <gtest/gtest.h>

#include <kelvane/fonts.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>
#include <ui/widgets/theme.hpp>

#include "../support/hex.hpp"

namespace kelvane {
namespace {

using test::hex_of;
using theme::Theme;

// Paints the theme's surface, as every page of the program does.
struct Label {
  ui::Div render(ui::Window&, ui::Context<Label>& cx) {
    return std::move(
        ui::div().size_full().bg(Theme::global(cx.app()).colors.surface).child(ui::text("Tiếng Việt")));
  }
};

// Wraps the label in the widget package's root view, so that the windows here carry that layer as
// well.
ui::test::TestWindow<ui::widgets::Root> open_rooted(ui::test::TestApp& app) {
  return app.open_window<ui::widgets::Root>({200, 100}, [](ui::Window& window, ui::App& cx) {
    ui::Entity<Label> label = cx.new_entity<Label>([](ui::Context<Label>&) { return Label{}; });
    return ui::widgets::Root::make(ui::AnyView(label), window, cx);
  });
}

TEST(KitInit, FirstThemeFollowsADarkSystemAndReachesTheWidgetPackage) {
  ui::test::TestOptions options;
  // Set before the application exists, since init reads the system appearance when it chooses the
  // first theme.
  options.appearance = ui::Appearance::Dark;
  ui::test::TestApp app(options);
  init(app.cx());
  const Theme& installed = Theme::global(app.cx());
  EXPECT_EQ(installed.config.mode, theme::ThemeMode::System);
  EXPECT_TRUE(installed.system_dark);
  EXPECT_EQ(hex_of(installed.colors.surface), "#1C1C1C");
  const ui::widgets::Theme& widgets = ui::widgets::Theme::get(app.cx());
  EXPECT_TRUE(widgets.dark);
  // The widget package has a theme type of its own, so init has to copy the colours across. These
  // checks catch a value that didn't make the trip.
  EXPECT_EQ(widgets.background, installed.colors.surface);
  EXPECT_EQ(widgets.selection, installed.colors.primary_muted);
  EXPECT_EQ(widgets.transition, std::chrono::milliseconds(160));
  EXPECT_FALSE(widgets.shadows);

  // The very first frame of a window is drawn in the dark colours.
  auto window = open_rooted(app);
  // Looks for a filled quad in the surface colour. No redraw has been asked for, so a first frame
  // in light colours would fail here.
  bool dark_surface = false;
  for (const ui::Primitive& p : window.scene().primitives()) {
    const ui::Quad* quad = std::get_if<ui::Quad>(&p);
    if (quad && quad->background == ui::Fill(installed.colors.surface)) dark_surface = true;
  }
  EXPECT_TRUE(dark_surface);
}

TEST(KitInit, ALaterWindowGetsItsRemSizeAndTheThemeFollowsItsAppearance) {
  ui::test::TestApp app;
  init(app.cx());
  theme::ThemeOverrides larger;
  larger.text_size = 16.0f;
  Theme::update_config(larger, app.cx());
  app.run_until_parked();

  auto window = open_rooted(app);
  // The rem size is 16 pixels at the default text size of 14 and grows in proportion: 16 × 16 / 14
  // is about 18.29. The window opens after the change and must still get it.
  EXPECT_NEAR(window.window().rem_size(), 16.0f * 16.0f / 14.0f, 1e-4f);
  EXPECT_FALSE(Theme::global(app.cx()).is_dark());
  // The configuration was never moved off the System mode, so the theme follows each change in
  // both directions.
  window.simulate_appearance(ui::Appearance::Dark);
  EXPECT_TRUE(Theme::global(app.cx()).is_dark());
  window.simulate_appearance(ui::Appearance::Light);
  EXPECT_FALSE(Theme::global(app.cx()).is_dark());
}

TEST(KitInit, EmbeddedFamilyNeedsNoFurtherRegistration) {
  ui::test::TestOptions options;
  options.text = ui::TextMode::Real;
  ui::test::TestApp app(options);
  init(app.cx());
  theme::ThemeOverrides family;
  family.font_family = ui::SharedString(fonts::kBeVietnamPro);
  Theme::update_config(family, app.cx());
  app.run_until_parked();
  ui::TextSystem& text = app.cx().text_system();
  for (float weight : {400.0f, 500.0f, 600.0f}) {
    ui::Font font;
    font.family = Theme::global(app.cx()).config.font_family;
    font.weight = ui::FontWeight{weight};
    const ui::FontId id = text.resolve_font(font);
    // Compares the whole family name, so a fallback face would fail, although this test never
    // registers fonts itself.
    EXPECT_EQ(text.face_family(id), fonts::kBeVietnamPro);
    EXPECT_EQ(text.face_weight(id).value, weight);
  }
}

} // namespace
} // namespace kelvane
