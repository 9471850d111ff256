/*
 * Checks the colours that controls take from a theme: accent palettes, button states, selection
 * outlines, disabled tones and field tones. The tests start from the default light or dark theme,
 * pass it through one or two of the kit's colour functions, and compare the results with fixed
 * values. Hex text covers the red, green and blue channels after rounding to 8 bits, while alpha
 * needs its own check with a small tolerance.
 */
#include <kelvane/theme/control_colors.hpp>

#include <gtest/gtest.h>

#include <kelvane/button/colors.hpp>
#include <kelvane/color.hpp>

#include "../support/hex.hpp"

namespace kelvane::theme {
namespace {

using test::hex_of;
using test::hsla_hex;

// The theme is derived on the first call and then shared by the tests through a const reference. A
// test that needs a changed theme must take a copy first.
const ThemeColors& light() {
  static const ThemeColors colors = derive_colors(ThemeConfig::defaults(), false);
  return colors;
}
const ThemeColors& dark() {
  static const ThemeColors colors = derive_colors(ThemeConfig::defaults(), true);
  return colors;
}

struct Tone {
  ui::Hsla color;
  const char* hex;
  float alpha;
};

TEST(AccentPalette, DefaultPrimaryInLightMode) {
  const ThemeColors& t = light();
  const AccentPalette p = accent_palette(t.primary, t.on_primary, t.on_surface, false);
  // The ghost, tonal and border tones all keep the seed's hex and differ in alpha alone, while the
  // solid hover and pressed tones and the content tone are opaque colours of their own.
  const Tone tones[] = {
      {p.solid, "#005CBB", 1},          {p.on_solid, "#FFFFFF", 1},
      {p.solid_hover, "#2F70C5", 1},    {p.solid_pressed, "#004C9D", 1},
      {p.content, "#0A51A3", 1},        {p.ghost_hover, "#005CBB", 0.09f},
      {p.ghost_pressed, "#005CBB", 0.12f}, {p.tonal, "#005CBB", 0.12f},
      {p.tonal_hover, "#005CBB", 0.20f}, {p.tonal_pressed, "#005CBB", 0.26f},
      {p.border, "#005CBB", 0.40f},     {p.border_hover, "#005CBB", 0.70f},
      {p.border_pressed, "#005CBB", 1},
  };
  for (const Tone& tone : tones) {
    // Compares text and not pointers, since hex_of returns a std::string. It ignores alpha, so the
    // next check is needed to tell a ghost tone from the solid one.
    EXPECT_EQ(hex_of(tone.color), tone.hex);
    EXPECT_NEAR(tone.color.a, tone.alpha, 1e-4f);
  }
}

TEST(AccentPalette, DefaultPrimaryInDarkMode) {
  const ThemeColors& t = dark();
  const AccentPalette p = accent_palette(t.primary, t.on_primary, t.on_surface, true);
  EXPECT_EQ(hex_of(p.solid), "#ABC7FF");
  EXPECT_EQ(hex_of(p.on_solid), "#000000");
  EXPECT_EQ(hex_of(p.solid_hover), "#B5CEFF");
  EXPECT_EQ(hex_of(p.solid_pressed), "#90A8D7");
  EXPECT_EQ(hex_of(p.content), "#C1D5FD");
}

// Alpha tones scale with the seed's own alpha: 0.09 * 0.5 is 0.045 and 0.70 * 0.5 is 0.35.
TEST(AccentPalette, HalfTransparentSeedHalvesTheAlphaTones) {
  const ui::Hsla seed = hsla_hex(0x005CBB, 0.5f);
  const AccentPalette p = accent_palette(seed, ui::white(), light().on_surface, false);
  EXPECT_NEAR(p.ghost_hover.a, 0.045f, 1e-4f);
  EXPECT_NEAR(p.border_hover.a, 0.35f, 1e-4f);
}

TEST(ButtonVariant, CustomColoursGetTheLabelByLightness) {
  using button::ButtonVariant;
  EXPECT_EQ(ButtonVariant{hsla_hex(0xFFF9C4)}.colors(light(), false).rest.on_solid, ui::black());
  EXPECT_EQ(ButtonVariant{hsla_hex(0x1A237E)}.colors(light(), false).rest.on_solid, ui::white());
}

TEST(ButtonVariant, NeutralFilledRestsInOnSurfaceAndTurnsPrimary) {
  using namespace button;
  const ThemeColors& t = light();
  const ButtonVariant::Palettes p = ButtonVariant{Neutral{}}.colors(t, false);
  // The neutral variant hands over two palettes, one for rest and one for the active states. At
  // rest the container is the on_surface colour; hover and pressed must match the primary
  // palette's solid_hover and solid_pressed from the light mode test above.
  const ButtonStateColors c =
      content_colors(ButtonKind::Filled, p.rest, p.active, t.surface, t.on_surface, false);
  EXPECT_EQ(hex_of(c.rest.container), "#0F172A");
  EXPECT_EQ(c.rest.label, ui::white());
  EXPECT_EQ(hex_of(c.hover.container), "#2F70C5");
  EXPECT_EQ(hex_of(c.pressed.container), "#004C9D");
  EXPECT_EQ(c.hover.label, t.on_primary);
}

TEST(ButtonVariant, ElevatedRestsOnSurfaceInLightAndLiftedInDark) {
  using namespace button;
  for (bool is_dark : {false, true}) {
    const ThemeColors& t = is_dark ? dark() : light();
    const ButtonVariant::Palettes p = ButtonVariant{}.colors(t, is_dark);
    const ButtonStateColors c =
        content_colors(ButtonKind::Elevated, p.rest, p.active, t.surface, t.on_surface, is_dark);
    // Built with the kit's own mix so that it can be compared exactly. In dark mode the container
    // is surface mixed with a little on_surface, in light mode it is surface unchanged.
    const ui::Hsla expected =
        is_dark ? color::mix_oklab(t.on_surface, t.surface, 0.04f) : t.surface;
    EXPECT_EQ(c.rest.container, expected);
    EXPECT_EQ(c.rest.outline, ui::transparent_black());
  }
}

TEST(SelectionColors, UnselectedOutlineContrastSearch) {
  EXPECT_EQ(hex_of(selection_control_colors(dark()).unselected_outline), "#A3A3A3");
  EXPECT_NEAR(selection_control_colors(dark()).unselected_outline.a, 0.56f, 1e-4f);

  const SelectionColors l = selection_control_colors(light());
  EXPECT_EQ(hex_of(l.unselected_outline), hex_of(light().neutral_400));
  EXPECT_NEAR(l.unselected_outline.a, 0.40f, 1e-4f);

  ThemeColors same = dark();
  // With both colours equal, no alpha can produce any contrast, so the search must end at fully
  // opaque.
  same.on_surface_variant = same.surface;
  EXPECT_NEAR(selection_control_colors(same).unselected_outline.a, 1.0f, 1e-4f);
}

TEST(DisabledColors, HalfTransparentBase) {
  // The base's alpha of 0.5 multiplies through: 0.15, 0.018 and 0.075 are 0.30, 0.036 and 0.15 of
  // it.
  const DisabledColors d = disabled_colors(hsla_hex(0x0F172A, 0.5f));
  EXPECT_NEAR(d.label.a, 0.15f, 1e-4f);
  EXPECT_NEAR(d.container.a, 0.018f, 1e-4f);
  EXPECT_NEAR(d.outline.a, 0.075f, 1e-4f);
}

TEST(FieldColors, SoftErrorAndWarning) {
  EXPECT_EQ(hex_of(field_colors(light()).error_soft), "#CF6B5E");
  EXPECT_EQ(hex_of(field_colors(dark()).error_soft), "#B9867F");
  EXPECT_EQ(hex_of(field_colors(light()).warning_soft), "#D97A5C");
  EXPECT_EQ(hex_of(field_colors(dark()).warning_soft), "#90391C");
  EXPECT_NEAR(field_colors(light()).error_soft_30.a, 0.30f, 1e-4f);
}

} // namespace
} // namespace kelvane::theme
