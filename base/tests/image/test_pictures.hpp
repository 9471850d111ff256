// Pictures for the image tests, encoded by independent writers (stb_image_write, libwebp,
// libtiff) or built byte by byte, so that a decoder fault cannot hide behind an encoder
// fault of our own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tiffio.h>
#include <webp/encode.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <base/image/image.hpp>

namespace test_pictures {

using Bytes = std::vector<std::uint8_t>;

// A picture whose every pixel differs from its neighbours: channel c of (x, y) is
// (x * 37 + y * 91 + c * 53) mod 256, alpha (when present) 255 - x mod 256.
inline base::image::Image pattern(std::uint32_t width, std::uint32_t height,
                                  base::image::PixelFormat format) {
  base::image::Image image = base::image::Image::blank(width, height, format);
  const int channels = image.channels();
  const bool alpha = base::image::has_alpha(format);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        std::uint8_t value = (alpha && c == channels - 1)
                                 ? static_cast<std::uint8_t>(255 - x % 256)
                                 : static_cast<std::uint8_t>((x * 37 + y * 91 + c * 53) % 256);
        image.pixels[(y * width + x) * channels + c] = value;
      }
  return image;
}

inline void append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  auto* bytes = static_cast<std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

inline Bytes png(const base::image::Image& image) {
  Bytes out;
  stbi_write_png_to_func(append, &out, int(image.width), int(image.height), image.channels(),
                         image.pixels.data(), int(image.stride()));
  return out;
}

inline Bytes bmp(const base::image::Image& image) {
  Bytes out;
  stbi_write_bmp_to_func(append, &out, int(image.width), int(image.height), image.channels(),
                         image.pixels.data());
  return out;
}

inline Bytes tga(const base::image::Image& image) {
  Bytes out;
  stbi_write_tga_with_rle = 0;
  stbi_write_tga_to_func(append, &out, int(image.width), int(image.height), image.channels(),
                         image.pixels.data());
  return out;
}

inline Bytes ppm(const base::image::Image& rgb) {
  std::string header =
      "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), rgb.pixels.begin(), rgb.pixels.end());
  return out;
}

inline Bytes webp_lossless(const base::image::Image& image) {
  std::uint8_t* output = nullptr;
  size_t size = image.format == base::image::PixelFormat::Rgba8
                    ? WebPEncodeLosslessRGBA(image.pixels.data(), int(image.width),
                                             int(image.height), int(image.stride()), &output)
                    : WebPEncodeLosslessRGB(image.pixels.data(), int(image.width),
                                            int(image.height), int(image.stride()), &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

inline Bytes tiff(const base::image::Image& image, const std::filesystem::path& scratch) {
  TIFF* tif = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.channels());
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
  if (image.channels() == 4) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  for (std::uint32_t y = 0; y < image.height; ++y)
    TIFFWriteScanline(tif, const_cast<std::uint8_t*>(image.pixels.data() + y * image.stride()), y,
                      0);
  TIFFClose(tif);
  std::ifstream in(scratch, std::ios::binary);
  Bytes out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(scratch);
  return out;
}

// A 2 × 1 GIF: a red pixel then a blue one, written by hand (LZW codes clear, 0, 1, end
// at 3 bits each).
inline Bytes gif_red_blue() {
  return Bytes{'G',  'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,  0,
               0xFF, ',', 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0A, 0, ';'};
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(std::uint8_t(value >> shift));
}

inline void png_chunk(Bytes& out, const char* type, const Bytes& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream that inflates to 1 + 258 × copies zero bytes, about 20 bytes per
// 400 KB: one fixed-Huffman block of a literal 0 and copies of length 258 at distance 1.
inline Bytes zlib_zeros(std::size_t copies) {
  Bytes out{0x78, 0x01};
  std::uint32_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int length) { // least significant bit first
    for (int i = 0; i < length; ++i) {
      bits |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  auto put_code = [&](std::uint32_t code, int length) { // Huffman codes go most significant first
    for (int i = length - 1; i >= 0; --i)
      put((code >> i) & 1u, 1);
  };
  put(1, 1);         // final block
  put(1, 2);         // fixed Huffman codes
  put_code(0x30, 8); // literal 0
  for (std::size_t i = 0; i < copies; ++i) {
    put_code(0xC5, 8); // length code 285: 258 bytes
    put_code(0, 5);    // distance code 0: 1 byte back
  }
  put_code(0, 7); // end of block
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  const std::uint64_t total = 1 + 258 * std::uint64_t(copies);
  const std::uint32_t adler = (static_cast<std::uint32_t>(total % 65521) << 16) | 1u;
  put_be32(out, adler);
  return out;
}

// A PNG with the given header and zlib data as its only IDAT.
inline Bytes png_with_zlib(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                           const Bytes& zlib) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", zlib);
  png_chunk(out, "IEND", {});
  return out;
}

// A PNG with the given header and the given bytes, zlib-compressed, as its only IDAT.
inline Bytes png_with_rows(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                           Bytes raw_rows) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  int size = 0;
  unsigned char* zlib = stbi_zlib_compress(raw_rows.data(), int(raw_rows.size()), &size, 9);
  png_chunk(out, "IDAT", Bytes(zlib, zlib + size));
  STBIW_FREE(zlib);
  png_chunk(out, "IEND", {});
  return out;
}

} // namespace test_pictures
