#include <base/image/resize.hpp>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using base::image::box_reduce;
using base::image::Filter;
using base::image::Image;
using base::image::PixelFormat;
using base::image::resample;

Image gray_row(std::vector<std::uint8_t> values) {
  Image image{static_cast<std::uint32_t>(values.size()), 1, PixelFormat::Gray8, std::move(values)};
  return image;
}

Image filled(std::uint32_t width, std::uint32_t height, PixelFormat format,
             std::vector<std::uint8_t> pixel) {
  Image image = Image::blank(width, height, format);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = pixel[i % pixel.size()];
  return image;
}

TEST(BoxReduce, EachTargetPixelIsTheMeanOfItsArea) {
  // 2 × 2 blocks of a 4 × 2 picture become single pixels.
  Image source{4, 2, PixelFormat::Gray8, {10, 20, 100, 200, 30, 40, 0, 100}};
  Image reduced = box_reduce(source, 2, 1);
  EXPECT_EQ(reduced.pixels, (std::vector<std::uint8_t>{25, 100}));

  // Three columns into two: the middle column is split half and half.
  Image split = box_reduce(gray_row({0, 90, 180}), 2, 1);
  // (0 + 0.5 × 90) / 1.5 = 30 and (0.5 × 90 + 180) / 1.5 = 150.
  EXPECT_EQ(split.pixels, (std::vector<std::uint8_t>{30, 150}));
}

TEST(BoxReduce, KeepsThePixelFormatAndAChannelsOwnValues) {
  Image source = filled(9, 6, PixelFormat::Rgba8, {250, 5, 128, 77});
  Image reduced = box_reduce(source, 2, 3);
  EXPECT_EQ(reduced.format, PixelFormat::Rgba8);
  EXPECT_EQ(reduced.width, 2u);
  EXPECT_EQ(reduced.height, 3u);
  for (std::size_t i = 0; i < reduced.pixels.size(); i += 4)
    EXPECT_EQ(
        (std::vector<std::uint8_t>(reduced.pixels.begin() + i, reduced.pixels.begin() + i + 4)),
        (std::vector<std::uint8_t>{250, 5, 128, 77}));
}

TEST(Resample, SameSizeIsACopyAndFlatPicturesStayFlat) {
  Image source = filled(13, 7, PixelFormat::Rgb8, {12, 200, 99});
  EXPECT_EQ(resample(source, 13, 7, Filter::CatmullRom).pixels, source.pixels);
  struct SizeCase {
    std::uint32_t width, height;
  };
  for (Filter filter : {Filter::Triangle, Filter::CatmullRom}) {
    for (SizeCase size : {SizeCase{5, 3}, SizeCase{32, 32}, SizeCase{1, 1}, SizeCase{26, 2}}) {
      Image out = resample(source, size.width, size.height, filter);
      ASSERT_EQ(out.width, size.width);
      ASSERT_EQ(out.height, size.height);
      for (std::size_t i = 0; i < out.pixels.size(); i += 3)
        ASSERT_EQ((std::vector<std::uint8_t>(out.pixels.begin() + i, out.pixels.begin() + i + 3)),
                  (std::vector<std::uint8_t>{12, 200, 99}));
    }
  }
}

TEST(Resample, HalvingALinearRampKeepsItLinear) {
  // Symmetric kernels reproduce a straight line away from the edges: output pixel x sits
  // over source position 2x + 0.5, whose value on the ramp 10·i is 20x + 5.
  std::vector<std::uint8_t> ramp;
  for (int i = 0; i < 24; ++i)
    ramp.push_back(static_cast<std::uint8_t>(10 * i));
  for (Filter filter : {Filter::Triangle, Filter::CatmullRom}) {
    Image half = resample(gray_row(ramp), 12, 1, filter);
    for (std::uint32_t x = 2; x < 10; ++x)
      EXPECT_EQ(half.pixels[x], 20 * x + 5) << x;
  }
}

TEST(Resample, CatmullRomOvershootIsClampedNotWrapped) {
  // A hard edge makes the cubic kernel ring below 0 and above 255 beside it (about -3
  // and 258 for pixels 1 and 4 here, -18 and 273 when enlarging).
  std::vector<std::uint8_t> edge(16, 0);
  for (int i = 8; i < 16; ++i)
    edge[i] = 255;
  Image reduced = resample(gray_row(edge), 6, 1, Filter::CatmullRom);
  EXPECT_EQ(reduced.pixels, (std::vector<std::uint8_t>{0, 0, 19, 236, 255, 255}));
  Image enlarged = resample(gray_row({0, 0, 255, 255}), 16, 1, Filter::CatmullRom);
  EXPECT_EQ(enlarged.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 21, 88, 167, 234, 255,
                                                        255, 255, 255, 255, 255}));
}

TEST(Convert, GrayAndAlphaFormatsBecomeRgbAndRgba) {
  Image gray_alpha{2, 1, PixelFormat::GrayAlpha8, {10, 20, 30, 40}};
  EXPECT_EQ(base::image::to_rgb8(gray_alpha).pixels,
            (std::vector<std::uint8_t>{10, 10, 10, 30, 30, 30}));
  EXPECT_EQ(base::image::to_rgba8(gray_alpha).pixels,
            (std::vector<std::uint8_t>{10, 10, 10, 20, 30, 30, 30, 40}));
  Image rgb{1, 1, PixelFormat::Rgb8, {1, 2, 3}};
  EXPECT_EQ(base::image::to_rgba8(rgb).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

// Rows are filtered several at a time; each row must come out as it does alone. Keeping
// the height makes the vertical pass a copy, so a row of the result depends on its own
// source row only. Heights around the block size and every channel count are covered.
TEST(Resample, RowsFilteredTogetherMatchEachRowFilteredAlone) {
  for (const PixelFormat format :
       {PixelFormat::Gray8, PixelFormat::GrayAlpha8, PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    for (const std::uint32_t height : {1u, 3u, 4u, 5u, 9u}) {
      for (const Filter filter : {Filter::Triangle, Filter::CatmullRom}) {
        SCOPED_TRACE(testing::Message()
                     << "channels " << base::image::channel_count(format) << " height " << height);
        Image source = Image::blank(97, height, format);
        std::uint32_t state = 12345;
        for (std::uint8_t& value : source.pixels) {
          state = state * 1664525u + 1013904223u;
          value = static_cast<std::uint8_t>(state >> 24);
        }
        const Image together = resample(source, 13, height, filter);
        ASSERT_EQ(together.height, height);
        const std::size_t stride = together.stride();
        for (std::uint32_t y = 0; y < height; ++y) {
          Image row = Image::blank(source.width, 1, format);
          std::copy_n(source.pixels.begin() + std::ptrdiff_t(y * source.stride()), source.stride(),
                      row.pixels.begin());
          const Image alone = resample(row, 13, 1, filter);
          EXPECT_TRUE(std::equal(alone.pixels.begin(), alone.pixels.end(),
                                 together.pixels.begin() + std::ptrdiff_t(y * stride)))
              << "row " << y;
        }
      }
    }
  }
}

} // namespace
