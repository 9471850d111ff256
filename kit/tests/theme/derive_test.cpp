/*
 * Checks the derivation of the full theme palette from a small configuration. Two tables fix the
 * default result for light and dark mode, and a separate Oklab mix, written here in double
 * precision, recomputes some of the mixed colours so that the kit's conversions are not tested
 * against themselves. The remaining tests change single roles to reach the edges: one colour for
 * both modes, the switch between black and white text, and surface and text colours that leave
 * nothing to mix.
 */
#include <kelvane/theme/colors.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/hex.hpp"

namespace kelvane::theme {
namespace {

using test::hex_of;

// The default alpha lets opaque rows give just their hex.
struct Expected {
  const char* hex;
  float alpha = 1.0f;
};

// The 44 colours of the default configuration, in their fixed order, as the kit's design
// lists them (8-bit sRGB hex). Some of them are also mixed independently below.
const Expected kLight[] = {
    {"#2A78D6"}, {"#EB6834"}, {"#1BAF7A"}, {"#EDA100"}, {"#E87BA4"}, {"#008300"},
    {"#4A3AA7"}, {"#E34948"}, {"#F9FAFA"}, {"#F4F4F6"}, {"#E6E7EA"}, {"#D2D4D8"},
    {"#9DA2AB"}, {"#6D7381"}, {"#4D5464"}, {"#384051"}, {"#20283B"}, {"#0F172A"},
    {"#0F172A", 0.023f}, {"#0F172A", 0.045f}, {"#0F172A", 0.102f}, {"#0F172A", 0.185f},
    {"#0F172A", 0.401f}, {"#0F172A", 0.603f}, {"#0F172A", 0.736f}, {"#0F172A", 0.823f},
    {"#0F172A", 0.925f}, {"#0F172A", 1.0f}, {"#005CBB"}, {"#FFFFFF"}, {"#B3261E"},
    {"#FFFFFF"}, {"#C2410C"}, {"#FFFFFF"}, {"#1A7F37"}, {"#FFFFFF"}, {"#FFFFFF"},
    {"#0F172A"}, {"#64748B"}, {"#E2E8F0"}, {"#D1D9E0"}, {"#A5AEB8"}, {"#4E83C9"},
    {"#005CBB"},
};
const Expected kDark[] = {
    {"#3987E5"}, {"#D95926"}, {"#199E70"}, {"#C98500"}, {"#D55181"}, {"#008300"},
    {"#9085E9"}, {"#E66767"}, {"#1F1F1F"}, {"#232323"}, {"#2C2C2C"}, {"#3A3A3A"},
    {"#626262"}, {"#8D8D8D"}, {"#ADADAD"}, {"#C3C3C3"}, {"#DFDFDF"}, {"#F5F5F5"},
    {"#F5F5F5", 0.016f}, {"#F5F5F5", 0.032f}, {"#F5F5F5", 0.074f}, {"#F5F5F5", 0.139f},
    {"#F5F5F5", 0.325f}, {"#F5F5F5", 0.522f}, {"#F5F5F5", 0.667f}, {"#F5F5F5", 0.768f},
    {"#F5F5F5", 0.897f}, {"#F5F5F5", 1.0f}, {"#ABC7FF"}, {"#000000"}, {"#FFB4AB"},
    {"#000000"}, {"#C2410C"}, {"#FFFFFF"}, {"#3FB950"}, {"#FFFFFF"}, {"#1C1C1C"},
    {"#F5F5F5"}, {"#A3A3A3"}, {"#FFFFFF", 0.08f}, {"#424242"}, {"#626262"}, {"#8A9DC2"},
    {"#C1D5FD"},
};

// Taking the table by reference to an array of fixed size makes a missing or extra row a compile
// error. Rows pair with colours purely by position, so the tables must follow the order of
// as_array() and names().
void expect_table(const ThemeColors& colors, const Expected (&table)[kThemeColorCount]) {
  const auto values = colors.as_array();
  for (std::size_t i = 0; i < kThemeColorCount; ++i) {
    SCOPED_TRACE(std::string(ThemeColors::names()[i]));
    EXPECT_EQ(hex_of(values[i]), table[i].hex);
    // The tables give alpha to three decimals, so the tolerance has to cover that rounding.
    EXPECT_NEAR(values[i].a, table[i].alpha, 0.0015f);
  }
}

// An Oklab mix written out from the published definition (Björn Ottosson, "A perceptual
// color space for image processing", 2020: the sRGB transfer function, then the M1 and
// M2 matrices), independent of the kit's own conversions. Opaque colours only.
struct Lab {
  double l, a, b;
};

// Undoes the sRGB curve, because the matrices work on linear light. Byte 128 is 0.502 as a
// fraction and about 0.216 once linear; very dark values take the straight segment instead of the
// power.
double to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double to_srgb(double c) {
  // A mix can land slightly outside the sRGB range. Without the clamp a channel could round below
  // 0 or above 255 and no longer fit two hex digits.
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

Lab oklab_of(std::uint32_t rrggbb) {
  // The shift binds tighter than the mask, so this moves the byte down first and then isolates it:
  // 0x0F172A yields 15, 23 and 42 for the three channels.
  const double r = to_linear((rrggbb >> 16 & 0xff) / 255.0);
  const double g = to_linear((rrggbb >> 8 & 0xff) / 255.0);
  const double b = to_linear((rrggbb & 0xff) / 255.0);
  // The cube root is taken after the first matrix and before the second. oklab_mix goes back in
  // reverse order, cubing between the two inverse matrices.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// mix(a, b, w): w of a and 1 - w of b, as 8-bit hex.
std::string oklab_mix(std::uint32_t a, std::uint32_t b, double w) {
  const Lab x = oklab_of(a), y = oklab_of(b);
  // Each component is blended by itself. With w = 0.562, #0F172A over white keeps 0.562 of the
  // dark colour and 0.438 of white, which should come out as the #6D7381 of the light table.
  const Lab mixed{w * x.l + (1 - w) * y.l, w * x.a + (1 - w) * y.a, w * x.b + (1 - w) * y.b};
  const double l = std::pow(mixed.l + 0.3963377774 * mixed.a + 0.2158037573 * mixed.b, 3);
  const double m = std::pow(mixed.l - 0.1055613458 * mixed.a - 0.0638541728 * mixed.b, 3);
  const double s = std::pow(mixed.l - 0.0894841775 * mixed.a - 1.2914855480 * mixed.b, 3);
  // Rounds to the nearest byte, as hex_of does, so both sides of the comparison lose precision in
  // the same way.
  auto byte = [](double linear) { return static_cast<int>(std::lround(to_srgb(linear) * 255)); };
  return fmt::format("#{:02X}{:02X}{:02X}",
                     byte(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
                     byte(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
                     byte(-0.0041960771 * l - 0.7034186147 * m + 1.7076147010 * s));
}

TEST(Derive, MixedColoursAgreeWithAnIndependentOklabMix) {
  const ThemeColors light = derive_colors(ThemeConfig::defaults(), false);
  const ThemeColors dark = derive_colors(ThemeConfig::defaults(), true);
  // The kit's colour stays unrounded here and becomes hex in the loop. Comparing at 8 bits absorbs
  // the small differences between the kit's float colours and the double arithmetic above.
  struct Row {
    const char* name;
    ui::Hsla derived;
    std::string mixed;
  };
  // The default roles: on_surface #0F172A / #F5F5F5, surface #FFFFFF / #1C1C1C, outline
  // #D1D9E0 / #424242, primary #005CBB / #ABC7FF.
  const Row rows[] = {
      {"light neutral_500", light.neutral_500, oklab_mix(0x0F172A, 0xFFFFFF, 0.562)},
      {"dark neutral_200", dark.neutral_200, oklab_mix(0xF5F5F5, 0x1C1C1C, 0.09)},
      {"light outline_strong", light.outline_strong, oklab_mix(0xD1D9E0, 0x0F172A, 0.8)},
      {"dark primary_muted", dark.primary_muted, oklab_mix(0xABC7FF, 0x424242, 0.7)},
      {"dark primary_on_surface", dark.primary_on_surface, oklab_mix(0xABC7FF, 0xF5F5F5, 0.7)},
  };
  for (const Row& row : rows)
    EXPECT_EQ(hex_of(row.derived), row.mixed) << row.name;
}

TEST(Derive, DefaultConfigurationInLightMode) {
  expect_table(derive_colors(ThemeConfig::defaults(), false), kLight);
}

TEST(Derive, DefaultConfigurationInDarkMode) {
  expect_table(derive_colors(ThemeConfig::defaults(), true), kDark);
}

TEST(Derive, OneColourRoleResolvesTheSameInBothModes) {
  ThemeConfig config = ThemeConfig::defaults();
  // The same colour is set for light and dark, so any difference between the two results would
  // come from the derivation treating primary differently by mode.
  config.primary = RoleColor::both(color::rgb_hex(0x663399));
  EXPECT_EQ(hex_of(derive_colors(config, false).primary), "#663399");
  EXPECT_EQ(hex_of(derive_colors(config, true).primary), "#663399");
}

TEST(Derive, OnColourTurnsBlackAtOklabLightnessPointSeven) {
  struct Case {
    float lightness;
    ui::Hsla expected;
  };
  // The first two cases sit just on either side of 0.7 and the others far from it. Exactly 0.7 has
  // no row, since the trip through sRGB and back could land on either side.
  for (const Case c : {Case{0.7005f, ui::black()}, Case{0.699f, ui::white()},
                       Case{0.2f, ui::white()}, Case{0.95f, ui::black()}}) {
    SCOPED_TRACE(c.lightness);
    // With a and b at 0 the colour is a grey, so the lightness under test is the one component in
    // play.
    const ui::Rgba grey = color::oklab_to_srgb({c.lightness, 0, 0, 1});
    EXPECT_EQ(resolve_role(RoleColor::both(grey), false).on_color, c.expected);
  }
  // The role's alpha plays no part.
  const ui::Rgba light_clear = color::rgb_hex(0xFFFFFF, 0.1f);
  EXPECT_EQ(resolve_role(RoleColor::both(light_clear), false).on_color, ui::black());
}

TEST(Derive, NeutralAlphaIsZeroWhenSurfaceAndTextHaveTheSameChannelSum) {
  ThemeConfig config = ThemeConfig::defaults();
  // Pure red and pure green each sum to 255, so the difference between surface and text is zero.
  // The alpha must then be exactly 0; a NaN from dividing by that difference would fail the
  // comparison.
  config.surface = RoleColor::both(color::rgb_hex(0xFF0000));
  config.on_surface = RoleColor::both(color::rgb_hex(0x00FF00));
  const ThemeColors colors = derive_colors(config, false);
  for (ui::Hsla c : {colors.neutral_alpha_50, colors.neutral_alpha_400, colors.neutral_alpha_900})
    EXPECT_EQ(c.a, 0.0f);
}

TEST(Derive, TransparentSurfaceAndTextGiveTransparentNeutrals) {
  ThemeConfig config = ThemeConfig::defaults();
  // White and black, both fully clear. The neutrals between them must equal transparent black
  // exactly, so no trace of the white may remain in the hidden channels.
  config.surface = RoleColor::both({1, 1, 1, 0});
  config.on_surface = RoleColor::both({0, 0, 0, 0});
  const ThemeColors colors = derive_colors(config, false);
  for (ui::Hsla c : {colors.neutral_50, colors.neutral_500, colors.neutral_900})
    EXPECT_EQ(c, ui::transparent_black());
}

TEST(Derive, PrimaryOnSurfaceIsPrimaryInLightAndLighterInDark) {
  const ThemeColors light = derive_colors(ThemeConfig::defaults(), false);
  // Compared exactly, so light mode must pass primary through without a round trip that could
  // shift it.
  EXPECT_EQ(light.primary_on_surface, light.primary);
  const ThemeColors dark = derive_colors(ThemeConfig::defaults(), true);
  // Dark mode mixes 0.7 of #ABC7FF with 0.3 of the lighter #F5F5F5, as the row in the mix test
  // shows, which raises the lightness.
  EXPECT_GT(color::oklab_lightness(dark.primary_on_surface), color::oklab_lightness(dark.primary));
}

} // namespace
} // namespace kelvane::theme
