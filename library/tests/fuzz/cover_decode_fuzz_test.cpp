// Mutated copies of small pictures of every common format, run through the cover decoder
// and the whole cover store for a few seconds under the sanitizers: every input must end
// in a picture that keeps the decoder's limits or in an error, never in a crash, a leak,
// undefined behaviour or a huge allocation.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <base/testing/mutate.hpp>
#include <tembro_library/covers/cover_store.hpp>

#include "store_test_support.hpp"

namespace tembro_library::covers {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t crc32(const Bytes& data, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void png_chunk(Bytes& out, const char* type, const Bytes& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32(out, start));
}

// An RGBA PNG whose pixels sit in one stored (uncompressed) deflate block. A claimed size
// other than the real one gives a header that lies about the pixels that follow.
Bytes png(std::uint32_t width, std::uint32_t height, std::uint32_t claimed_width = 0,
          std::uint32_t claimed_height = 0) {
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0); // no filter
    for (std::uint32_t x = 0; x < width * 4; ++x)
      raw.push_back(static_cast<std::uint8_t>(x * 13 + y * 7));
  }
  Bytes zlib = {0x78, 0x01, 0x01};
  put_le(zlib, static_cast<std::uint32_t>(raw.size()), 2);
  put_le(zlib, static_cast<std::uint32_t>(~raw.size()) & 0xFFFF, 2);
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(zlib, (b << 16) | a);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, claimed_width ? claimed_width : width);
  put_be32(header, claimed_height ? claimed_height : height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", zlib);
  png_chunk(out, "IEND", {});
  return out;
}

// A 24-bit bottom-up BMP.
Bytes bmp(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t row = (width * 3 + 3) & ~3u;
  Bytes out = {'B', 'M'};
  put_le(out, 54 + row * height, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, width, 4);
  put_le(out, height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, row * height, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (std::uint32_t i = 0; i < row * height; ++i)
    out.push_back(static_cast<std::uint8_t>(i * 5));
  return out;
}

Bytes jpeg(std::uint32_t width, std::uint32_t height) {
  base::image::Image image =
      base::image::Image::blank(width, height, base::image::PixelFormat::Rgb8);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  auto encoded = base::image::encode_jpeg(image);
  EXPECT_TRUE(encoded.has_value());
  return encoded ? *encoded : Bytes{};
}

// The smallest GIF: one white pixel.
const Bytes kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                    0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                    0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

TEST(CoverDecodeFuzz, MutatedPicturesDecodeWithinTheLimitsOrFail) {
  store_test::TempDir dir;
  const std::vector<Bytes> seeds = {jpeg(48, 32), jpeg(1100, 20), png(20, 12), bmp(17, 9), kGif,
                                    // Headers that claim more pixels than the limits allow.
                                    png(4, 4, 16384, 16384), bmp(20000, 2)};

  // TEMBRO_FUZZ_SECONDS and TEMBRO_FUZZ_SEED run a longer or different search by hand.
  const char* seconds = std::getenv("TEMBRO_FUZZ_SECONDS");
  const char* seed_text = std::getenv("TEMBRO_FUZZ_SEED");
  std::mt19937 random(seed_text ? static_cast<unsigned>(std::stoul(seed_text)) : 20251215u);
  const int budget = seconds ? std::stoi(seconds) : 3;
  const int max_rounds = seconds ? INT32_MAX : 20000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget);
  int rounds = 0;
  int decoded_count = 0;
  for (; rounds < max_rounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Bytes bytes = seeds[random() % seeds.size()];
    base::testing::mutate(bytes, random);
    auto decoded = decode_picture(bytes);
    if (decoded) {
      ++decoded_count;
      ASSERT_GT(decoded->width, 0u);
      ASSERT_GT(decoded->height, 0u);
      ASSERT_LE(decoded->width, 16384u);
      ASSERT_LE(decoded->height, 16384u);
      ASSERT_EQ(decoded->pixels.size(), decoded->stride() * decoded->height);
    }
    // Every few rounds the whole store, which also scales, encodes and writes.
    if (rounds % 8 == 0) {
      const fs::path covers = dir / "covers";
      auto stored = store(covers, bytes);
      if (stored) {
        EXPECT_TRUE(cover_files_exist(covers, stored->hash));
        EXPECT_EQ(stored->hash, content_hash(bytes));
      } else {
        EXPECT_NE(stored.error().kind(), CoverErrorKind::Panicked) << stored.error().message();
      }
      fs::remove_all(covers);
    }
    if (::testing::Test::HasFatalFailure()) {
      // Kept for a rerun by hand.
      std::FILE* out =
          std::fopen((fs::temp_directory_path() / "tembro-cover-fuzz-failure.bin").c_str(), "wb");
      if (out) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
      return;
    }
  }
  EXPECT_GT(rounds, 100);
  EXPECT_GT(decoded_count, 0);
  std::printf("%d mutated pictures decoded, %d of them to a picture\n", rounds, decoded_count);
}

} // namespace
} // namespace tembro_library::covers
