#include "covers/scale.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <base/image/resize.hpp>

namespace {

using base::image::Image;
using base::image::PixelFormat;
using tembro_library::covers::Scaler;
using tembro_library::covers::ScalerLoops;

// Smooth ramps, hard-edged blocks and pixel-sized noise, different per seed.
Image plane(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Image image = Image::blank(width, height, PixelFormat::Gray8);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t kind = (x / 41 + y / 29 + seed) % 3;
      const std::uint32_t value = kind == 0   ? x * 255 / width
                                  : kind == 1 ? ((x / 7 + y / 5) % 2 ? 250 : 5)
                                              : state >> 24;
      image.pixels[std::size_t{y} * width + x] = static_cast<std::uint8_t>(value);
    }
  }
  return image;
}

Image scaled(Scaler& scaler, const Image& source, std::uint32_t width, std::uint32_t height) {
  Image out = Image::blank(width, height, PixelFormat::Gray8);
  EXPECT_TRUE(scaler.scale_plane(source.pixels.data(), source.width, source.height,
                                 out.pixels.data(), width, height));
  return out;
}

// The vector loops and the plain ones make the same bytes, and both stay within a level
// of the exact Catmull-Rom convolution, edges included: the reductions and enlargements
// the covers meet (a 1000 picture to 512, 512 to 256, 4:2:0 chroma to 512), odd sizes
// whose rows end off the vector width, reductions of many taps, and planes smaller than a
// vector or than the kernel. One scaler is kept through the whole table, so its taps
// follow the sizes.
TEST(Scaler, VectorAndPlainLoopsMatchAndStayWithinALevelOfTheExactFilter) {
  const struct {
    std::uint32_t width, height, target_width, target_height;
  } cases[] = {{1000, 1000, 512, 512}, {512, 512, 256, 256}, {500, 500, 512, 512},
               {999, 601, 512, 308},   {333, 901, 95, 256},  {1024, 700, 200, 137},
               {37, 1000, 19, 512},    {7, 5, 3, 2},         {3, 3, 8, 8},
               {1, 1, 1, 1},           {1, 40, 1, 17},       {300, 200, 300, 200}};
  Scaler best;
  Scaler plain(ScalerLoops::Plain);
  std::uint32_t seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.target_width) + "x" + std::to_string(c.target_height));
    const Image source = plane(c.width, c.height, ++seed);
    const Image ours = scaled(best, source, c.target_width, c.target_height);
    EXPECT_EQ(ours.pixels, scaled(plain, source, c.target_width, c.target_height).pixels);
    const Image exact = base::image::resample(source, c.target_width, c.target_height,
                                              base::image::Filter::CatmullRom);
    int worst = 0;
    for (std::size_t i = 0; i < exact.pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(exact.pixels[i])));
    EXPECT_LE(worst, 1);
  }
}

// The weights of every target pixel sum to one exactly: a flat plane stays flat, at any
// level, where rounded weights would drift by a level.
TEST(Scaler, FlatPlaneStaysFlat) {
  Scaler scaler;
  for (const std::uint8_t level : {0, 1, 128, 254, 255}) {
    SCOPED_TRACE(int(level));
    Image source = Image::blank(777, 555, PixelFormat::Gray8);
    std::fill(source.pixels.begin(), source.pixels.end(), level);
    const Image out = scaled(scaler, source, 301, 215);
    EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(),
                            [level](std::uint8_t value) { return value == level; }));
  }
}

TEST(Scaler, RefusesAnEmptySize) {
  Scaler scaler;
  const Image source = plane(4, 4, 1);
  std::uint8_t out[16] = {};
  EXPECT_FALSE(scaler.scale_plane(source.pixels.data(), 4, 4, out, 0, 4));
  EXPECT_FALSE(scaler.scale_plane(source.pixels.data(), 0, 4, out, 4, 4));
}

} // namespace
