/*
 * Checks the colour helpers against known values: Oklab conversion and mixing, HSL to RGB and
 * back, and hex parsing. Float results are compared with tolerances, while clamped or fully
 * transparent results have to match exactly.
 */
#include <kelvane/color.hpp>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "../support/hex.hpp"

namespace kelvane::color {
namespace {

using test::hex_of;

TEST(Oklab, WhiteAndBlackSitAtTheEndsAndTheirMixIsPerceptualGrey) {
  EXPECT_NEAR(srgb_to_oklab({1, 1, 1, 1}).l, 1.0f, 1e-5f);
  EXPECT_NEAR(srgb_to_oklab({0, 0, 0, 1}).l, 0.0f, 1e-6f);
  // For a grey, Oklab lightness is the cube root of linear light, so 0.5 means 0.125 linear, or
  // about 0.39 in sRGB. That is why the bound of 0.45 below holds.
  const ui::Hsla grey = mix_oklab(ui::white(), ui::black(), 0.5f);
  EXPECT_NEAR(oklab_lightness(grey), 0.5f, 1e-4f);
  // The sRGB midpoint would be 0.5; Oklab's middle grey is darker in sRGB terms.
  EXPECT_LT(grey.l, 0.45f);
}

TEST(Oklab, RoundTripsOpaqueColoursToEightBits) {
  for (std::uint32_t rgb : {0x005CBBu, 0xEB6834u, 0x1BAF7Au, 0xF5F5F5u, 0x0F172Au, 0xC71585u}) {
    const ui::Rgba in = rgb_hex(rgb);
    const ui::Rgba out = oklab_to_srgb(srgb_to_oklab(in));
    // Comparing hex text rounds to eight bits, which absorbs small float errors. Both sides take
    // the same path through rgba_to_hsla, so only the Oklab round trip can make them differ.
    EXPECT_EQ(hex_of(rgba_to_hsla(out)), hex_of(rgba_to_hsla(in))) << std::hex << rgb;
  }
}

TEST(Oklab, OutOfGamutColoursClampEachChannel) {
  // Lightness 0.9 with a strong red component lies outside sRGB, and the alpha of 1.7 is out of
  // range too.
  const ui::Rgba c = oklab_to_srgb({0.9f, 0.4f, 0.0f, 1.7f});
  for (float channel : {c.r, c.g, c.b, c.a}) {
    EXPECT_GE(channel, 0.0f);
    EXPECT_LE(channel, 1.0f);
  }
  EXPECT_EQ(c.a, 1.0f);
}

TEST(MixOklab, TransparentInputs) {
  const ui::Hsla clear_red{0, 1, 0.5f, 0};
  const ui::Hsla clear_blue{2.0f / 3.0f, 1, 0.5f, 0};
  // With no alpha on either side there is no colour to keep, so neither the red nor the blue hue
  // may show up in the result at any weight.
  for (float weight : {0.0f, 0.3f, 1.0f})
    EXPECT_EQ(mix_oklab(clear_red, clear_blue, weight), ui::transparent_black());

  const ui::Hsla c = test::hsla_hex(0x3366CC, 0.8f);
  const ui::Hsla faded = mix_oklab(c, ui::transparent_black(), 0.3f);
  // 0.8 * 0.3 = 0.24. Hue, saturation and lightness stay, because a fully transparent input
  // carries no colour weight; fading toward transparent must not darken.
  EXPECT_NEAR(faded.a, 0.24f, 1e-5f);
  EXPECT_NEAR(faded.h, c.h, 1e-3f);
  EXPECT_NEAR(faded.s, c.s, 1e-3f);
  EXPECT_NEAR(faded.l, c.l, 1e-3f);
}

TEST(HslaRgba, StandardConversions) {
  struct Case {
    ui::Hsla hsla;
    ui::Rgba rgba;
  };
  // In the teal row, lightness 0.25 at full saturation gives a chroma of 1 - |2 * 0.25 - 1| = 0.5,
  // hence green and blue at 0.5 and red at 0.
  const Case cases[] = {
      {{0, 1, 0.5f, 1}, {1, 0, 0, 1}},
      {{1.0f / 3.0f, 1, 0.5f, 1}, {0, 1, 0, 1}},
      {{2.0f / 3.0f, 1, 0.5f, 0.5f}, {0, 0, 1, 0.5f}},
      {{0, 0, 1, 1}, {1, 1, 1, 1}},
      {{0.5f, 1, 0.25f, 1}, {0, 0.5f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    const ui::Rgba rgba = hsla_to_rgba(c.hsla);
    EXPECT_NEAR(rgba.r, c.rgba.r, 1e-5f);
    EXPECT_NEAR(rgba.g, c.rgba.g, 1e-5f);
    EXPECT_NEAR(rgba.b, c.rgba.b, 1e-5f);
    EXPECT_EQ(rgba.a, c.rgba.a);
    // Hue is not compared on the way back, as the white row has none.
    const ui::Hsla back = rgba_to_hsla(c.rgba);
    EXPECT_NEAR(back.l, c.hsla.l, 1e-5f);
    EXPECT_NEAR(back.s, c.hsla.s, 1e-5f);
  }
  // A hue that is not a number counts as red's sector.
  const ui::Rgba nan_hue = hsla_to_rgba({std::nanf(""), 1, 0.5f, 1});
  EXPECT_EQ(nan_hue.r, 1.0f);
  EXPECT_EQ(nan_hue.b, 0.0f);
}

TEST(ParseHex, Cases) {
  using Bytes = std::array<std::uint8_t, 3>;
  struct Case {
    const char* text;
    std::optional<Bytes> expected;
  };
  // Surrounding spaces and one leading # are accepted, and three digits are doubled, so "abc"
  // becomes AA BB CC. Other lengths, a non-hex digit or a second # give no value.
  const Case cases[] = {
      {"  #1A2b3C  ", Bytes{0x1A, 0x2B, 0x3C}},
      {"fff", Bytes{0xFF, 0xFF, 0xFF}},
      {"#abc", Bytes{0xAA, 0xBB, 0xCC}},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#12G", std::nullopt},
      {"##123", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hex(c.text), c.expected);
  }
}

} // namespace
} // namespace kelvane::color
