// Decoding encoded images into the renderer's BGRA form.
#include <ui/image.hpp>
#include <ui/test/png.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ui {
namespace {

TEST(DecodeImage, GivesBgraWithStraightAlphaForEveryChannelLayout) {
  struct LayoutCase {
    const char* name;
    int channels;
    std::vector<std::uint8_t> pixel;
    std::array<std::uint8_t, 4> bgra;
  };
  // Straight alpha means the colours are not scaled by it: rgba 10, 20, 30, 40 comes out as 30,
  // 20, 10, 40, where premultiplying would turn the 30 into about 5. Gray fills all three colours,
  // and a layout without alpha gets 255.
  const LayoutCase cases[] = {
      {"gray", 1, {90}, {90, 90, 90, 255}},
      {"gray and alpha", 2, {90, 128}, {90, 90, 90, 128}},
      {"rgb", 3, {10, 20, 30}, {30, 20, 10, 255}},
      {"rgba", 4, {10, 20, 30, 40}, {30, 20, 10, 40}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 6; ++i)
      pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
    auto image = decode_image(test::encode_png(3, 2, c.channels, pixels));
    // Stops the whole test on failure, since the image is dereferenced below; later layouts then
    // go unchecked.
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ((*image)->pixel_size(), (Size{3, 2}));
    const auto& frame = (*image)->frame(0);
    for (int i = 0; i < 6; ++i) {
      // Rows are packed with no padding, four bytes a pixel, so pixel 5 starts at byte 20.
      EXPECT_EQ(std::memcmp(&frame.bgra[i * 4], c.bgra.data(), 4), 0) << "pixel " << i;
    }
  }
}

TEST(DecodeImage, RejectsDataThatIsNoPicture) {
  const std::vector<std::byte> junk(64, std::byte{0x5a});
  auto image = decode_image(junk);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind(), ErrorKind::ImageDecode);
  // Only the prefix is pinned; the reason after it may vary.
  EXPECT_TRUE(image.error().message().starts_with("cannot decode image: "))
      << image.error().message();
}

TEST(RenderImage, LaterImagesHaveGreaterIds) {
  // Both images hold the same pixel, so the id cannot come from the content.
  auto first = RenderImage::from_bgra(1, 1, {0, 0, 0, 255});
  auto second = RenderImage::from_bgra(1, 1, {0, 0, 0, 255});
  EXPECT_LT(first->id(), second->id());
}

TEST(EncodedImage, EqualBytesHaveEqualHashes) {
  const std::vector<std::byte> a(16, std::byte{1});
  std::vector<std::byte> b = a;
  // One byte differs at equal length, so a hash of the size alone would fail.
  b[7] = std::byte{2};
  EXPECT_EQ(EncodedImage::make(a, ImageFormat::Png).hash,
            EncodedImage::make(a, ImageFormat::Png).hash);
  EXPECT_NE(EncodedImage::make(a, ImageFormat::Png).hash,
            EncodedImage::make(b, ImageFormat::Png).hash);
}

} // namespace
} // namespace ui
