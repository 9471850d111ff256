/*
 * Encodes small pattern pictures with encode_jpeg and checks the bytes themselves, without
 * decoding pixels. header_segments cuts the stream into Segments up to the first scan, and the
 * tests search these for the frame header, the quantisation tables and the kinds of segment that
 * must be absent. One test also has TurboJPEG parse the same header, so the size and chroma layout
 * are confirmed by a second reader. A picture without pixels must give an error.
 */
#include <base/image/jpeg.hpp>

#include <turbojpeg.h>

#include <array>

#include <gtest/gtest.h>

#include "test_pictures.hpp"

namespace {

using base::image::Image;
using base::image::PixelFormat;
using test_pictures::Bytes;

// The example tables of the JPEG standard (Annex K), in zig-zag order as DQT holds them.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
    26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
    56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct Segment {
  std::uint8_t marker;
  Bytes body;
};

// The marker segments before the first scan.
std::vector<Segment> header_segments(const Bytes& jpeg) {
  std::vector<Segment> segments;
  // The start-of-image marker, two bytes with no length field, is stepped over.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    // The big-endian length counts its own two bytes but not the marker. A length of 67 thus gives
    // a 65-byte body from at + 4, and the next marker lies at at + 69.
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    segments.push_back({marker, Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
    // The scan header is kept as the last segment. Entropy-coded data follows it and carries no
    // length, so the walk cannot go on.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

TEST(EncodeJpeg, WritesBaselineJfifWithFullChromaAndScaledStandardTables) {
  auto jpeg = base::image::encode_jpeg(test_pictures::pattern(24, 16, PixelFormat::Rgb8));
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message();
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);

  std::vector<Segment> segments = header_segments(*jpeg);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.front().marker, 0xE0);
  // The explicit length 5 keeps the NUL that ends the identifier; a plain literal would stop after
  // four characters.
  EXPECT_EQ(std::string(segments.front().body.begin(), segments.front().body.begin() + 5),
            std::string("JFIF\0", 5));

  std::vector<std::array<int, 64>> tables;
  bool baseline_frame = false;
  for (const Segment& s : segments) {
    EXPECT_NE(s.marker, 0xE1) << "Exif block written";
    EXPECT_NE(s.marker, 0xE2) << "ICC profile written";
    EXPECT_NE(s.marker, 0xC2) << "progressive frame written";
    if (s.marker == 0xDB) {
      // One DQT segment may hold several tables, each a precision and id byte followed by 64
      // entries. Stepping by 65 finds both tables whether they share a segment or not.
      for (std::size_t at = 0; at + 65 <= s.body.size(); at += 65) {
        EXPECT_EQ(s.body[at] >> 4, 0) << "16-bit table";
        std::array<int, 64> table{};
        for (int i = 0; i < 64; ++i)
          table[i] = s.body[at + 1 + i];
        tables.push_back(table);
      }
    }
    if (s.marker == 0xC0) {
      baseline_frame = true;
      ASSERT_EQ(s.body[5], 3) << "component count";
      // The frame body starts with precision (1 byte), height (2), width (2) and the component
      // count. Three bytes per component follow, the sampling factors in the middle, so bytes 7,
      // 10 and 13 are read; 0x11 means 1 × 1, no subsampling.
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.body[6 + c * 3 + 1], 0x11) << "component " << c;
    }
  }
  EXPECT_TRUE(baseline_frame);
  // Quality 85: each standard entry v becomes (v × 30 + 50) / 100, at least 1.
  ASSERT_EQ(tables.size(), 2u);
  // The luminance table must come first. Its first entry 16 becomes 530 / 100 = 5, and a
  // chrominance 99 becomes 3020 / 100 = 30.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(tables[0][i], std::max(1, (kLuminance[i] * 30 + 50) / 100)) << i;
    EXPECT_EQ(tables[1][i], std::max(1, (kChrominance[i] * 30 + 50) / 100)) << i;
  }

  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
  ASSERT_EQ(tjDecompressHeader3(handle, jpeg->data(), jpeg->size(), &width, &height, &subsampling,
                                &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(width, 24);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(subsampling, TJSAMP_444);
}

TEST(EncodeJpeg, GrayAndAlphaPicturesAreEncodedAsColour) {
  for (PixelFormat format : {PixelFormat::Gray8, PixelFormat::Rgba8}) {
    auto jpeg = base::image::encode_jpeg(test_pictures::pattern(8, 8, format));
    ASSERT_TRUE(jpeg.has_value());
    for (const Segment& s : header_segments(*jpeg)) {
      if (s.marker == 0xC0) {
        // Even a gray source must give three components, although JPEG allows one.
        EXPECT_EQ(s.body[5], 3);
      }
    }
  }
}

TEST(EncodeJpeg, EmptyPictureIsAnError) {
  EXPECT_FALSE(base::image::encode_jpeg(Image{}).has_value());
}

} // namespace
