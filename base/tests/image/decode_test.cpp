#include <base/image/decode.hpp>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <base/image/jpeg.hpp>
#include <base/image/resize.hpp>

#include "test_pictures.hpp"

namespace {

using base::image::decode;
using base::image::DecodeLimits;
using base::image::Image;
using base::image::ImageErrorKind;
using base::image::ImageFormat;
using base::image::PixelFormat;
using test_pictures::Bytes;

std::filesystem::path scratch_file() {
  return std::filesystem::temp_directory_path() /
         ("base-image-" + std::to_string(::getpid()) + ".tif");
}

struct LosslessCase {
  const char* name;
  PixelFormat format;
  std::function<Bytes(const Image&)> encode;
  ImageFormat sniffed;
  bool sniffable;
};

// Lossless formats must give back exactly the pixels and the pixel format written.
TEST(Decode, LosslessFormatsGiveBackThePixelsAndFormat) {
  const LosslessCase cases[] = {
      {"png gray", PixelFormat::Gray8, test_pictures::png, ImageFormat::Png, true},
      {"png gray+alpha", PixelFormat::GrayAlpha8, test_pictures::png, ImageFormat::Png, true},
      {"png rgb", PixelFormat::Rgb8, test_pictures::png, ImageFormat::Png, true},
      {"png rgba", PixelFormat::Rgba8, test_pictures::png, ImageFormat::Png, true},
      {"bmp rgb", PixelFormat::Rgb8, test_pictures::bmp, ImageFormat::Bmp, true},
      {"tga rgb", PixelFormat::Rgb8, test_pictures::tga, ImageFormat::Tga, false},
      {"ppm rgb", PixelFormat::Rgb8, test_pictures::ppm, ImageFormat::Pnm, true},
      {"webp rgb", PixelFormat::Rgb8, test_pictures::webp_lossless, ImageFormat::WebP, true},
      {"webp rgba", PixelFormat::Rgba8, test_pictures::webp_lossless, ImageFormat::WebP, true},
      {"tiff rgb", PixelFormat::Rgb8,
       [](const Image& i) { return test_pictures::tiff(i, scratch_file()); }, ImageFormat::Tiff,
       true},
      {"tiff rgba", PixelFormat::Rgba8,
       [](const Image& i) { return test_pictures::tiff(i, scratch_file()); }, ImageFormat::Tiff,
       true},
  };
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image original = test_pictures::pattern(7, 5, c.format);
    if (c.format == PixelFormat::Rgba8 && std::string(c.name).find("tiff") != std::string::npos) {
      // libtiff hands out premultiplied colour: only opaque and clear pixels come back
      // exactly, so the test picture keeps to those.
      for (std::size_t i = 3; i < original.pixels.size(); i += 4)
        original.pixels[i] = (i / 4) % 2 ? 255 : 0;
      for (std::size_t i = 0; i < original.pixels.size(); i += 4)
        if (original.pixels[i + 3] == 0)
          original.pixels[i] = original.pixels[i + 1] = original.pixels[i + 2] = 0;
    }
    Bytes encoded = c.encode(original);
    ASSERT_FALSE(encoded.empty());
    auto sniffed = base::image::sniff_format(encoded);
    if (c.sniffable) {
      ASSERT_TRUE(sniffed.has_value());
      EXPECT_EQ(*sniffed, c.sniffed);
    } else {
      EXPECT_FALSE(sniffed.has_value());
    }
    auto decoded = decode(encoded, DecodeLimits{});
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->width, original.width);
    EXPECT_EQ(decoded->height, original.height);
    EXPECT_EQ(decoded->format, original.format);
    EXPECT_EQ(decoded->pixels, original.pixels);
  }
}

TEST(Decode, GifGivesItsFirstFrameAsRgba) {
  auto decoded = decode(test_pictures::gif_red_blue(), DecodeLimits{});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 1u);
  ASSERT_EQ(decoded->format, PixelFormat::Rgba8);
  EXPECT_EQ(decoded->pixels, (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(Decode, JpegComesBackCloseToWhatWasEncoded) {
  Image flat = Image::blank(16, 8, PixelFormat::Rgb8);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) {
    flat.pixels[i] = 200;
    flat.pixels[i + 1] = 40;
    flat.pixels[i + 2] = 90;
  }
  auto jpeg = base::image::encode_jpeg(flat);
  ASSERT_TRUE(jpeg.has_value());
  auto decoded = decode(*jpeg, DecodeLimits{});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  ASSERT_EQ(decoded->format, PixelFormat::Rgb8);
  ASSERT_EQ(decoded->pixels.size(), flat.pixels.size());
  for (std::size_t i = 0; i < flat.pixels.size(); ++i)
    EXPECT_NEAR(decoded->pixels[i], flat.pixels[i], 3) << "byte " << i;
}

// A buffer kept from an earlier picture, larger, smaller or of another format, holds
// exactly what a fresh decode gives; a picture that is not a JPEG is decoded as usual.
TEST(DecodeInto, AKeptBufferGivesWhatAFreshDecodeGives) {
  const Image colour = test_pictures::pattern(40, 30, PixelFormat::Rgb8);
  const Image gray = test_pictures::pattern(20, 50, PixelFormat::Gray8);
  const Bytes pictures[] = {
      *base::image::encode_jpeg(colour), *base::image::encode_jpeg(gray),
      *base::image::encode_jpeg(test_pictures::pattern(7, 5, PixelFormat::Rgb8)),
      test_pictures::png(test_pictures::pattern(9, 9, PixelFormat::Rgba8))};
  Image kept = Image::blank(64, 64, PixelFormat::Rgba8);
  std::fill(kept.pixels.begin(), kept.pixels.end(), std::uint8_t{0xAB});
  for (const Bytes& picture : pictures) {
    auto fresh = decode(picture, DecodeLimits{});
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
    ASSERT_TRUE(base::image::decode_into(picture, DecodeLimits{}, kept).has_value());
    EXPECT_EQ(kept.width, fresh->width);
    EXPECT_EQ(kept.height, fresh->height);
    EXPECT_EQ(kept.format, fresh->format);
    EXPECT_EQ(kept.pixels, fresh->pixels);
  }
  EXPECT_FALSE(base::image::decode_into(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, DecodeLimits{}, kept)
                   .has_value());
}

// A smooth picture of the given size, so that a reduced decode and a reduced full decode
// can be compared pixel by pixel.
Image gradient(std::uint32_t width, std::uint32_t height) {
  Image image = Image::blank(width, height, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x + y) * 127 / (width + height));
    }
  }
  return image;
}

// The decoder's own scaling stops at the smallest n/8 whose longer side still reaches the
// size asked for; the full size is reported whatever comes out, and a picture that is no
// larger, or a request of 0, decodes whole.
TEST(DecodeInto, AJpegComesOutReducedNoSmallerThanAsked) {
  const struct {
    std::uint32_t width, height, at_least, out_width, out_height;
  } cases[] = {
      {3000, 3000, 1024, 1125, 1125}, // 3/8; 1/4 would be 750
      {3000, 2000, 1024, 1125, 750},  {2000, 3000, 1024, 750, 1125},
      {1500, 1500, 1024, 1125, 1125}, // 3/4; 5/8 would be 938
      {2048, 100, 1024, 1024, 50},    // 1/2 exactly
      {1000, 1000, 1024, 1000, 1000}, {1100, 700, 0, 1100, 700},
  };
  Image kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at least " +
                 std::to_string(c.at_least));
    const Bytes picture = *base::image::encode_jpeg(gradient(c.width, c.height));
    auto size = base::image::decode_into(picture, DecodeLimits{}, kept, c.at_least);
    ASSERT_TRUE(size.has_value()) << size.error().message();
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    EXPECT_EQ(kept.width, c.out_width);
    EXPECT_EQ(kept.height, c.out_height);
    EXPECT_EQ(kept.pixels.size(), std::size_t{c.out_width} * c.out_height * 3);
  }
}

// The reduced picture is the full one reduced: within a few levels of an area average of
// the full decode to the same size.
TEST(DecodeInto, AReducedJpegLooksLikeTheFullOneReduced) {
  const Bytes picture = *base::image::encode_jpeg(gradient(2400, 1600));
  Image reduced;
  ASSERT_TRUE(base::image::decode_into(picture, DecodeLimits{}, reduced, 1024).has_value());
  ASSERT_EQ(reduced.width, 1200u);
  auto full = decode(picture, DecodeLimits{});
  ASSERT_TRUE(full.has_value());
  const Image averaged = base::image::box_reduce(*full, reduced.width, reduced.height);
  int worst = 0;
  for (std::size_t i = 0; i < reduced.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(reduced.pixels[i]) - int(averaged.pixels[i])));
  EXPECT_LE(worst, 4);
}

TEST(Decode, RejectsDataThatIsNoPicture) {
  const Bytes cases[] = {
      Bytes{},
      Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'},
      Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, // a JPEG start, nothing else
      Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, // a PNG signature only
      Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
      Bytes{'I', 'I', '*', 0, 8, 0, 0, 0},
  };
  for (const Bytes& data : cases) {
    auto decoded = decode(data, DecodeLimits{});
    ASSERT_FALSE(decoded.has_value()) << "decoded " << data.size() << " bytes";
    EXPECT_FALSE(decoded.error().message().empty());
  }
}

// Every decoder must refuse from the header alone; none may allocate the pixels first.
TEST(Decode, RefusesPicturesOverTheLimitsBeforeDecoding) {
  const Image small = test_pictures::pattern(40, 30, PixelFormat::Rgb8);
  auto jpeg = base::image::encode_jpeg(small);
  ASSERT_TRUE(jpeg.has_value());
  struct LimitCase {
    const char* name;
    Bytes data;
    DecodeLimits limits;
  };
  const LimitCase cases[] = {
      {"png wider than allowed", test_pictures::png(small), {39, 16384, 1u << 30}},
      {"png taller than allowed", test_pictures::png(small), {16384, 29, 1u << 30}},
      {"png over the memory bound", test_pictures::png(small), {16384, 16384, 40 * 30 * 3 - 1}},
      {"jpeg over the memory bound", *jpeg, {16384, 16384, 40 * 30 * 3 - 1}},
      {"webp wider than allowed", test_pictures::webp_lossless(small), {39, 16384, 1u << 30}},
      {"tiff over the memory bound",
       test_pictures::tiff(small, scratch_file()),
       {16384, 16384, 40 * 30 * 4 - 1}},
      {"bmp taller than allowed", test_pictures::bmp(small), {16384, 29, 1u << 30}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.data, c.limits);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), ImageErrorKind::OverLimit) << decoded.error().message();
  }
  // Exactly at the limits is allowed.
  EXPECT_TRUE(decode(test_pictures::bmp(small), {40, 30, 40 * 30 * 3}).has_value());
  EXPECT_TRUE(decode(*jpeg, {40, 30, 40 * 30 * 3}).has_value());
}

TEST(Decode, HeaderClaimingAHugePictureIsRefusedWithoutItsPixels) {
  // A PNG header of 15000 × 15000 RGBA pixels (900 MB) in front of a few bytes of data.
  Bytes bomb = test_pictures::png_with_rows(15000, 15000, 6, Bytes(64, 0));
  auto decoded = decode(bomb, DecodeLimits{});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind(), ImageErrorKind::OverLimit);

  // A JPEG whose frame header was rewritten to 16000 × 16000.
  auto jpeg = base::image::encode_jpeg(test_pictures::pattern(8, 8, PixelFormat::Rgb8));
  ASSERT_TRUE(jpeg.has_value());
  Bytes patched = *jpeg;
  for (std::size_t i = 2; i + 9 < patched.size(); ++i) {
    if (patched[i] == 0xFF && patched[i + 1] == 0xC0) {
      patched[i + 5] = 16000 >> 8, patched[i + 6] = 16000 & 0xFF; // height
      patched[i + 7] = 16000 >> 8, patched[i + 8] = 16000 & 0xFF; // width
      break;
    }
  }
  decoded = decode(patched, DecodeLimits{});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind(), ImageErrorKind::OverLimit);
}

TEST(Decode, CompressedDataThatInflatesPastTheMemoryBoundFails) {
  // A 64 × 64 grey PNG whose IDAT of 1.7 MB inflates to 256 MiB: far beyond its 4 KiB of
  // rows. The decoder's memory is bounded, so the inflate stops with an error instead of
  // growing towards the whole 256 MiB.
  const Bytes zlib = test_pictures::zlib_zeros((256u << 20) / 258);
  ASSERT_LT(zlib.size(), 2'000'000u);
  auto decoded = decode(test_pictures::png_with_zlib(64, 64, 0, zlib), DecodeLimits{});
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind(), ImageErrorKind::Corrupt) << decoded.error().message();
  EXPECT_NE(decoded.error().message().find("outofmem"), std::string::npos)
      << decoded.error().message();

  // The same kind of stream holding exactly the rows of a 258 × 259 picture (259 rows of
  // a filter byte and 258 zeros) decodes: the stream itself is sound.
  const Bytes fitting = test_pictures::zlib_zeros(260);
  auto decoded_fitting = decode(test_pictures::png_with_zlib(258, 259, 0, fitting), DecodeLimits{});
  ASSERT_TRUE(decoded_fitting.has_value()) << decoded_fitting.error().message();
  EXPECT_EQ(decoded_fitting->pixels, Bytes(258 * 259, 0));
}

// Inputs stb_image mishandles on its own (undefined behaviour the sanitizers stop at).
TEST(Decode, MalformedHeadersStb_imageCannotTakeAreHandledFirst) {
  // A zero-length IDAT before the real one: legal, and decoded as if it were not there.
  const Image gray = test_pictures::pattern(5, 3, PixelFormat::Gray8);
  Bytes rows;
  for (std::uint32_t y = 0; y < 3; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), gray.pixels.begin() + y * 5, gray.pixels.begin() + (y + 1) * 5);
  }
  const Bytes real = test_pictures::png_with_rows(5, 3, 0, rows);
  Bytes with_empty(real.begin(), real.begin() + 33); // signature and IHDR
  test_pictures::png_chunk(with_empty, "IDAT", {});
  with_empty.insert(with_empty.end(), real.begin() + 33, real.end());
  auto decoded = decode(with_empty, DecodeLimits{});
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(decoded->pixels, gray.pixels);

  // PNM sizes whose digits overflow an int.
  for (std::string header :
       {"P6\n99999999999 1\n255\n", "P5 1 1 4444444444444\n", "P61111111111 2 255 "}) {
    SCOPED_TRACE(header);
    Bytes data(header.begin(), header.end());
    data.resize(data.size() + 16, 7);
    auto refused = decode(data, DecodeLimits{});
    EXPECT_FALSE(refused.has_value());
  }
}

} // namespace

namespace {

// The fast inverse transform gives planes within a level or two of the accurate one's, on
// a smooth picture and on one of pixel-sized detail; a JPEG the decoder reduces takes the
// accurate transform whatever is asked (the fast one's reduced transforms were far off).
TEST(DecodeJpegPlanes, TheFastTransformStaysWithinALevelOrTwoOfTheAccurateOne) {
  const struct {
    const char* name;
    Image picture;
    std::uint32_t at_least;
    bool reduced;
  } cases[] = {
      {"smooth", gradient(1000, 1000), 1024, false},
      {"detailed", test_pictures::pattern(640, 480, PixelFormat::Rgb8), 0, false},
      {"reduced by the decoder", gradient(2048, 1536), 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = *base::image::encode_jpeg(c.picture);
    base::image::YCbCrPlanes accurate, fast;
    auto accurate_size = base::image::decode_jpeg_planes(jpeg, DecodeLimits{}, accurate, c.at_least,
                                                         base::image::InverseDct::Accurate);
    auto fast_size = base::image::decode_jpeg_planes(jpeg, DecodeLimits{}, fast, c.at_least,
                                                     base::image::InverseDct::Fast);
    ASSERT_TRUE(accurate_size.has_value() && accurate_size->has_value());
    ASSERT_TRUE(fast_size.has_value() && fast_size->has_value());
    EXPECT_EQ((*fast_size)->width, c.picture.width);
    ASSERT_EQ(fast.width, accurate.width);
    EXPECT_EQ(fast.width < c.picture.width, c.reduced);
    for (int plane = 0; plane < 3; ++plane) {
      const std::size_t samples = std::size_t{fast.widths[plane]} * fast.heights[plane];
      int worst = 0;
      double total = 0;
      for (std::size_t i = 0; i < samples; ++i) {
        const int difference =
            std::abs(int(fast.planes[plane][i]) - int(accurate.planes[plane][i]));
        worst = std::max(worst, difference);
        total += difference;
      }
      EXPECT_LE(worst, c.reduced ? 0 : 3) << "plane " << plane;
      EXPECT_LE(total / double(samples), 0.75) << "plane " << plane;
    }
  }
}

} // namespace

namespace {

// Into planes the decoder only halves (1/2, 1/4, 1/8), the most that keeps the longer side
// at least the size asked for: a picture too small to halve decodes whole, and the full
// size is reported whatever comes out.
TEST(DecodeJpegPlanes, APictureComesOutHalvedNoSmallerThanAsked) {
  const struct {
    std::uint32_t width, height, at_least, out_width, out_height;
  } cases[] = {
      {3000, 3000, 1024, 1500, 1500}, // 3/8 would be 1125, a reduction in plain C
      {2048, 1536, 1024, 1024, 768},  {1500, 1000, 1024, 1500, 1000}, {8200, 96, 1024, 1025, 12},
      {4096, 64, 512, 512, 8},        {1000, 1000, 0, 1000, 1000},
  };
  base::image::YCbCrPlanes planes;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at least " +
                 std::to_string(c.at_least));
    const Bytes jpeg = *base::image::encode_jpeg(gradient(c.width, c.height));
    auto size = base::image::decode_jpeg_planes(jpeg, DecodeLimits{}, planes, c.at_least);
    ASSERT_TRUE(size.has_value() && size->has_value());
    EXPECT_EQ((*size)->width, c.width);
    EXPECT_EQ((*size)->height, c.height);
    EXPECT_EQ(planes.width, c.out_width);
    EXPECT_EQ(planes.height, c.out_height);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_EQ(planes.widths[plane], c.out_width);
      EXPECT_EQ(planes.heights[plane], c.out_height);
    }
  }
}

} // namespace
