#include <kelvane/theme/colors.hpp>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../support/hex.hpp"

namespace kelvane::theme {
namespace {

using test::hex_of;

struct Expected {
  const char* hex;
  float alpha = 1.0f;
};

// The 44 colours of the default configuration, in their fixed order.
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

void expect_table(const ThemeColors& colors, const Expected (&table)[kThemeColorCount]) {
  const auto values = colors.as_array();
  for (std::size_t i = 0; i < kThemeColorCount; ++i) {
    SCOPED_TRACE(std::string(ThemeColors::names()[i]));
    EXPECT_EQ(hex_of(values[i]), table[i].hex);
    EXPECT_NEAR(values[i].a, table[i].alpha, 0.0015f);
  }
}

TEST(Derive, DefaultConfigurationInLightMode) {
  expect_table(derive_colors(ThemeConfig::defaults(), false), kLight);
}

TEST(Derive, DefaultConfigurationInDarkMode) {
  expect_table(derive_colors(ThemeConfig::defaults(), true), kDark);
}

TEST(Derive, OneColourRoleResolvesTheSameInBothModes) {
  ThemeConfig config = ThemeConfig::defaults();
  config.primary = RoleColor::both(color::rgb_hex(0x663399));
  EXPECT_EQ(hex_of(derive_colors(config, false).primary), "#663399");
  EXPECT_EQ(hex_of(derive_colors(config, true).primary), "#663399");
}

TEST(Derive, OnColourTurnsBlackAtOklabLightnessPointSeven) {
  struct Case {
    float lightness;
    ui::Hsla expected;
  };
  for (const Case c : {Case{0.7005f, ui::black()}, Case{0.699f, ui::white()},
                       Case{0.2f, ui::white()}, Case{0.95f, ui::black()}}) {
    SCOPED_TRACE(c.lightness);
    const ui::Rgba grey = color::oklab_to_srgb({c.lightness, 0, 0, 1});
    EXPECT_EQ(resolve_role(RoleColor::both(grey), false).on_color, c.expected);
  }
  // The role's alpha plays no part.
  const ui::Rgba light_clear = color::rgb_hex(0xFFFFFF, 0.1f);
  EXPECT_EQ(resolve_role(RoleColor::both(light_clear), false).on_color, ui::black());
}

TEST(Derive, NeutralAlphaIsZeroWhenSurfaceAndTextHaveTheSameChannelSum) {
  ThemeConfig config = ThemeConfig::defaults();
  config.surface = RoleColor::both(color::rgb_hex(0xFF0000));
  config.on_surface = RoleColor::both(color::rgb_hex(0x00FF00));
  const ThemeColors colors = derive_colors(config, false);
  for (ui::Hsla c : {colors.neutral_alpha_50, colors.neutral_alpha_400, colors.neutral_alpha_900})
    EXPECT_EQ(c.a, 0.0f);
}

TEST(Derive, TransparentSurfaceAndTextGiveTransparentNeutrals) {
  ThemeConfig config = ThemeConfig::defaults();
  config.surface = RoleColor::both({1, 1, 1, 0});
  config.on_surface = RoleColor::both({0, 0, 0, 0});
  const ThemeColors colors = derive_colors(config, false);
  for (ui::Hsla c : {colors.neutral_50, colors.neutral_500, colors.neutral_900})
    EXPECT_EQ(c, ui::transparent_black());
}

TEST(Derive, PrimaryOnSurfaceIsPrimaryInLightAndLighterInDark) {
  const ThemeColors light = derive_colors(ThemeConfig::defaults(), false);
  EXPECT_EQ(light.primary_on_surface, light.primary);
  const ThemeColors dark = derive_colors(ThemeConfig::defaults(), true);
  EXPECT_GT(color::oklab_lightness(dark.primary_on_surface), color::oklab_lightness(dark.primary));
}

} // namespace
} // namespace kelvane::theme
