// Mutated pictures of every decoded format, decoded for a few seconds under the
// sanitizers: each must give a picture whose buffer matches its size, or an error; never a
// crash, a leak, undefined behaviour or memory past the limits.
#include <base/image/decode.hpp>

#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include <base/image/jpeg.hpp>
#include <base/image/resize.hpp>

#include "test_pictures.hpp"

namespace {

using base::image::Image;
using base::image::PixelFormat;
using test_pictures::Bytes;

// Gives the fuzz test a multi-scan JPEG as a seed. The null buffer makes TurboJPEG allocate the
// output itself, so it is copied out and then released with tjFree; the pitch of 0 means rows
// without padding.
Bytes progressive_jpeg(const Image& rgb) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.pixels.data(), int(rgb.width), 0, int(rgb.height), TJPF_RGB, &buffer,
              &size, TJSAMP_420, 80, TJFLAG_PROGRESSIVE);
  Bytes out(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

// libwebp allocates the output, so it is copied and then released with WebPFree. Quality 75
// selects lossy coding, which complements the lossless seed.
Bytes lossy_webp(const Image& rgb) {
  std::uint8_t* output = nullptr;
  size_t size = WebPEncodeRGB(rgb.pixels.data(), int(rgb.width), int(rgb.height), int(rgb.stride()),
                              75, &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

TEST(DecodeFuzz, MutatedPicturesDecodeOrFailCleanly) {
  const Image rgb = test_pictures::pattern(37, 23, PixelFormat::Rgb8);
  const Image rgba = test_pictures::pattern(19, 29, PixelFormat::Rgba8);
  const Image gray = test_pictures::pattern(17, 9, PixelFormat::Gray8);
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("base-fuzz-" + std::to_string(::getpid()) + ".tif");
  const std::vector<Bytes> seeds = {
      test_pictures::png(rgb),
      test_pictures::png(rgba),
      test_pictures::png(gray),
      test_pictures::bmp(rgb),
      test_pictures::tga(rgba),
      test_pictures::ppm(rgb),
      test_pictures::gif_red_blue(),
      test_pictures::webp_lossless(rgba),
      lossy_webp(rgb),
      test_pictures::tiff(rgb, scratch),
      test_pictures::tiff(rgba, scratch),
      *base::image::encode_jpeg(rgb),
      progressive_jpeg(rgb),
  };

  const char* seconds = std::getenv("TEMBRO_FUZZ_SECONDS");
  const char* seed_text = std::getenv("TEMBRO_FUZZ_SEED");
  // A fixed seed makes the sequence of edits repeatable; set another through the environment to
  // explore further.
  std::mt19937 random(seed_text ? static_cast<unsigned>(std::stoul(seed_text)) : 7331u);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::stoi(seconds) : 4);
  // With a time given, only the clock ends the run; otherwise it stops at 6000 rounds or after 4
  // seconds, whichever comes first.
  const int max_rounds = seconds ? INT32_MAX : 6000;
  int rounds = 0;
  for (; rounds < max_rounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    Bytes bytes = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    // Truncation below can leave no bytes at all, and the position is taken modulo the size, so
    // the loop has to stop then.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 5) {
      case 0:
        bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:
        bytes[at] = static_cast<std::uint8_t>(random());
        break;
      case 2:
        // Up to four bytes of 0xFF, cut off at the end: in 10 bytes, starting at 8 changes only 8
        // and 9.
        for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
          bytes[i] = 0xFF;
        break;
      case 3:
        // Cuts the data before the chosen byte; position 0 leaves an empty input, which the
        // decoder must also take.
        bytes.resize(at);
        break;
      case 4:
        // Inserts 0 to 31 copies of one byte, which shifts everything after it away from the
        // offsets and lengths stored in the data.
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), random() % 32,
                     static_cast<std::uint8_t>(random()));
        break;
      }
    }
    // The limits are kept low, 4096 a side and 64 MiB, so that a damaged header claiming a huge
    // size is refused rather than decoded.
    auto decoded = base::image::decode(bytes, base::image::DecodeLimits{4096, 4096, 64u << 20});
    if (!decoded) {
      ASSERT_FALSE(decoded.error().message().empty());
      continue;
    }
    // The steps below divide these sizes, rounding up, so nonzero here keeps the reduced picture
    // at least 1 by 1.
    ASSERT_GT(decoded->width, 0u);
    ASSERT_GT(decoded->height, 0u);
    ASSERT_EQ(decoded->pixels.size(), decoded->stride() * decoded->height);
    // The cover pipeline's pixel steps on whatever came out.
    const Image reduced =
        base::image::box_reduce(*decoded, (decoded->width + 1) / 2, (decoded->height + 2) / 3);
    // A 37 by 23 picture arrives here as 19 by 8; very small ones are enlarged to 7 by 5 instead.
    const Image fitted = base::image::resample(reduced, 7, 5, base::image::Filter::CatmullRom);
    ASSERT_TRUE(base::image::encode_jpeg(base::image::to_rgb8(fitted)).has_value());
  }
  std::printf("%d mutated pictures decoded\n", rounds);
  // Fails a run that got through too few rounds to mean anything, for example with a time of 0
  // seconds.
  EXPECT_GT(rounds, 100);
}

} // namespace
