#include <kelvane/theme/picker.hpp>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "../support/hex.hpp"

namespace kelvane::theme::picker {
namespace {

using test::hex_of;

struct Owner {
  std::optional<std::size_t> selected;
  std::size_t option_count = 4;
  std::vector<std::size_t> changes;

  ui::Div render(ui::Window&, ui::Context<Owner>& cx) {
    auto record = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
        [weak = cx.weak_entity()](std::size_t i, ui::Window&, ui::App& app) {
          (void)weak.update(app, [&](Owner& o, ui::Context<Owner>& ocx) {
            o.changes.push_back(i);
            o.selected = i; // the owner keeps the selection
            ocx.notify();
          });
        });
    std::vector<ThemePreset> options = presets();
    options.resize(option_count, options.back());
    return std::move(ui::div().size_full().p(ui::px(10)).child(
        ThemePicker("settings-theme-preset").options(std::move(options)).selected(selected).on_change(record)));
  }
};

class Picker : public ::testing::Test {
 protected:
  static bool install(ui::test::TestApp& test_app) {
    test_app.set_asset_source(icon::asset_source());
    ui::App& app = test_app.cx();
    ThemeConfig config = ThemeConfig::defaults();
    config.mode = ThemeMode::Light;
    Theme::install({config, Theme::derive(config, false), false}, app);
    install_key_bindings(app);
    return true;
  }
  template <class F> auto owner(F f) {
    return window.update([&](Owner& o, ui::Window& w, ui::Context<Owner>& cx) { return f(o, w, cx); });
  }
  void select(std::optional<std::size_t> index) {
    owner([&](Owner& o, ui::Window&, ui::Context<Owner>& cx) {
      o.selected = index;
      cx.notify();
      return 0;
    });
  }
  std::vector<std::size_t> changes() {
    return owner([](Owner& o, auto&, auto&) { return o.changes; });
  }
  ui::Point tile(int i) { return window.bounds_of(ui::ElementId("theme-preset", i).to_string()).center(); }
  // Quads painted in the theme's primary with a 2 px border: the selected tile's frame.
  int frames_in_primary() {
    int count = 0;
    const ui::Hsla primary = Theme::global(app.cx()).colors.primary;
    for (const ui::Primitive& p : window.scene().primitives()) {
      const ui::Quad* q = std::get_if<ui::Quad>(&p);
      if (q && q->border_color == primary && q->border_widths.top == 2) ++count;
    }
    return count;
  }
  int badges() {
    int count = 0;
    for (const ui::Primitive& p : window.scene().primitives()) {
      const auto* s = std::get_if<ui::MonochromeSprite>(&p);
      if (s && s->asset_path == "icons/check.svg") ++count;
    }
    return count;
  }
  // Quads with a 3 px border: the keyboard focus ring.
  int rings() {
    int count = 0;
    for (const ui::Primitive& p : window.scene().primitives()) {
      const ui::Quad* q = std::get_if<ui::Quad>(&p);
      if (q && q->border_widths.top == 3) ++count;
    }
    return count;
  }

  ui::test::TestApp app;
  bool installed = install(app);
  ui::test::TestWindow<Owner> window =
      app.open_window<Owner>({700, 300}, [](ui::Window&, ui::App& cx) {
        return cx.new_entity<Owner>([](ui::Context<Owner>&) { return Owner{}; });
      });
};

TEST_F(Picker, NoSelectionTheFirstTileIsTheTabStopAndArrowsSelect) {
  EXPECT_EQ(frames_in_primary(), 0);
  EXPECT_EQ(badges(), 0);
  window.simulate_keystrokes("tab");
  window.simulate_keystrokes("down");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(frames_in_primary(), 1);
  EXPECT_EQ(badges(), 1);
  select(std::nullopt);
  window.update([](Owner&, ui::Window& w, auto&) { w.blur(); });
  window.simulate_keystrokes("tab up");
  // Tab lands on the first tile (the tab stop); up from there wraps to the last.
  EXPECT_EQ(changes(), (std::vector<std::size_t>{1, 3}));
}

TEST_F(Picker, SelectionOutsideTheListCountsAsNone) {
  select(9);
  EXPECT_EQ(frames_in_primary(), 0);
  window.simulate_keystrokes("tab right");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{1}));
}

// A click asks for the tile clicked, the selected one too; a key step onto the selected
// tile asks for nothing.
TEST_F(Picker, ClicksAlwaysAskAndStepsOntoTheSelectedTileDoNot) {
  select(0);
  window.simulate_click(tile(0));
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0}));
  const bool focused = owner([](Owner&, ui::Window& w, auto&) { return w.focused().has_value(); });
  EXPECT_TRUE(focused);
  window.simulate_click(tile(2));
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0, 2}));
  // With a single option, next stays on it: no change.
  owner([](Owner& o, ui::Window&, ui::Context<Owner>& cx) {
    o.option_count = 1;
    o.selected = 0;
    cx.notify();
    return 0;
  });
  window.simulate_keystrokes("right left");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0, 2}));
}

TEST_F(Picker, TabEntersOnTheSelectedTileAsTheGroupsOneStop) {
  select(2);
  window.simulate_keystrokes("tab");
  const bool on_selected = owner([](Owner&, ui::Window& w, auto&) {
    std::optional<ui::FocusHandle> focused = w.focused();
    return focused && focused->is_tab_stop();
  });
  EXPECT_TRUE(on_selected);
  window.simulate_keystrokes("tab");
  // The only tab stop in the window: Tab comes back to the same tile.
  window.simulate_keystrokes("right");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{3}));
}

TEST_F(Picker, ArrowsWrapAtBothEnds) {
  select(3);
  window.simulate_keystrokes("tab right");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0}));
  window.simulate_keystrokes("left end home");
  EXPECT_EQ(changes(), (std::vector<std::size_t>{0, 3, 0}));
}

TEST_F(Picker, FocusRingOnlyForKeyboardFocus) {
  select(1);
  window.simulate_click(tile(1));
  EXPECT_EQ(rings(), 0);
  window.simulate_keystrokes("right");
  EXPECT_EQ(rings(), 1);
}

// The caption is the label alone, as wide as the tile allows: 128 px less the border,
// the padding and the caption's own padding.
TEST_F(Picker, TheLabelTakesTheTilesWholeWidth) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ui::Bounds tile_box = window.bounds_of(ui::ElementId("theme-preset", i).to_string());
    const ui::Bounds label =
        window.bounds_of(ui::ElementId("theme-preset-label", i).to_string());
    EXPECT_FLOAT_EQ(tile_box.size.width, 128);
    EXPECT_NEAR(label.size.width, 128 - 2 * 2 - 2 * 3 - 2 * 4, 0.5f);
  }
}

TEST(PickerPreview, PresetsStartFromTheDefaultConfiguration) {
  // "deeppink" sets only primary: its preview keeps the default surfaces.
  ThemeConfig config = ThemeConfig::defaults();
  presets()[1].overrides.apply(config);
  const ThemeColors p = Theme::derive(config, true);
  EXPECT_EQ(hex_of(p.primary), "#FF1493");
  EXPECT_EQ(hex_of(p.surface), "#1C1C1C");
}

} // namespace
} // namespace kelvane::theme::picker

namespace kelvane::theme::picker {
namespace {

class PickerWaves : public Picker {
 protected:
  int paths() {
    int count = 0;
    for (const ui::Primitive& p : window.scene().primitives())
      if (std::holds_alternative<ui::PathSprite>(p)) ++count;
    return count;
  }
};

// At rest the tiles paint no path; Space on the focused tile adds a wave, which is gone
// once it has faded.
TEST_F(PickerWaves, AKeyboardWave) {
  const int swatches = paths();
  EXPECT_EQ(swatches, 0);
  window.simulate_keystrokes("tab");
  window.simulate_key_down("space");
  app.advance_clock(std::chrono::milliseconds(100));
  window.draw();
  EXPECT_GT(paths(), swatches);
  window.simulate_key_up("space");
  app.advance_clock(std::chrono::milliseconds(2000));
  window.draw();
  EXPECT_EQ(paths(), swatches);
}

} // namespace
} // namespace kelvane::theme::picker
