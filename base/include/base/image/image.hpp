// An 8-bit picture in memory, and the error type of the image codecs.
//
// Image owns its pixels: rows top to bottom, no padding, channels interleaved in the
// order the format names. Every function of base/image is pure (no shared state) and
// may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace base::image {

enum class PixelFormat : std::uint8_t { Gray8, GrayAlpha8, Rgb8, Rgba8 };

constexpr int channel_count(PixelFormat format) {
  switch (format) {
  case PixelFormat::Gray8:
    return 1;
  case PixelFormat::GrayAlpha8:
    return 2;
  case PixelFormat::Rgb8:
    return 3;
  case PixelFormat::Rgba8:
    return 4;
  }
  return 0;
}

// Calls body.template operator()<N>() with the channel count (1 to 4) as a constant, so
// that per-pixel loops are compiled for each count.
template <typename Body> void with_channels(int channels, Body&& body) {
  switch (channels) {
  case 1:
    body.template operator()<1>();
    break;
  case 2:
    body.template operator()<2>();
    break;
  case 3:
    body.template operator()<3>();
    break;
  default:
    body.template operator()<4>();
    break;
  }
}

constexpr bool has_alpha(PixelFormat format) {
  return format == PixelFormat::GrayAlpha8 || format == PixelFormat::Rgba8;
}

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgb8;
  std::vector<std::uint8_t> pixels; // width * height * channels bytes

  int channels() const { return channel_count(format); }
  std::size_t stride() const { return std::size_t{width} * static_cast<std::size_t>(channels()); }

  // A picture of the given size with every byte zero.
  static Image blank(std::uint32_t width, std::uint32_t height, PixelFormat format) {
    Image image{width, height, format, {}};
    image.pixels.assign(image.stride() * height, 0);
    return image;
  }
};

enum class ImageErrorKind : std::uint8_t {
  UnknownFormat, // the leading bytes match no decoder
  OverLimit,     // the picture's size breaks a decode limit
  Corrupt,       // the decoder rejected the data
  Unsupported,   // a recognised format in a variant we do not decode (animated WebP, ...)
  Encode,        // the encoder failed
};

class ImageError {
 public:
  ImageError(ImageErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  ImageErrorKind kind() const { return kind_; }
  // "what failed: why", for logs and for the cover cache's own error text.
  const std::string& message() const { return message_; }

 private:
  ImageErrorKind kind_;
  std::string message_;
};

} // namespace base::image
