/*
 * Checks the key chips that show a keyboard shortcut, from the text to the painted caps. A
 * shortcut string is split into keys, each key becomes one cap with a label, and the labels may be
 * swapped for symbols. The fixture installs a light theme, opens a window with one chip and reads
 * the caps and texts back from the painted scene. Tests without the fixture check the vertical
 * centring arithmetic and the choice of symbols.
 */
#include <kelvane/kbd/kbd.hpp>

#include <string>

#include <gtest/gtest.h>

#include <kelvane/font.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::kbd {
namespace {

using theme::Theme;
using theme::ThemeConfig;
using theme::ThemeMode;

struct ChipView {
  std::string shortcut;
  ui::Div render(ui::Window&, ui::Context<ChipView>&) {
    return std::move(ui::div().size_full().items_start().child(Kbd(shortcut)));
  }
};

class KbdChip : public ::testing::Test {
 protected:
  // Returns a value only so that it can initialise a member, which places the call between the
  // creation of the application and that of the window.
  static bool install_theme(ui::App& app) {
    ThemeConfig config = ThemeConfig::defaults();
    config.mode = ThemeMode::Light;
    Theme::install({config, Theme::derive(config, false), false}, app);
    return true;
  }

  // The caps of the last frame, in paint order.
  std::vector<ui::Quad> caps(ui::Hsla background) {
    // Caps are recognised by their fill colour alone, so the caller has to pass the colour that
    // the current theme mode uses.
    std::vector<ui::Quad> found;
    for (const ui::Primitive& p : window.scene().primitives()) {
      const ui::Quad* quad = std::get_if<ui::Quad>(&p);
      if (quad && quad->background == ui::Fill(background)) found.push_back(*quad);
    }
    return found;
  }
  void show(std::string shortcut) {
    window.update([&](ChipView& v, ui::Window&, ui::Context<ChipView>& cx) {
      v.shortcut = shortcut;
      // The chip is built in render, so the new shortcut shows only after a redraw.
      cx.notify();
    });
  }
  const theme::ThemeColors& colors() { return Theme::global(app.cx()).colors; }

  // The order of these three members matters: the application first, then the theme, then the
  // window whose first frame needs that theme.
  ui::test::TestApp app;
  bool installed = install_theme(app.cx()); // before the window's first frame
  ui::test::TestWindow<ChipView> window =
      app.open_window<ChipView>({300, 100}, [](ui::Window&, ui::App& a) {
        return a.new_entity<ChipView>([](ui::Context<ChipView>&) { return ChipView{}; });
      });
};

TEST_F(KbdChip, OneCapPerKeyASingleCharacterIsSquare) {
  show("Ctrl+K");
  const std::vector<ui::Quad> found = caps(colors().neutral_alpha_100);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_GT(found[0].bounds.size.width, 20.0f); // "Ctrl"
  // A rem is 16 pixels here, so 1.25 rem is 20. One letter is narrower than that and gets the
  // minimum width, equal to the height; "Ctrl" needs more room.
  EXPECT_EQ(found[1].bounds.size.width, 20.0f); // 1.25 rem
  EXPECT_EQ(found[1].bounds.size.height, 20.0f);
  EXPECT_EQ(found[1].bounds.origin.x - (found[0].bounds.origin.x + found[0].bounds.size.width),
            4.0f); // 0.25 rem apart
  EXPECT_EQ(found[1].corner_radii.top_left, 4.0f);
  EXPECT_EQ(found[1].border_color, colors().surface_variant);

  std::vector<std::string> texts;
  for (const ui::SceneTextRun& run : window.scene().text_runs()) {
    texts.emplace_back(run.text.view());
    EXPECT_FLOAT_EQ(run.font_size, 13.0f);
    EXPECT_EQ(run.color, colors().on_surface_variant);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Ctrl", "K"}));
}

TEST_F(KbdChip, PlusKeyAndEmptyShortcut) {
  show("Ctrl++");
  // The first plus separates and the second is a key, so there are two caps and not three. An
  // empty shortcut paints none.
  EXPECT_EQ(caps(colors().neutral_alpha_100).size(), 2u);
  ASSERT_EQ(window.scene().text_runs().size(), 2u);
  EXPECT_EQ(window.scene().text_runs()[1].text, "+");
  show("");
  EXPECT_TRUE(caps(colors().neutral_alpha_100).empty());
}

TEST_F(KbdChip, DarkModeUsesTheStrongerCapBackground) {
  show("Esc");
  theme::ThemeOverrides dark;
  dark.mode = ThemeMode::Dark;
  Theme::update_config(dark, app.cx());
  app.run_until_parked();
  // The light mode uses the weaker neutral_alpha_100, so finding one cap in this colour also shows
  // that the open window was redrawn with the new theme.
  EXPECT_EQ(caps(colors().neutral_alpha_200).size(), 1u);
}

TEST_F(KbdChip, TextFollowsTheBaseTextSize) {
  theme::ThemeOverrides larger;
  larger.text_size = 16.0f;
  Theme::update_config(larger, app.cx());
  show("K");
  ASSERT_EQ(window.scene().text_runs().size(), 1u);
  // The label is 13 pixels at a text size of 14 and scales with it: 16 × 13 / 14 is about 14.86.
  EXPECT_NEAR(window.scene().text_runs()[0].font_size, 16.0f * 13.0f / 14.0f, 1e-4f);
}

// The offset is half of what remains of ascent minus descent after taking off the mean of cap
// height and x-height, here (700 + 500) / 2 = 600 units. The second case would be (0.7 − 0.3 −
// 0.6) / 2 = −0.1 em, or −1.6 pixels at size 16, and is held at 0. The third is 0.05 em, which is
// 1 pixel at size 20.
TEST(CapCenterOffset, NeverNegative) {
  // Ascent 800, descent 200, cap 700, x 500 units: (0.8 − 0.2 − 0.6) / 2 em = 0.
  EXPECT_EQ(font::cap_center_offset(ui::FontMetrics{1000, 800, 200, 0, 700, 500}, 16), 0.0f);
  // Letters that sit above the box middle give 0, not a negative shift.
  EXPECT_EQ(font::cap_center_offset(ui::FontMetrics{1000, 700, 300, 0, 700, 500}, 16), 0.0f);
  // Ascent 950, descent −250 (its size counts), cap 700, x 500: (0.95 − 0.25 − 0.6) / 2 em.
  EXPECT_NEAR(font::cap_center_offset(ui::FontMetrics{1000, 950, -250, 0, 700, 500}, 20), 1.0f,
              1e-5f);
  EXPECT_EQ(font::cap_center_offset(ui::FontMetrics{}, 20), 0.0f);
}

} // namespace
} // namespace kelvane::kbd

namespace kelvane::kbd {
namespace {

// Goes through a real chip, so the split into keys and the choice of labels are tested together.
std::vector<std::string> labels(std::string_view shortcut, bool glyphs) {
  const Kbd kbd(shortcut);
  std::vector<std::string> out;
  for (const ui::SharedString& label : Kbd::glyph_parts(kbd.keys(), glyphs))
    out.emplace_back(label.view());
  return out;
}

// Keys without a symbol, such as F5, PgDn and P, keep their text even when symbols are asked for.
// Repeated keys are not merged.
TEST(GlyphParts, SymbolsOnlyWhenAskedAndOnlyForKnownKeys) {
  using V = std::vector<std::string>;
  struct Case {
    const char* shortcut;
    bool glyphs;
    V expected;
  };
  const Case cases[] = {
      {"Ctrl+Shift+P", true, V{"⌃", "⇧", "P"}},
      {"Ctrl+Shift+P", false, V{"Ctrl", "Shift", "P"}},
      {"ctrl+CTRL+Ctrl", true, V{"⌃", "⌃", "⌃"}}, // ASCII case does not matter
      {"F5", true, V{"F5"}},
      {"PgDn", true, V{"PgDn"}},
      {"Ctrl++", true, V{"⌃", "+"}},
      {"Alt+Up", true, V{"⌥", "↑"}},
      {"", true, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    EXPECT_EQ(labels(c.shortcut, c.glyphs), c.expected);
  }
  // The whole name has to match; beginning with a known key isn't enough.
  EXPECT_FALSE(key_glyph("ctrlx"));
  EXPECT_EQ(key_glyph("SHIFT"), "⇧");
}

} // namespace
} // namespace kelvane::kbd
