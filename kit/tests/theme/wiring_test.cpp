// The theme reaches every open window: a new mode or preset re-themes them all, and a
// system appearance change reported by one window that follows the system re-themes
// every window. Windows go through the kit's root-view hook as the program's do.
#include <kelvane/init.hpp>

#include <vector>

#include <gtest/gtest.h>

#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/root.hpp>

namespace kelvane {
namespace {

using theme::Theme;
using theme::ThemeMode;
using theme::ThemeOverrides;

struct Page {
  ui::Div render(ui::Window&, ui::Context<Page>& cx) {
    const theme::ThemeColors& t = Theme::global(cx.app()).colors;
    return std::move(ui::div().size_full().bg(t.surface).child(
        ui::div().id("accent").size(ui::px(20)).bg(t.primary)));
  }
};

class Wiring : public ::testing::Test {
 protected:
  Wiring() {
    init(app.cx());
    for (int i = 0; i < 2; ++i) {
      windows.push_back(app.open_window<ui::widgets::Root>({120, 80}, [](ui::Window& window, ui::App& cx) {
        ui::Entity<Page> page = cx.new_entity<Page>([](ui::Context<Page>&) { return Page{}; });
        return ui::widgets::Root::make(ui::AnyView(page), window, cx);
      }));
    }
  }
  // Whether every window's last frame shows the installed theme's surface and primary.
  bool every_window_in_step() {
    const theme::ThemeColors& t = Theme::global(app.cx()).colors;
    for (auto& w : windows) {
      bool surface = false, primary = false;
      for (const ui::Primitive& p : w.scene().primitives()) {
        const ui::Quad* q = std::get_if<ui::Quad>(&p);
        if (!q) continue;
        surface |= q->background == ui::Fill(t.surface);
        primary |= q->background == ui::Fill(t.primary);
      }
      if (!surface || !primary) return false;
    }
    return true;
  }
  void set_mode(ThemeMode mode) {
    ThemeOverrides o;
    o.mode = mode;
    Theme::update_config(o, app.cx());
    app.run_until_parked();
  }

  ui::test::TestApp app;
  std::vector<ui::test::TestWindow<ui::widgets::Root>> windows;
};

TEST_F(Wiring, ModesAndPresetsReThemeEveryWindow) {
  ASSERT_TRUE(every_window_in_step());
  for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light, ThemeMode::Dark}) {
    set_mode(mode);
    EXPECT_EQ(Theme::global(app.cx()).is_dark(), mode == ThemeMode::Dark);
    EXPECT_TRUE(every_window_in_step());
  }
  const theme::ThemeColors before = Theme::global(app.cx()).colors;
  for (const theme::ThemePreset& preset : theme::presets()) {
    Theme::apply_preset(preset.overrides, app.cx());
    app.run_until_parked();
    EXPECT_TRUE(every_window_in_step()) << std::string_view(preset.name);
  }
  EXPECT_NE(Theme::global(app.cx()).colors.primary, before.primary);
}

// One theme, many windows: the window that reported a change last decides for all.
TEST_F(Wiring, ASystemAppearanceChangeInOneWindowReachesAll) {
  set_mode(ThemeMode::System);
  windows[1].simulate_appearance(ui::Appearance::Dark);
  EXPECT_TRUE(Theme::global(app.cx()).is_dark());
  EXPECT_TRUE(every_window_in_step());
  windows[0].simulate_appearance(ui::Appearance::VibrantLight);
  EXPECT_FALSE(Theme::global(app.cx()).is_dark());
  EXPECT_TRUE(every_window_in_step());
  // Under a fixed mode the report is only remembered, for a later switch to system.
  set_mode(ThemeMode::Light);
  windows[1].simulate_appearance(ui::Appearance::VibrantDark);
  EXPECT_FALSE(Theme::global(app.cx()).is_dark());
  set_mode(ThemeMode::System);
  EXPECT_TRUE(Theme::global(app.cx()).is_dark());
  EXPECT_TRUE(every_window_in_step());
}

} // namespace
} // namespace kelvane
