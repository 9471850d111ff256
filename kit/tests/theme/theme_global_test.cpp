/*
 * Checks how a change to the global theme spreads: which stored values change, how often observers
 * of the global run, and whether an open window draws again. The fixture installs the default
 * configuration in its light colours, opens one window that counts its renders and subscribes to
 * the global. A test notes the render count, sends an update or a system appearance report, lets
 * the app settle and compares. The two plain tests at the end need no app and check palette
 * overrides and the choice between light and dark.
 */
#include <kelvane/theme/theme.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include <kelvane/color.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "../support/hex.hpp"

namespace kelvane::theme {
namespace {

using test::hex_of;

// A view that counts its renders, so a test sees which changes redraw the window.
struct Counter {
  int renders = 0;
  ui::Div render(ui::Window&, ui::Context<Counter>&) {
    ++renders;
    return std::move(ui::div().size_full());
  }
};

// The member initialisers open the window before the constructor body installs the theme, which
// works because Counter reads no theme. Keep app declared first: window is built from it and must
// be destroyed before it.
class ThemeGlobal : public ::testing::Test {
 protected:
  ThemeGlobal() {
    ThemeConfig config = ThemeConfig::defaults();
    Theme theme{config, Theme::derive(config, false), false};
    Theme::install(std::move(theme), app.cx());
    // Subscribed after the install, so the install is not counted and a test starts from zero
    // notifications.
    observer = app.cx().observe_global<Theme>([this](ui::App&) { ++notifications; });
  }

  int renders() {
    return window.update([](Counter& c, ui::Window&, ui::Context<Counter>&) { return c.renders; });
  }
  void update(const ThemeOverrides& overrides) {
    Theme::update_config(overrides, app.cx());
    app.run_until_parked();
  }
  const Theme& theme() { return Theme::global(app.cx()); }

  ui::test::TestApp app;
  ui::test::TestWindow<Counter> window = app.open_window<Counter>({200, 100}, [](ui::Window&, ui::App& a) {
    return a.new_entity<Counter>([](ui::Context<Counter>&) { return Counter{}; });
  });
  ui::Subscription observer;
  int notifications = 0;
};

TEST_F(ThemeGlobal, EmptyUpdateReinstallsAnIdenticalThemeAndRedraws) {
  // A copy, since theme() returns a reference to the global that the update changes.
  const Theme before = theme();
  const int drawn = renders();
  update({});
  EXPECT_EQ(theme().colors, before.colors);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(renders(), drawn + 1);
}

TEST_F(ThemeGlobal, TextSizeChangeGivesEveryWindowANewRemSize) {
  ThemeOverrides same;
  same.text_size = 14.0f;
  window.set_rem_size(20);
  update(same);
  EXPECT_EQ(window.window().rem_size(), 20.0f);

  ThemeOverrides larger;
  larger.text_size = 16.0f;
  update(larger);
  // The new size comes from the text size alone: 14 gives 16, so 16 gives 16 * 16 / 14 = 18.2857.
  // Scaling the window's own 20 would have given 22.857.
  EXPECT_NEAR(window.window().rem_size(), 18.2857f, 1e-3f);
  EXPECT_EQ(rem_size_for(14.0f), 16.0f);
}

// The flag is stored and observers run once, but the colours stay and nothing is drawn. The later
// switch to System then comes out dark without a new report.
TEST_F(ThemeGlobal, SystemSwitchUnderALightModeOnlyRemembersTheFlag) {
  ThemeOverrides light;
  light.mode = ThemeMode::Light;
  update(light);
  const ThemeColors light_colors = theme().colors;
  const int drawn = renders();
  notifications = 0;

  Theme::sync_system_appearance(ui::Appearance::Dark, app.cx());
  app.run_until_parked();
  EXPECT_TRUE(theme().system_dark);
  EXPECT_EQ(theme().colors, light_colors);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(renders(), drawn);

  ThemeOverrides system;
  system.mode = ThemeMode::System;
  update(system);
  EXPECT_TRUE(theme().is_dark());
  EXPECT_EQ(hex_of(theme().colors.surface), "#1C1C1C");
}

// The default mode follows the system, so no mode is set first; VibrantDark counts as dark.
TEST_F(ThemeGlobal, SystemSwitchUnderSystemModeRedrawsInTheNewColours) {
  const int drawn = renders();
  Theme::sync_system_appearance(ui::Appearance::VibrantDark, app.cx());
  app.run_until_parked();
  EXPECT_EQ(hex_of(theme().colors.surface), "#1C1C1C");
  EXPECT_EQ(renders(), drawn + 1);
}

TEST_F(ThemeGlobal, AppearanceReportEqualToTheStoredOneIsIgnored) {
  const int drawn = renders();
  Theme::sync_system_appearance(ui::Appearance::Light, app.cx());
  app.run_until_parked();
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(renders(), drawn);
}

TEST_F(ThemeGlobal, PresetsChangeOnlyPaletteAndRoles) {
  ThemeOverrides font_and_mode;
  font_and_mode.font_family = ui::SharedString("Be Vietnam Pro");
  // Presets touch neither the font nor the mode, so both values must outlast the three applied
  // below.
  font_and_mode.mode = ThemeMode::Dark;
  update(font_and_mode);

  const std::vector<ThemePreset> list = presets();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "default");
  EXPECT_EQ(list[3].name, "rebecca-purple");
  EXPECT_EQ(list[2].label, list[2].name);

  Theme::apply_preset(list[2].overrides, app.cx()); // rose-red
  app.run_until_parked();
  EXPECT_EQ(hex_of(theme().colors.surface), "#191113");
  EXPECT_EQ(theme().config.font_family, "Be Vietnam Pro");

  // A role the preset leaves unset takes its default, not the previous preset's value.
  Theme::apply_preset(list[1].overrides, app.cx()); // deeppink
  app.run_until_parked();
  EXPECT_EQ(hex_of(theme().colors.primary), "#FF1493");
  EXPECT_EQ(hex_of(theme().colors.surface), "#1C1C1C");
  EXPECT_EQ(hex_of(theme().colors.outline), "#424242");

  Theme::apply_preset(list[0].overrides, app.cx());
  app.run_until_parked();
  EXPECT_EQ(theme().config.primary, ThemeConfig::defaults().primary);
  EXPECT_EQ(theme().config.mode, ThemeMode::Dark);
  EXPECT_EQ(theme().config.font_family, "Be Vietnam Pro");
}

TEST(ThemeOverrides, PaletteListsReplaceTheirLengthUpToEight) {
  const RoleColor mark = RoleColor::both(color::rgb_hex(0x123456));
  for (std::size_t length : {3u, 8u, 10u}) {
    SCOPED_TRACE(length);
    ThemeConfig config = ThemeConfig::defaults();
    ThemeOverrides overrides;
    // Length 3 replaces entries 0 to 2 and leaves the others at their defaults; length 10 fills
    // the palette and the surplus is dropped.
    overrides.palette = std::vector<RoleColor>(length, mark);
    overrides.apply(config);
    for (std::size_t i = 0; i < kPaletteSize; ++i)
      EXPECT_EQ(config.palette[i] == mark, i < length) << i;
  }
}

TEST(ThemeMode, EffectiveMode) {
  ThemeConfig config = ThemeConfig::defaults();
  EXPECT_FALSE(Theme::is_dark(config, false));
  EXPECT_TRUE(Theme::is_dark(config, true));
  config.mode = ThemeMode::Light;
  EXPECT_FALSE(Theme::is_dark(config, true));
  config.mode = ThemeMode::Dark;
  EXPECT_TRUE(Theme::is_dark(config, false));
}

} // namespace
} // namespace kelvane::theme
