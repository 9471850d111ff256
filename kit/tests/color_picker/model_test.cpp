/*
 * Exercises ColorModel without a window: hex text, key steps, pointer positions and direct sets
 * all change one stored Hsv. Where the returned bool is tested, it tells whether the colour's
 * bytes changed, not whether the Hsv did. The Hsv has to be stored because a grey or black has no
 * hue of its own, so rebuilding it from bytes would lose the hue.
 */
#include <kelvane/color_picker/model.hpp>

#include <gtest/gtest.h>

namespace kelvane::color_picker {
namespace {

TEST(ColorModel, ConversionsAtTheEdgesOfTheHue) {
  EXPECT_EQ(rgb_from_hsv(Hsv{360, 1, 1}), 0x0000FFu);
  EXPECT_EQ(rgb_from_hsv(Hsv{0, 1, 1}), 0x0000FFu);
  EXPECT_EQ(rgb_from_hsv(Hsv{-60, 1, 1}), 0xFF00FFu);
  const Hsv orange = hsv_from_rgb(Hsv{}, Rgb{0xFF, 0x88, 0x00}.packed());
  EXPECT_EQ(rgb_from_hsv(orange), (Rgb{0xFF, 0x88, 0x00}.packed()));
  // Red is the largest byte and blue is 0, so the hue is 60 * 136 / 255 = 32.
  EXPECT_NEAR(orange.hue, 32, 0.1);
}

TEST(ColorModel, GreyKeepsTheHueAndBlackKeepsHueAndSaturation) {
  ColorModel m(Rgb{0xFF, 0x88, 0x00});
  const Hsv before = m.hsv();
  EXPECT_TRUE(m.apply_hex_input("#808080"));
  EXPECT_EQ(m.hsv().hue, before.hue);
  EXPECT_EQ(m.hsv().saturation, 0);
  EXPECT_TRUE(m.commit_hex("#000000"));
  EXPECT_EQ(m.hsv().hue, before.hue);
  // This 0 is carried over from the grey above, since black has no saturation of its own.
  EXPECT_EQ(m.hsv().saturation, 0);
  EXPECT_EQ(m.hsv().value, 0);
}

TEST(ColorModel, HexInputWhileTypingAndOnCommit) {
  ColorModel m(Rgb{0x10, 0x20, 0x30});
  EXPECT_FALSE(m.apply_hex_input("#102030")); // the colour it has
  EXPECT_FALSE(m.apply_hex_input("#f80"));    // three digits wait for the commit
  EXPECT_FALSE(m.apply_hex_input("#ff88"));
  EXPECT_FALSE(m.apply_hex_input("#zz8800"));
  EXPECT_FALSE(m.apply_hex_input("##ff8800")); // six digits, but two "#": no colour
  EXPECT_TRUE(m.apply_hex_input("  #ff8800 "));
  EXPECT_EQ(m.rgb(), (Rgb{0xFF, 0x88, 0x00}));
  EXPECT_FALSE(m.commit_hex("#ff8800"));
  EXPECT_EQ(hex_text(m.rgb()), "#FF8800");
  // Each short digit is doubled, so 0f0 becomes 00FF00.
  EXPECT_TRUE(m.commit_hex("#0f0"));
  EXPECT_EQ(hex_text(m.rgb()), "#00FF00");
  EXPECT_FALSE(m.commit_hex("not a colour")); // the field then shows the colour again
  EXPECT_EQ(hex_text(m.rgb()), "#00FF00");
}

TEST(ColorModel, KeyStepsStopAtTheirEnds) {
  ColorModel m(Rgb{0xFF, 0x00, 0x00});
  EXPECT_FALSE(m.step(Surface::HueStrip, -1, 0, true)); // already at 0
  EXPECT_EQ(m.hsv().hue, 0);
  EXPECT_TRUE(m.step(Surface::HueStrip, 1, 0, true));
  EXPECT_EQ(m.hsv().hue, 10);
  // A large step is 10 degrees: from 10, 35 steps reach 360 and the other five must stay there,
  // not wrap to 0.
  for (int i = 0; i < 40; ++i) m.step(Surface::HueStrip, 0, 1, true);
  EXPECT_EQ(m.hsv().hue, 360);
  m.step(Surface::Area, -1, 0, true);
  EXPECT_NEAR(m.hsv().saturation, 0.9, 1e-5);
  m.step(Surface::Area, 0, -1, false);
  EXPECT_NEAR(m.hsv().value, 0.99, 1e-5);
}

TEST(ColorModel, AStepThatKeepsTheBytesReportsNothingButKeepsTheHsv) {
  ColorModel m(Rgb{0x00, 0x00, 0x00});
  const Hsv before = m.hsv();
  // False does not mean that nothing moved, so a caller that draws the hue must still redraw.
  EXPECT_FALSE(m.step(Surface::HueStrip, 1, 0, false)); // black stays black
  EXPECT_EQ(m.hsv().hue, before.hue + 1);
}

TEST(ColorModel, PointerMapping) {
  const ui::Bounds area{{100, 50}, {200, 100}};
  ColorModel m(Rgb{0xFF, 0x00, 0x00});
  // Saturation is (200 - 100) / 200 = 0.5; value runs upwards, so it is 1 - (100 - 50) / 100 =
  // 0.5.
  m.set_from_pointer(Surface::Area, {200, 100}, area);
  EXPECT_EQ(m.hsv().saturation, 0.5f);
  EXPECT_EQ(m.hsv().value, 0.5f);
  m.set_from_pointer(Surface::Area, {0, 500}, area); // clamped to the bottom left
  EXPECT_EQ(m.hsv().saturation, 0);
  EXPECT_EQ(m.hsv().value, 0);
  // (250 - 100) / 200 is 0.75 of the strip, and 0.75 * 360 = 270.
  m.set_from_pointer(Surface::HueStrip, {250, 0}, {{100, 0}, {200, 10}});
  EXPECT_EQ(m.hsv().hue, 270);
  // Surfaces not laid out yet.
  m.set_from_pointer(Surface::HueStrip, {250, 0}, {});
  // Empty bounds have no width to divide by. The fraction counts as 0, which gives hue 0 here and
  // the area's top left corner below.
  EXPECT_EQ(m.hsv().hue, 0);
  m.set_from_pointer(Surface::Area, {250, 0}, {});
  EXPECT_EQ(m.hsv().saturation, 0);
  EXPECT_EQ(m.hsv().value, 1);
}

TEST(ColorModel, SetRgbKeepsTheHueOfGreysAndReportsOnlyChanges) {
  ColorModel m(Rgb{0x00, 0x80, 0xFF});
  const float hue = m.hsv().hue;
  EXPECT_FALSE(m.set_rgb(Rgb{0x00, 0x80, 0xFF}));
  EXPECT_TRUE(m.set_rgb(Rgb{0x40, 0x40, 0x40}));
  EXPECT_EQ(m.hsv().hue, hue);
}

} // namespace
} // namespace kelvane::color_picker
