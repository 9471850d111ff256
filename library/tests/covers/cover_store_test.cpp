#include <tembro_library/covers/cover_store.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <thread>

#include <gtest/gtest.h>

#include <base/image/decode.hpp>
#include <base/image/jpeg.hpp>
#include <base/image/resize.hpp>

#include "../tags/audio_fixtures.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <turbojpeg.h>

namespace {

using namespace tembro_library::covers;
using base::image::Image;
using base::image::PixelFormat;
using fixtures::Bytes;
namespace fs = std::filesystem;

Image solid(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  const PixelFormat format = pixel.size() == 4 ? PixelFormat::Rgba8 : PixelFormat::Rgb8;
  Image image = Image::blank(width, height, format);
  // The pixel once, then what is filled copied after itself: a picture of millions of
  // pixels in a few copies rather than a sanitized loop over every byte.
  const std::size_t total = image.pixels.size();
  std::copy_n(pixel.begin(), std::min(pixel.size(), total), image.pixels.begin());
  for (std::size_t filled = pixel.size(); filled < total; filled *= 2)
    std::copy_n(image.pixels.begin(), std::min(filled, total - filled),
                image.pixels.begin() + static_cast<std::ptrdiff_t>(filled));
  return image;
}

Bytes jpeg(const Image& image) {
  auto encoded = base::image::encode_jpeg(image);
  EXPECT_TRUE(encoded.has_value());
  return encoded ? *encoded : Bytes{};
}

Bytes png(const Image& image) {
  // No filter and the least effort: a lossless file of the same pixels, while choosing
  // among the five filters and searching hard for matches took most of a test's time
  // under the sanitizers for a large picture.
  stbi_write_force_png_filter = 0;
  stbi_write_png_compression_level = 1;
  Bytes out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes,
                                             bytes + size);
      },
      &out, int(image.width), int(image.height), image.channels(), image.pixels.data(),
      int(image.stride()));
  return out;
}

struct FileId {
  ino_t inode = 0;
  struct timespec mtime {};
};

FileId file_id(const fs::path& path) {
  struct ::stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim};
}

bool same_file(const FileId& a, const FileId& b) {
  return a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CoverStore : public ::testing::Test {
 protected:
  fs::path covers() const { return dir_ / "cache" / "covers"; }
  fs::path large(const std::string& hash) const {
    return cover_file_path(covers(), hash, CoverSize::Large).value();
  }
  fs::path small(const std::string& hash) const {
    return cover_file_path(covers(), hash, CoverSize::Small).value();
  }
  Image decode_file(const fs::path& path) {
    auto decoded = base::image::decode(fixtures::read_bytes(path), {});
    EXPECT_TRUE(decoded.has_value()) << path;
    return decoded ? *decoded : Image{};
  }
  fixtures::TempDir dir_;
};

TEST_F(CoverStore, RefusesEmptyOversizedAndUndecodableInputWithoutWriting) {
  // 64 MiB exactly is accepted: a small BMP followed by padding the decoder ignores.
  Bytes exact = Bytes{'B', 'M'};
  {
    Bytes bmp;
    stbi_write_bmp_to_func(
        [](void* c, void* d, int n) {
          auto* b = static_cast<std::uint8_t*>(d);
          static_cast<Bytes*>(c)->insert(static_cast<Bytes*>(c)->end(), b, b + n);
        },
        &bmp, 4, 4, 3, solid(4, 4, {9, 9, 9}).pixels.data());
    exact = bmp;
  }
  exact.resize(kMaxCoverInput, 0);
  auto accepted = store(covers(), exact);
  EXPECT_TRUE(accepted.has_value()) << accepted.error().message();
  fs::remove_all(covers());

  struct RefusedCase {
    const char* name;
    Bytes input;
    CoverErrorKind kind;
    std::string text_start;
  };
  Bytes over = std::move(exact);
  over.push_back(0);
  const RefusedCase cases[] = {
      {"empty", {}, CoverErrorKind::Empty, "cover image is empty"},
      {"one byte over", std::move(over), CoverErrorKind::TooLarge,
       "cover image is 67108865 bytes, over the limit"},
      {"no picture", fixtures::ascii("definitely not a picture"), CoverErrorKind::Image,
       "cannot process cover image: "},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = store(covers(), c.input);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind(), c.kind);
    EXPECT_TRUE(stored.error().message().starts_with(c.text_start)) << stored.error().message();
    EXPECT_TRUE(names_in(covers()).empty());
  }
  EXPECT_GT(store(covers(), fixtures::ascii("xx")).error().message().size(),
            std::string("cannot process cover image: ").size());
}

// Each case once as a PNG and once as a JPEG.
template <typename Case, std::size_t N>
std::vector<std::pair<Case, bool>> cross(const Case (&cases)[N]) {
  std::vector<std::pair<Case, bool>> both;
  for (const Case& c : cases) {
    both.emplace_back(c, false);
    both.emplace_back(c, true);
  }
  return both;
}

TEST_F(CoverStore, CacheFilesAreFittedWithoutEnlargingAndTheRecordKeepsTheDecodedSize) {
  struct SizeCase {
    std::uint32_t width, height;
    std::uint32_t large_w, large_h, small_w, small_h;
  };
  const SizeCase cases[] = {
      {300, 200, 300, 200, 256, 170},
      {4000, 3000, 512, 384, 256, 192},
      {1, 5000, 1, 512, 1, 256},
      {100, 60, 100, 60, 100, 60},
  };
  // A large JPEG leaves the decoder already reduced; the files and the record are the same.
  for (const auto& [c, as_jpeg] : cross(cases)) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (as_jpeg ? " JPEG" : " PNG"));
    const Image picture = solid(c.width, c.height, {10, 120, 200});
    const Bytes input = as_jpeg ? jpeg(picture) : png(picture);
    auto stored = store(covers(), input);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->hash, content_hash(input));
    EXPECT_EQ(stored->hash.size(), 64u);
    EXPECT_EQ(stored->width, c.width);
    EXPECT_EQ(stored->height, c.height);
    const Image large_file = decode_file(large(stored->hash));
    const Image small_file = decode_file(small(stored->hash));
    EXPECT_EQ(large_file.width, c.large_w);
    EXPECT_EQ(large_file.height, c.large_h);
    EXPECT_EQ(small_file.width, c.small_w);
    EXPECT_EQ(small_file.height, c.small_h);
    EXPECT_EQ(large_file.format, PixelFormat::Rgb8);
  }
}

// The picture encoded by libjpeg-turbo itself, with the chroma sampling given.
Bytes jpeg_sampled(const Image& rgb, int sampling) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle, rgb.pixels.data(), int(rgb.width), 0, int(rgb.height),
                                 TJPF_RGB, &buffer, &size, sampling, 90, TJFLAG_ACCURATEDCT);
  tjDestroy(handle);
  EXPECT_EQ(failed, 0);
  Bytes bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

// The markers of a JPEG file up to its first scan, each with its segment's bytes.
std::vector<std::pair<std::uint8_t, Bytes>> jpeg_segments(const Bytes& file) {
  std::vector<std::pair<std::uint8_t, Bytes>> segments;
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    segments.emplace_back(marker, Bytes(file.begin() + std::ptrdiff_t(at + 4),
                                        file.begin() + std::ptrdiff_t(at + 2 + length)));
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

// A PNG takes the RGB way through the store and a JPEG its own planes; both make the same
// kind of file: baseline (SOF0), JFIF, 4:4:4, the quality-85 tables that the encoding of an
// RGB picture writes, nothing else before the scan but Huffman tables.
TEST_F(CoverStore, FilesAreBaselineJpegsWithoutChromaSubsamplingAndNoTemporariesStay) {
  const Image picture = solid(600, 600, {200, 30, 30});
  const auto reference = jpeg_segments(jpeg(picture));
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {{"PNG", png(picture)}, {"4:2:0 JPEG", jpeg_sampled(picture, TJSAMP_420)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(covers());
    auto stored = store(covers(), c.input);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    for (const fs::path& path : {large(stored->hash), small(stored->hash)}) {
      SCOPED_TRACE(path.filename().string());
      const Bytes file = fixtures::read_bytes(path);
      tjhandle handle = tjInitDecompress();
      int width = 0, height = 0, subsampling = -1, colorspace = -1;
      ASSERT_EQ(tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling,
                                    &colorspace),
                0);
      tjDestroy(handle);
      EXPECT_EQ(subsampling, TJSAMP_444);
      EXPECT_EQ(colorspace, TJCS_YCbCr);
      std::vector<std::uint8_t> markers;
      std::vector<Bytes> tables, reference_tables;
      for (const auto& [marker, bytes] : jpeg_segments(file)) {
        markers.push_back(marker);
        if (marker == 0xDB) tables.push_back(bytes);
        if (marker == 0xE0)
          EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), Bytes({'J', 'F', 'I', 'F', 0}));
      }
      for (const auto& [marker, bytes] : reference)
        if (marker == 0xDB) reference_tables.push_back(bytes);
      EXPECT_EQ(markers,
                (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
      EXPECT_EQ(tables, reference_tables);
    }
    EXPECT_EQ(names_in(covers()),
              (std::vector<std::string>{stored->hash + "_256.jpg", stored->hash + "_512.jpg"}));
  }
}

// A photo-like picture: gradients, hard-edged blocks of colour and fine texture.
Image photo(std::uint32_t width, std::uint32_t height) {
  Image image = Image::blank(width, height, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
      const bool block = (x / 61 + y / 47) % 2 != 0;
      p[0] = block ? 220 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = block ? 30 : static_cast<std::uint8_t>(((x / 3) ^ (y / 2)) & 0xFF);
    }
  }
  return image;
}

// The mean difference of two pictures of one size, per channel value.
double mean_difference(const Image& a, const Image& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  double total = 0;
  for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
    total += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return total / double(std::max<std::size_t>(a.pixels.size(), 1));
}

// A JPEG is scaled in its own planes, while the pixels its decoder gives, handed over as a
// PNG, take the RGB way. Both files of each are as true to the picture, fitted by the
// exact filter, as the RGB way's; the record and the accent (within a level) are the
// same, whatever the file's chroma sampling and size: scaled to both files, small enough
// to be kept in the large one, reduced by the decoder to the working size exactly, or
// beyond it, so that the box reduction brings each plane the rest of the way.
TEST_F(CoverStore, AJpegScaledInItsOwnPlanesIsAsTrueToThePictureAsItsPixels) {
  const struct {
    std::uint32_t width, height;
    int sampling;
  } cases[] = {{1000, 1000, TJSAMP_444}, {1000, 1000, TJSAMP_420}, {999, 601, TJSAMP_420},
               {700, 333, TJSAMP_422},   {300, 200, TJSAMP_420},   {2048, 1536, TJSAMP_420},
               {1400, 1050, TJSAMP_420}, {1200, 1200, TJSAMP_444}, {1600, 1200, TJSAMP_422}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " sampling " +
                 std::to_string(c.sampling));
    const Image picture = photo(c.width, c.height);
    const Bytes input = jpeg_sampled(picture, c.sampling);
    auto decoded = base::image::decode(input, {});
    ASSERT_TRUE(decoded.has_value());
    const fs::path rgb_dir = dir_ / "rgb";
    auto planar = store(covers(), input);
    auto rgb = store(rgb_dir, png(*decoded));
    ASSERT_TRUE(planar.has_value()) << planar.error().message();
    ASSERT_TRUE(rgb.has_value()) << rgb.error().message();
    EXPECT_EQ(planar->width, c.width);
    EXPECT_EQ(planar->height, c.height);
    const auto channels = [](const std::string& accent) {
      return std::array<int, 3>{std::stoi(accent.substr(1, 2), nullptr, 16),
                                std::stoi(accent.substr(3, 2), nullptr, 16),
                                std::stoi(accent.substr(5, 2), nullptr, 16)};
    };
    for (int i = 0; i < 3; ++i)
      EXPECT_LE(std::abs(channels(planar->accent_color)[i] - channels(rgb->accent_color)[i]), 1)
          << planar->accent_color << " " << rgb->accent_color;
    for (const CoverSize size : {CoverSize::Large, CoverSize::Small}) {
      SCOPED_TRACE(size == CoverSize::Large ? "512" : "256");
      const Image ours = decode_file(*cover_file_path(covers(), planar->hash, size));
      const Image theirs = decode_file(*cover_file_path(rgb_dir, rgb->hash, size));
      ASSERT_EQ(ours.width, theirs.width);
      ASSERT_EQ(ours.height, theirs.height);
      const Image exact =
          base::image::resample(picture, ours.width, ours.height, base::image::Filter::CatmullRom);
      const double our_error = mean_difference(ours, exact);
      const double their_error = mean_difference(theirs, exact);
      EXPECT_LE(our_error, their_error * 1.05 + 0.2);
    }
  }
}

// pixels (width x height, in the TurboJPEG pixel format given) encoded by libjpeg-turbo.
Bytes jpeg_of(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
              int pixel_format, int sampling, int flags) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle, pixels.data(), int(width), 0, int(height), pixel_format,
                                 &buffer, &size, sampling, 90, flags);
  tjDestroy(handle);
  EXPECT_EQ(failed, 0);
  Bytes bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

// JPEGs of other kinds than the usual baseline YCbCr one: a progressive file takes the
// planes' way and is as true to the picture as its decoded pixels are; a grey and a CMYK
// file take the RGB way; a file cut off halfway still stores, its missing rows grey as
// viewers show them; a file whose header breaks fails as undecodable and writes nothing.
TEST_F(CoverStore, OddJpegsStoreOrFailAsUndecodable) {
  const Image picture = photo(1000, 800);
  std::vector<std::uint8_t> grey(std::size_t{picture.width} * picture.height);
  std::vector<std::uint8_t> inks(grey.size() * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* rgb = &picture.pixels[i * 3];
    grey[i] = static_cast<std::uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000);
    for (int c = 0; c < 3; ++c)
      inks[i * 4 + c] = static_cast<std::uint8_t>(255 - rgb[c]);
    inks[i * 4 + 3] = 255;
  }
  const Bytes whole = jpeg_sampled(picture, TJSAMP_444);
  Bytes broken = {0xFF, 0xD8, 0xFF, 0xDB};
  broken.resize(200, 0);
  const struct {
    const char* name;
    Bytes input;
    bool stores;
  } cases[] = {
      {"progressive",
       jpeg_of(picture.pixels, picture.width, picture.height, TJPF_RGB, TJSAMP_420,
               TJFLAG_ACCURATEDCT | TJFLAG_PROGRESSIVE),
       true},
      {"grey", jpeg_of(grey, picture.width, picture.height, TJPF_GRAY, TJSAMP_GRAY, 0), true},
      {"CMYK", jpeg_of(inks, picture.width, picture.height, TJPF_CMYK, TJSAMP_444, 0), true},
      {"cut off",
       Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)), true},
      {"broken header", broken, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(covers());
    auto stored = store(covers(), c.input);
    if (!c.stores) {
      ASSERT_FALSE(stored.has_value());
      EXPECT_EQ(stored.error().kind(), CoverErrorKind::Image);
      EXPECT_TRUE(names_in(covers()).empty());
      continue;
    }
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->width, picture.width);
    EXPECT_EQ(stored->height, picture.height);
    const Image large_file = decode_file(large(stored->hash));
    const Image small_file = decode_file(small(stored->hash));
    EXPECT_EQ(large_file.width, 512u);
    EXPECT_EQ(large_file.height, 409u);
    EXPECT_EQ(large_file.format, PixelFormat::Rgb8);
    EXPECT_EQ(small_file.width, 256u);
    EXPECT_EQ(small_file.height, 204u);
    const std::string name = c.name;
    if (name == "progressive") {
      auto decoded = base::image::decode(c.input, {});
      ASSERT_TRUE(decoded.has_value());
      auto theirs = store(dir_ / "rgb", png(*decoded));
      ASSERT_TRUE(theirs.has_value());
      const Image their_file =
          decode_file(*cover_file_path(dir_ / "rgb", theirs->hash, CoverSize::Large));
      const Image exact = base::image::resample(picture, 512, 409, base::image::Filter::CatmullRom);
      EXPECT_LE(mean_difference(large_file, exact),
                mean_difference(their_file, exact) * 1.05 + 0.2);
    } else if (name == "grey") {
      int spread = 0;
      for (std::size_t i = 0; i < large_file.pixels.size(); i += 3) {
        const auto [low, high] =
            std::minmax({large_file.pixels[i], large_file.pixels[i + 1], large_file.pixels[i + 2]});
        spread = std::max(spread, high - low);
      }
      EXPECT_LE(spread, 2);
    } else if (name == "cut off") {
      // The last row: below the part of the file that is there.
      const std::uint8_t* last = &large_file.pixels[large_file.stride() * (large_file.height - 1)];
      for (std::size_t i = 0; i < large_file.stride(); ++i)
        ASSERT_NEAR(last[i], 128, 8) << i;
    }
  }
}

TEST(AccentColor, MeanColourDarkenedToLuma120) {
  struct AccentCase {
    const char* name;
    std::vector<std::uint8_t> pixel;
    const char* expected;
  };
  const AccentCase cases[] = {
      {"white", {255, 255, 255}, "#787878"},
      {"mid grey", {128, 128, 128}, "#787878"},
      {"dark grey stays", {100, 100, 100}, "#646464"},
      {"red stays", {255, 0, 0}, "#ff0000"},
      {"yellow", {255, 255, 0}, "#878700"},
      {"fully transparent", {255, 255, 255, 0}, "#000000"},
      {"alpha weights the colour", {255, 255, 255, 128}, "#787878"},
  };
  for (const AccentCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accent_color_of(solid(50, 20, c.pixel)), c.expected);
  }
  // Half red, half blue by area: the alpha-weighted mean of the 32 × 32 copy.
  Image halves = solid(64, 64, {255, 0, 0});
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 32; x < 64; ++x) {
      std::uint8_t* p = halves.pixels.data() + (y * 64 + x) * 3;
      p[0] = 0, p[2] = 255;
    }
  EXPECT_EQ(accent_color_of(halves), "#800080");
}

// The stored accent of an opaque picture is the accent of the picture itself, whatever
// size the cache files scale it through: the scalings keep its mean colour.
TEST_F(CoverStore, OpaquePictureKeepsItsMeanColourAsTheAccent) {
  const struct {
    std::uint32_t width, height, red_columns;
    const char* expected;
  } cases[] = {
      {1000, 1000, 1000, "#c81e1e"}, // all red
      {1000, 1000, 750, "#961e49"},  // three quarters red, a quarter blue
      {600, 300, 150, "#321e9e"},    // a quarter red
      {200, 120, 100, "#641e73"},    // half, smaller than either file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Image picture = solid(c.width, c.height, {200, 30, 30});
    for (std::size_t y = 0; y < c.height; ++y) {
      for (std::size_t x = c.red_columns; x < c.width; ++x) {
        std::uint8_t* p = picture.pixels.data() + (y * c.width + x) * 3;
        p[0] = 0, p[2] = 200;
      }
    }
    EXPECT_EQ(accent_color_of(picture), c.expected);
    auto stored = store(covers(), png(picture));
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->accent_color, c.expected);
  }
}

TEST_F(CoverStore, TransparentPictureGivesABlackAccentAndBlackFiles) {
  auto stored = store(covers(), png(solid(40, 40, {250, 250, 250, 0})));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->accent_color, "#000000");
  const Image file = decode_file(large(stored->hash));
  for (std::uint8_t value : file.pixels)
    ASSERT_LE(value, 2);
}

TEST_F(CoverStore, StoringTwiceGivesTheSameRecordAndLeavesTheFilesAlone) {
  const Bytes input = jpeg(solid(80, 40, {30, 60, 90}));
  auto first = store(covers(), input);
  ASSERT_TRUE(first.has_value());
  const FileId large_before = file_id(large(first->hash));
  const FileId small_before = file_id(small(first->hash));
  auto second = store(covers(), input);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(same_file(large_before, file_id(large(first->hash))));
  EXPECT_TRUE(same_file(small_before, file_id(small(first->hash))));
}

TEST_F(CoverStore, OnlyTheMissingOrEmptyFileIsWrittenAgain) {
  const Bytes input = jpeg(solid(80, 40, {30, 60, 90}));
  auto first = store(covers(), input);
  ASSERT_TRUE(first.has_value());
  const FileId kept = file_id(small(first->hash));
  fs::remove(large(first->hash));
  ASSERT_TRUE(store(covers(), input).has_value());
  EXPECT_TRUE(same_file(kept, file_id(small(first->hash))));
  EXPECT_GT(fs::file_size(large(first->hash)), 0u);

  // A file of length 0 counts as missing.
  fixtures::write_bytes(small(first->hash), {});
  ASSERT_TRUE(store(covers(), input).has_value());
  EXPECT_GT(fs::file_size(small(first->hash)), 0u);
}

// The store in two steps writes nothing until the files are placed, and then the very
// files store() writes; a picture whose files are in place prepares no files at all.
TEST_F(CoverStore, PreparedFilesArePlacedAsTheStoreWritesThem) {
  const Bytes input = jpeg(solid(900, 600, {200, 120, 40}));
  CoverScratch scratch;
  auto prepared = prepare(covers(), input, nullptr, scratch);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  const std::string& hash = prepared->info.hash;
  EXPECT_TRUE(names_in(covers()).empty());
  ASSERT_EQ(prepared->files.files.size(), 2u);
  EXPECT_EQ(prepared->files.files[0].target, large(hash));
  EXPECT_EQ(prepared->files.files[1].target, small(hash));
  ASSERT_TRUE(place(prepared->files).has_value());

  const fs::path elsewhere = dir_ / "elsewhere";
  auto stored = store(elsewhere, input);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, prepared->info);
  for (const CoverSize size : {CoverSize::Large, CoverSize::Small}) {
    EXPECT_EQ(fixtures::read_bytes(cover_file_path(covers(), hash, size).value()),
              fixtures::read_bytes(cover_file_path(elsewhere, hash, size).value()));
  }
  EXPECT_EQ(names_in(covers()).size(), 2u);

  auto again = prepare(covers(), input, &hash, scratch);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->info, prepared->info);
  EXPECT_TRUE(again->files.files.empty());
}

TEST_F(CoverStore, FilesExistOnlyWhenBothAreNonEmptyRegularFiles) {
  const std::string hash(64, 'a');
  fs::create_directories(covers());
  const Bytes some = fixtures::ascii("jpeg bytes");
  EXPECT_FALSE(cover_files_exist(covers(), hash));
  fixtures::write_bytes(small(hash), some);
  EXPECT_FALSE(cover_files_exist(covers(), hash)); // 512 missing
  fixtures::write_bytes(large(hash), {});
  EXPECT_FALSE(cover_files_exist(covers(), hash)); // 512 empty
  fixtures::write_bytes(large(hash), some);
  EXPECT_TRUE(cover_files_exist(covers(), hash));
  fs::remove(small(hash));
  fs::create_directory(small(hash));
  EXPECT_FALSE(cover_files_exist(covers(), hash)); // 256 is a folder
  fs::remove(small(hash));
  fixtures::write_bytes(dir_ / "elsewhere.jpg", some);
  fs::create_symlink(dir_ / "elsewhere.jpg", small(hash));
  EXPECT_FALSE(cover_files_exist(covers(), hash)); // 256 is a link
}

TEST_F(CoverStore, AFailedWriteNamesItsPathAndKeepsTheFileThatWasCompleted) {
  // The covers folder cannot be made where a file stands.
  fs::create_directories(covers().parent_path());
  fixtures::write_bytes(covers(), fixtures::ascii("in the way"));
  const Bytes input = jpeg(solid(64, 64, {1, 2, 3}));
  auto blocked = store(covers(), input);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind(), CoverErrorKind::Write);
  EXPECT_EQ(blocked.error().path(), covers());
  EXPECT_TRUE(
      blocked.error().message().starts_with("cannot write cover file " + covers().string() + ": "));
  fs::remove(covers());

  // A folder where the 256 file should go: the 512 file is written, the 256 file fails.
  const std::string hash = content_hash(input);
  fs::create_directories(small(hash));
  auto half = store(covers(), input);
  ASSERT_FALSE(half.has_value());
  EXPECT_EQ(half.error().path(), small(hash));
  EXPECT_GT(fs::file_size(large(hash)), 0u);
  for (const std::string& name : names_in(covers()))
    EXPECT_FALSE(name.ends_with(".tmp")) << name;

  fs::remove(small(hash));
  const FileId kept = file_id(large(hash));
  ASSERT_TRUE(store(covers(), input).has_value());
  EXPECT_TRUE(same_file(kept, file_id(large(hash))));
  EXPECT_TRUE(cover_files_exist(covers(), hash));
}

TEST_F(CoverStore, ThreadsStoringTheSamePictureAllSucceed) {
  const Bytes input = jpeg(solid(700, 500, {90, 10, 160}));
  std::vector<tl::expected<CoverInfo, CoverError>> results(4, tl::unexpected(CoverError::empty()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = store(covers(), input); });
  for (std::thread& t : threads)
    t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, *results.front());
  }
  EXPECT_EQ(names_in(covers()).size(), 2u);
  EXPECT_EQ(decode_file(large(results.front()->hash)).width, 512u);
}

TEST(EmbeddedCover, FitsAnRgbaPictureOrGivesNothing) {
  fixtures::LogCapture log;
  EXPECT_FALSE(embedded_cover(fixtures::ascii("not a picture"), 512).has_value());
  EXPECT_EQ(log.count_starting(tembro_core::logging::Level::Debug, "embedded cover: "), 1u);

  auto fitted = embedded_cover(jpeg(solid(2000, 1000, {10, 20, 30})), 512);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->width, 512u);
  EXPECT_EQ(fitted->height, 256u);
  EXPECT_EQ(fitted->pixels.size(), 512u * 256u * 4u);

  auto kept = embedded_cover(png(solid(100, 50, {10, 20, 30, 40})), 512);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->width, 100u);
  EXPECT_EQ(kept->height, 50u);
  EXPECT_EQ((std::vector<std::uint8_t>(kept->pixels.begin(), kept->pixels.begin() + 4)),
            (std::vector<std::uint8_t>{10, 20, 30, 40}));
}

TEST_F(CoverStore, SinkStoresIntoItsFolderAndGivesTheCacheErrorText) {
  std::unique_ptr<CoverSink> sink = make_cover_sink(covers());
  const Bytes input = jpeg(solid(30, 30, {5, 5, 5}));
  auto stored = sink->store(input);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, *store(covers(), input));
  auto refused = sink->store(Bytes{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full_text(), "cover image is empty");
}

TEST_F(CoverStore, TemporariesOfAnotherRunAreSweptAndOursAndTheCoversStay) {
  fs::create_directories(covers());
  const std::string hash = content_hash(fixtures::ascii("picture"));
  const int own = 4242;
  const std::vector<std::string> swept = {hash + "_256.9999.0.tmp", hash + "_512.1.17.tmp"};
  const std::vector<std::string> kept = {hash + "_256.4242.3.tmp", hash + "_256.jpg", "readme.tmp",
                                         "other_256.9999.0.tmp"};
  for (const std::string& name : swept)
    fixtures::write_bytes(covers() / name, {1});
  for (const std::string& name : kept)
    fixtures::write_bytes(covers() / name, {1});
  EXPECT_EQ(sweep_temporaries(covers(), own), swept.size());
  for (const std::string& name : swept)
    EXPECT_FALSE(fs::exists(covers() / name)) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::exists(covers() / name)) << name;
  EXPECT_EQ(sweep_temporaries(dir_ / "nowhere", own), 0u);
}

TEST(CoverFilePath, TakesOnlyAContentHash) {
  const std::string hash = content_hash(fixtures::ascii("picture"));
  ASSERT_EQ(cover_file_path("/c", hash, CoverSize::Large), fs::path("/c/" + hash + "_512.jpg"));
  ASSERT_EQ(cover_file_path("/c", hash, CoverSize::Small), fs::path("/c/" + hash + "_256.jpg"));
  std::string upper = hash;
  upper[0] = 'A';
  const std::string refused[] = {
      "",
      hash.substr(1),
      hash + "0",
      upper,
      "../../../../etc/passwd" + std::string(42, '0'),
      std::string(63, '0') + "/",
      std::string(63, '0') + "g",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(cover_file_path("/c", text, CoverSize::Large).has_value());
    EXPECT_FALSE(cover_files_exist("/c", text));
  }
}

// The kept scaler against the exact Catmull-Rom convolution, on a photo-like picture with
// smooth areas, hard edges and pixel-sized noise. The border rows and columns keep a wider
// bound than the inside, so that a scaler may treat the taps past the border its own way.
TEST(FitWithin, StaysWithinAFewLevelsOfTheExactFilter) {
  const struct {
    std::uint32_t width, height, side;
  } cases[] = {{1000, 1000, 512}, {1024, 700, 512}, {512, 512, 256}, {333, 901, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Image picture = Image::blank(c.width, c.height, PixelFormat::Rgb8);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        std::uint8_t* p = &picture.pixels[(std::size_t{y} * c.width + x) * 3];
        p[0] = static_cast<std::uint8_t>(x * 255 / c.width);
        p[1] = (x / 37 + y / 23) % 2 ? 230 : 20;
        p[2] = static_cast<std::uint8_t>((x * 7) ^ (y * 13));
      }
    }
    const Image fitted = fit_within(picture, c.side);
    const std::uint32_t larger = std::max(c.width, c.height);
    const Image exact = base::image::resample(
        picture, std::max<std::uint32_t>(1, c.side * c.width / larger),
        std::max<std::uint32_t>(1, c.side * c.height / larger), base::image::Filter::CatmullRom);
    ASSERT_EQ(fitted.width, exact.width);
    ASSERT_EQ(fitted.height, exact.height);
    ASSERT_EQ(fitted.format, PixelFormat::Rgb8);
    constexpr std::uint32_t kBorder = 3;
    int worst_inside = 0;
    int worst_border = 0;
    double total = 0;
    for (std::uint32_t y = 0; y < exact.height; ++y) {
      for (std::uint32_t x = 0; x < exact.width; ++x) {
        const bool border =
            x < kBorder || y < kBorder || x + kBorder >= exact.width || y + kBorder >= exact.height;
        for (std::size_t i = (std::size_t{y} * exact.width + x) * 3, end = i + 3; i < end; ++i) {
          const int difference = std::abs(int(fitted.pixels[i]) - int(exact.pixels[i]));
          (border ? worst_border : worst_inside) =
              std::max(border ? worst_border : worst_inside, difference);
          total += difference;
        }
      }
    }
    EXPECT_LE(worst_inside, 4);
    EXPECT_LE(worst_border, 12);
    EXPECT_LE(total / double(exact.pixels.size()), 0.1);
  }
}

// Noise in every channel, different per seed.
Image noise(std::uint32_t width, std::uint32_t height, PixelFormat format, std::uint32_t seed) {
  Image image = Image::blank(width, height, format);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint8_t& value : image.pixels) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// The scaler works on one plane per channel: each channel of a fitted picture is what
// fitting that channel alone gives.
TEST(FitWithin, KeepsEveryChannelApart) {
  const Image picture = noise(700, 500, PixelFormat::Rgba8, 7);
  const Image fitted = fit_within(picture, 256);
  ASSERT_EQ(fitted.format, PixelFormat::Rgba8);
  const std::size_t count = std::size_t{fitted.width} * fitted.height;
  for (std::size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    Image plane = Image::blank(picture.width, picture.height, PixelFormat::Gray8);
    for (std::size_t i = 0; i < plane.pixels.size(); ++i)
      plane.pixels[i] = picture.pixels[i * 4 + c];
    const Image alone = fit_within(plane, 256);
    ASSERT_EQ(alone.pixels.size(), count);
    std::vector<std::uint8_t> channel(count);
    for (std::size_t i = 0; i < count; ++i)
      channel[i] = fitted.pixels[i * 4 + c];
    EXPECT_EQ(channel, alone.pixels);
  }
}

// One thread's buffers and scalers carried from picture to picture, through sizes that
// grow, shrink, change shape and format: every record and file is what a store with fresh
// buffers makes.
TEST_F(CoverStore, KeptBuffersGiveWhatFreshOnesGive) {
  const Bytes inputs[] = {
      jpeg(noise(1100, 900, PixelFormat::Rgb8, 1)), jpeg(noise(600, 700, PixelFormat::Rgb8, 2)),
      png(noise(300, 200, PixelFormat::Rgba8, 3)),  jpeg(noise(1000, 1000, PixelFormat::Rgb8, 4)),
      jpeg(noise(40, 30, PixelFormat::Rgb8, 5)),    jpeg(noise(1000, 1000, PixelFormat::Rgb8, 6)),
  };
  CoverScratch scratch;
  const fs::path fresh_dir = dir_ / "fresh";
  for (const Bytes& input : inputs) {
    const std::string hash = content_hash(input);
    SCOPED_TRACE(hash);
    auto kept = store(covers(), input, &hash, scratch);
    auto fresh = store(fresh_dir, input);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
    EXPECT_EQ(*kept, *fresh);
    for (const CoverSize size : {CoverSize::Small, CoverSize::Large}) {
      EXPECT_EQ(fixtures::read_bytes(*cover_file_path(covers(), hash, size)),
                fixtures::read_bytes(*cover_file_path(fresh_dir, hash, size)));
    }
  }
}

} // namespace
